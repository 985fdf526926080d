// SPDX-License-Identifier: GPL-3.0-or-later
// A Doppler corrected in steps: the tone placed where it stood out teaches
// the steps' grid, and the frames where it did not (a fade) are placed on
// the sawtooth. A tone that does not jump on a grid is left as it was.

#include "audio/correction_steps.h"

#include <QTest>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace orbisk::audio;

namespace {

constexpr int kFrames = 12000; // a minute of frames, 5 ms each
constexpr int kBlock = 50;

enum class Tone { Sawtooth, Drift, RandomJumps };

// The tone in bins at frame `f`.
double TrueTone(Tone kind, double period, double phase, double drift, int f) {
    switch (kind) {
    case Tone::Sawtooth: {
        const double since = std::fmod(f - phase + 100 * period, period);
        return 25.6 - drift * since / period;
    }
    case Tone::Drift:
        return 25.6 - 3.0 * f / kFrames;
    case Tone::RandomJumps: {
        // Jumps of 1.5 bins at irregular times, each back within a second.
        static const int kAt[] = {500, 1730, 2010, 3990, 4300, 6110, 8720, 9050, 11111};
        double tone = 25.6;
        for (int at : kAt)
            if (f >= at && f < at + 150)
                tone -= 1.5;
        return tone;
    }
    }
    return 0;
}

} // namespace

class TestCorrectionSteps : public QObject {
    Q_OBJECT
private slots:
    void fadesPlacedOnTheSawtooth_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("period"); // frames from step to step
        QTest::addColumn<double>("phase");
        QTest::addColumn<double>("drift");  // bins between two steps
        QTest::addColumn<int>("fadeEvery"); // frames; the fade lasts a fifth of it
        QTest::addColumn<bool>("steps");
        QTest::newRow("steps every second")
            << int(Tone::Sawtooth) << 200.0 << -3.2 << 2.0 << 1500 << true;
        QTest::newRow("every two seconds, off the second")
            << int(Tone::Sawtooth) << 400.0 << 57.0 << 1.2 << 2000 << true;
        QTest::newRow("small steps") << int(Tone::Sawtooth) << 200.0 << 10.0 << 0.5 << 1500 << true;
        // A tumbling satellite fades every two seconds, on a smooth drift.
        QTest::newRow("drift, periodic fades")
            << int(Tone::Drift) << 0.0 << 0.0 << 0.0 << 400 << false;
        QTest::newRow("jumps off any grid")
            << int(Tone::RandomJumps) << 0.0 << 0.0 << 0.0 << 1500 << false;
        // Steps too small to tell from the noise of the places.
        QTest::newRow("steps under the jump")
            << int(Tone::Sawtooth) << 200.0 << 0.0 << 0.3 << 1500 << false;
    }
    void fadesPlacedOnTheSawtooth() {
        QFETCH(int, kind);
        QFETCH(double, period);
        QFETCH(double, phase);
        QFETCH(double, drift);
        QFETCH(int, fadeEvery);
        QFETCH(bool, steps);
        CorrectionSteps learnt;
        double worstClear = 0, moved = 0;
        int faded = 0, offFaded = 0;
        for (int first = 0; first < kFrames; first += kBlock) {
            std::vector<double> bins(kBlock);
            std::vector<char> clear(kBlock);
            std::vector<double> truth(kBlock);
            for (int i = 0; i < kBlock; ++i) {
                const int f = first + i;
                truth[std::size_t(i)] = TrueTone(Tone(kind), period, phase, drift, f);
                clear[std::size_t(i)] = f % fadeEvery >= fadeEvery / 5;
                // Where it does not stand out, the tracker's line: the
                // tone's mean, off the sawtooth.
                bins[std::size_t(i)] =
                    clear[std::size_t(i)] ? truth[std::size_t(i)] : 25.6 - drift / 2;
            }
            const std::vector<double> before = bins;
            learnt.place(first, bins, clear, 3);
            for (std::size_t i = 0; i < bins.size(); ++i) {
                moved = std::max(moved, std::abs(bins[i] - before[i]));
                // Judged once the grid has had ten seconds to show.
                if (first < 2000)
                    continue;
                const double off = std::abs(bins[i] - truth[i]);
                if (clear[i])
                    worstClear = std::max(worstClear, off);
                else {
                    ++faded;
                    offFaded += off > 0.05;
                }
            }
        }
        QCOMPARE(worstClear, 0.0); // what stood out stays as placed
        if (!steps) {
            // A grid may be found in jumps by chance, but no sawtooth fits
            // the tone: nothing is moved.
            QCOMPARE(moved, 0.0);
            return;
        }
        QVERIFY(faded > 1000);
        QVERIFY2(std::abs(learnt.period() - period) < 0.5,
                 qPrintable(QString::number(learnt.period())));
        const double k = (learnt.phase() - phase) / period;
        QVERIFY(std::abs(k - std::round(k)) * period < 2);
        // On the sawtooth, but for a frame or two beside a step that fell
        // on its other side.
        QVERIFY2(offFaded * 50 <= faded,
                 qPrintable(QStringLiteral("%1 of %2").arg(offFaded).arg(faded)));
    }
};

QTEST_APPLESS_MAIN(TestCorrectionSteps)
#include "tst_correction_steps.moc"
