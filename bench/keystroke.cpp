// SPDX-License-Identifier: GPL-3.0-or-later
// The keystroke path: one key press and release into an entry box of the real
// main window, against the same key press and release into a bare QLineEdit
// in a bare QWidget. Both windows are shown on the offscreen platform. The
// timed loop delivers key events only and never runs the event loop, so the
// painting the edits ask for is not counted; it is done between runs.
//
// Each entry box gets the sample group of its beacon typed in, then deleted
// again with Backspace, over and over; the bare edit gets the same keys. After
// one round both are empty again and every readout shows what it showed
// before, so each run starts from the same state. Google Benchmark runs the
// cases interleaved in random order, repeated, and the medians are compared.

#include "decoding/readout_model.h"
#include "support/samples.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One round for entry box `index`: its sample group typed, then deleted.
std::vector<char> RoundOfKeys(int index) {
    const QString group = orbisk::testing::kSampleBeacon.at(index - orbisk::kFirstGroup);
    std::vector<char> keys;
    for (const QChar c : group)
        keys.push_back(c.toLatin1());
    keys.insert(keys.end(), static_cast<std::size_t>(group.size()), '\b');
    return keys;
}

void Click(QWidget* edit, char key) {
    if (key == '\b')
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClick(edit, key);
}

// Makes `edit` the focus widget of the active window, as it is while someone
// types, and lets every pending paint happen.
void Settle(QLineEdit* edit) {
    QApplication::setActiveWindow(edit->window());
    edit->setFocus();
    QApplication::processEvents();
}

struct Windows {
    orbisk::MainWindow orbisk;
    QWidget bare;
    QLineEdit* bareEdit = new QLineEdit(&bare);

    Windows() {
        orbisk.show();
        bare.show();
        if (!QTest::qWaitForWindowExposed(&orbisk) || !QTest::qWaitForWindowExposed(&bare)) {
            std::fprintf(stderr, "the windows were not shown\n");
            std::exit(1);
        }
    }
};
Windows* windows = nullptr;

// Keys one after the other, one key press and release per iteration. A run
// ends at a whole round, typing the rest of it untimed.
void TypeRounds(benchmark::State& state, QLineEdit* edit, const std::vector<char>& keys) {
    Settle(edit);
    std::size_t next = 0;
    for (auto _ : state) {
        Click(edit, keys[next]);
        next = next + 1 == keys.size() ? 0 : next + 1;
    }
    for (; next != 0; next = next + 1 == keys.size() ? 0 : next + 1)
        Click(edit, keys[next]);
    if (!edit->text().isEmpty())
        state.SkipWithError("the entry box is not empty after whole rounds");
    QApplication::processEvents();
}

void BM_OrbiskEntry(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    TypeRounds(state, windows->orbisk.Text1.at(static_cast<std::size_t>(index)),
               RoundOfKeys(index));
}

void BM_BareLineEdit(benchmark::State& state) {
    TypeRounds(state, windows->bareEdit, RoundOfKeys(static_cast<int>(state.range(0))));
}

constexpr int kRepetitions = 9;

void Register(benchmark::internal::Benchmark* b) {
    b->DenseRange(orbisk::kFirstGroup, orbisk::kLastGroup)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kNanosecond);
}
BENCHMARK(BM_OrbiskEntry)->Apply(Register);
BENCHMARK(BM_BareLineEdit)->Apply(Register);

// The console report, keeping the median CPU time per key press of each case.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medians; // by run name, in nanoseconds

    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name + '/' + run.run_name.args] =
                    run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(reports);
    }
};

constexpr double kGoal = 1.3;

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s)); // as Orbisk runs

    // Defaults first, so that arguments given on the command line win.
    std::vector<char*> args{argv[0]};
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string minTime = "--benchmark_min_time=0.2";
    args.push_back(interleave.data());
    args.push_back(minTime.data());
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;

    auto owned = std::make_unique<Windows>();
    windows = owned.get();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nKeystroke path, CPU time per key press (median of %d runs), "
                "goal: Orbisk within %.2f x a bare QLineEdit\n",
                kRepetitions, kGoal);
    std::printf("%-14s %12s %12s %8s\n", "entry box", "Orbisk ns", "bare ns", "ratio");
    double worst = 0;
    for (int index = orbisk::kFirstGroup; index <= orbisk::kLastGroup; ++index) {
        const std::string arg = "/" + std::to_string(index);
        const auto ours = reporter.medians.find("BM_OrbiskEntry" + arg);
        const auto bare = reporter.medians.find("BM_BareLineEdit" + arg);
        if (ours == reporter.medians.end() || bare == reporter.medians.end())
            continue;
        const double ratio = ours->second / bare->second;
        worst = std::max(worst, ratio);
        std::printf("Text1(%d) %-4s %12.0f %12.0f %8.2f\n", index, orbisk::GroupAt(index).caption,
                    ours->second, bare->second, ratio);
    }
    if (worst > 0)
        std::printf("keystroke ratio (worst entry box): %.2f, goal <= %.2f: %s\n", worst, kGoal,
                    worst <= kGoal ? "met" : "MISSED");
    return 0;
}
