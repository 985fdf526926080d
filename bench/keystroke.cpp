// SPDX-License-Identifier: GPL-3.0-or-later
// The keystroke path: one key press and release into an entry box of the real
// main window, against the same key press and release into a bare QLineEdit
// in a bare QWidget. Both windows are shown on the offscreen platform. The
// timed rounds deliver key events only and never run the event loop, so the
// painting the edits ask for is not counted; it is done between rounds.
//
// A round types the sample group of an entry box's beacon and deletes it again
// with Backspace; the bare edit gets the same keys. After a round both boxes
// are empty again and every readout shows what it showed before, so all
// rounds start from the same state. Rounds alternate between the two boxes,
// Orbisk first in every other pair, so both see the same machine; each round
// is timed on the thread's CPU clock, and the medians per key press are
// compared. Google Benchmark runs one case per entry box, an iteration being
// one such pair of rounds.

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
#include <ctime>
#include <map>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPairs = 400;
constexpr double kGoal = 1.3;

// One round for entry box `index`: its sample group typed, then deleted.
std::vector<char> RoundOfKeys(int index) {
    const QString group = orbisk::testing::kSampleBeacon.at(index - orbisk::kFirstGroup);
    std::vector<char> keys;
    for (const QChar c : group)
        keys.push_back(c.toLatin1());
    keys.insert(keys.end(), static_cast<std::size_t>(group.size()), '\b');
    return keys;
}

// Out of line, so that a profile can single out the key presses:
// valgrind --tool=callgrind --toggle-collect='*Click*' bench_keystroke
[[gnu::noinline]] void Click(QWidget* edit, char key) {
    if (key == '\b')
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClick(edit, key);
}

double ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Makes `edit` the focus widget of the active window, as it is while someone
// types, lets every pending paint happen, then types one round into it.
// Returns the CPU time per key press, in nanoseconds.
double Round(QLineEdit* edit, const std::vector<char>& keys) {
    QApplication::setActiveWindow(edit->window());
    edit->setFocus();
    QApplication::processEvents();
    const double start = ThreadCpuNs();
    for (const char key : keys)
        Click(edit, key);
    return (ThreadCpuNs() - start) / static_cast<double>(keys.size());
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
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

void BM_KeyPress(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    QLineEdit* ours = windows->orbisk.Text1.at(static_cast<std::size_t>(index));
    QLineEdit* bare = windows->bareEdit;
    const std::vector<char> keys = RoundOfKeys(index);
    // One round each untimed: the readouts take the values they keep.
    Round(ours, keys);
    Round(bare, keys);

    std::vector<double> oursNs;
    std::vector<double> bareNs;
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst)
            oursNs.push_back(Round(ours, keys));
        bareNs.push_back(Round(bare, keys));
        if (!oursFirst)
            oursNs.push_back(Round(ours, keys));
        oursFirst = !oursFirst;
        // The reported time of an iteration: its two rounds, without the paint.
        const double keyCount = static_cast<double>(keys.size());
        state.SetIterationTime((oursNs.back() + bareNs.back()) * keyCount / 1e9);
    }
    QApplication::processEvents();
    if (!ours->text().isEmpty() || !bare->text().isEmpty()) {
        state.SkipWithError("a box is not empty after whole rounds");
        return;
    }
    const double o = Median(oursNs);
    const double b = Median(bareNs);
    state.counters["orbisk_ns"] = o;
    state.counters["bare_ns"] = b;
    state.counters["ratio"] = o / b;
    state.SetLabel(orbisk::GroupAt(index).caption);
}
BENCHMARK(BM_KeyPress)
    ->DenseRange(orbisk::kFirstGroup, orbisk::kLastGroup)
    ->Iterations(kPairs)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The console report, keeping the figures of each entry box.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    struct Figures {
        std::string group;
        double orbiskNs;
        double bareNs;
    };
    std::map<int, Figures> figures; // by entry box

    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            const auto o = run.counters.find("orbisk_ns");
            const auto b = run.counters.find("bare_ns");
            if (run.error_occurred || o == run.counters.end() || b == run.counters.end())
                continue;
            figures[std::atoi(run.run_name.args.c_str())] = {run.report_label, o->second,
                                                             b->second};
        }
        ConsoleReporter::ReportRuns(reports);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s)); // as Orbisk runs

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    auto owned = std::make_unique<Windows>();
    windows = owned.get();
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nKeystroke path: CPU time per key press, median of %d rounds each, "
                "alternating;\ngoal: Orbisk within %.2f x a bare QLineEdit\n",
                kPairs, kGoal);
    std::printf("%-14s %10s %10s %8s\n", "entry box", "Orbisk ns", "bare ns", "ratio");
    double worst = 0;
    for (const auto& [index, f] : reporter.figures) {
        const double ratio = f.orbiskNs / f.bareNs;
        worst = std::max(worst, ratio);
        std::printf("Text1(%d) %-4s %10.0f %10.0f %8.2f\n", index, f.group.c_str(), f.orbiskNs,
                    f.bareNs, ratio);
    }
    if (worst > 0)
        std::printf("keystroke ratio (worst entry box): %.2f, goal <= %.2f: %s\n", worst, kGoal,
                    worst <= kGoal ? "met" : "MISSED");
    return 0;
}
