// SPDX-License-Identifier: GPL-3.0-or-later
// The keying clock on passes made by the generator: the grid of units it
// fits to each transmission lies on the marks, so that no unit takes in a
// share of the mark or the gap beside it.

#include "audio/decimator.h"
#include "audio/keying.h"
#include "audio/segmenter.h"
#include "audio/sonogram.h"
#include "audio/tone_tracker.h"
#include "tools/make-pass/pass_synth.h"

#include <QTest>

#include <cmath>

using namespace orbisk;

namespace {

// The transmissions the front stages cut from a pass, and the decimator's
// delay (seconds).
struct Cut {
    std::vector<audio::Segment> segments;
    double delay = 0;
};

Cut CutPass(synth::PassSynth& pass, double sampleRate) {
    audio::Decimator decimator(sampleRate);
    audio::Sonogram sonogram;
    audio::ToneTracker tracker;
    audio::Segmenter segmenter;
    std::vector<float> block(4096);
    std::vector<float> work;
    std::vector<audio::EnvelopeFrame> frames;
    Cut cut;
    while (const std::size_t n = pass.render(block)) {
        work.clear();
        decimator.process(std::span<const float>(block.data(), n), work);
        sonogram.process(work, [&](std::span<const float> power, std::span<const float> centre) {
            tracker.push(power, centre, frames);
        });
    }
    tracker.finish(frames);
    segmenter.push(frames, cut.segments);
    segmenter.finish(cut.segments);
    cut.delay = decimator.delay();
    return cut;
}

} // namespace

class TestKeying : public QObject {
    Q_OBJECT

private slots:
    void gridOnTheMarks_data() {
        QTest::addColumn<double>("snrDb");
        QTest::addColumn<int>("seed");
        // Weak, the marks' middles alone (all a unit's middle looks at)
        // tell the grid only to a fifth of a unit either side.
        for (int seed : {9201, 9202, 9203})
            QTest::addRow("-11 dB, seed %d", seed) << -11.0 << seed;
        QTest::newRow("+10 dB") << 10.0 << 9204;
    }
    void gridOnTheMarks() {
        QFETCH(double, snrDb);
        QFETCH(int, seed);
        synth::PassOptions o;
        o.seed = std::uint64_t(seed);
        o.snrDb = snrDb;
        o.beacons = 3;
        o.sampleRate = 8000;
        o.toneHz = 700;
        synth::PassSynth pass(o);
        const Cut cut = CutPass(pass, o.sampleRate);

        // Frame position x holds the samples from x * kHop + kCentre on.
        auto seconds = [&](double x) {
            return (x * audio::kHop + audio::Sonogram::kCentre) / audio::kWorkRate - cut.delay;
        };
        const double unitSeconds = 1.2 / o.wpm;
        int stretches = 0;
        for (const audio::Segment& segment : cut.segments) {
            const audio::KeyedUnits units = audio::MeasureUnits(
                segment.level, unitSeconds * audio::kFrameRate, {segment.baseband, segment.tone});
            for (std::size_t s = 0; s < units.stretches.size(); ++s) {
                const audio::KeyedUnits::Stretch& stretch = units.stretches[s];
                const double from = seconds(double(segment.firstFrame) + stretch.start);
                const double to =
                    s + 1 < units.stretches.size()
                        ? seconds(double(segment.firstFrame) + units.stretches[s + 1].start)
                        : seconds(double(segment.firstFrame + segment.level.size()));
                const double unit = stretch.unit / audio::kFrameRate;
                // Where each mark begins, against the unit edge nearest to it.
                double sum = 0;
                int marks = 0;
                for (const synth::Interval& mark : pass.marks()) {
                    if (mark.start < from || mark.start > to)
                        continue;
                    const double off = std::remainder(mark.start - from, unit);
                    sum += off / unitSeconds;
                    ++marks;
                }
                if (marks < 100)
                    continue;
                ++stretches;
                const double mean = sum / marks;
                QVERIFY2(std::abs(mean) < 0.04,
                         qPrintable(QStringLiteral("a stretch from %1 s off by %2 of a unit")
                                        .arg(from)
                                        .arg(mean)));
            }
        }
        QCOMPARE(stretches, 3);
    }

    // A keyer keeps its speed: every stretch of a weak transmission is on
    // one unit, the keyer's, though a stretch's own keying may fit another
    // as well (1 to 2 % off in these, which slides the grid off the marks
    // within a beacon).
    void oneUnitThroughATransmission_data() {
        QTest::addColumn<int>("seed");
        for (int seed : {7658, 7660})
            QTest::addRow("-12 dB, seed %d", seed) << seed;
    }
    void oneUnitThroughATransmission() {
        QFETCH(int, seed);
        synth::PassOptions o;
        o.seed = std::uint64_t(seed);
        o.snrDb = -12;
        o.beacons = 6;
        o.sampleRate = 8000;
        o.toneHz = 800;
        synth::PassSynth pass(o);
        const Cut cut = CutPass(pass, o.sampleRate);
        const double unit = 1.2 / o.wpm * audio::kFrameRate;
        int stretches = 0;
        for (const audio::Segment& segment : cut.segments) {
            const audio::KeyedUnits units =
                audio::MeasureUnits(segment.level, unit, {segment.baseband, segment.tone});
            for (const audio::KeyedUnits::Stretch& stretch : units.stretches) {
                ++stretches;
                QVERIFY2(std::abs(stretch.unit / unit - 1) < 0.002,
                         qPrintable(QStringLiteral("a stretch at frame %1 on a unit %2 % off")
                                        .arg(double(segment.firstFrame) + stretch.start)
                                        .arg(100 * (stretch.unit / unit - 1))));
            }
        }
        QVERIFY(stretches >= 6);
    }

    // Where the tone finder switches to another signal, what it heard
    // before is another transmission: the one open ends there and one goes
    // on from there, both cut as at the recording's ends. Neither signal's
    // presence is lent to the other's frames (no transmission of the one
    // opens on the other's side), and a transmission opened long after a
    // switch begins afresh.
    void transmissionEndsAtASwitch_data() {
        QTest::addColumn<int>("quietFrom"); // frames, around the switch at 3000
        QTest::addColumn<int>("quietTo");
        QTest::addColumn<bool>("cutBefore");
        QTest::addColumn<bool>("cutAfter");
        QTest::newRow("keyed through the switch") << 0 << 0 << true << true;
        QTest::newRow("quiet up to the switch") << 1900 << 3000 << false << true;
        QTest::newRow("quiet well after the switch") << 3000 << 4500 << true << false;
    }
    void transmissionEndsAtASwitch() {
        QFETCH(int, quietFrom);
        QFETCH(int, quietTo);
        QFETCH(bool, cutBefore);
        QFETCH(bool, cutAfter);
        constexpr int kFrames = 8000;
        constexpr int kSwitch = 3000;
        std::vector<audio::EnvelopeFrame> frames(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            audio::EnvelopeFrame& f = frames[std::size_t(i)];
            f.presence = i >= quietFrom && i < quietTo ? 0.0F : 1.0F;
            f.level = f.presence + 1;
            f.switched = i == kSwitch;
        }
        audio::Segmenter segmenter;
        std::vector<audio::Segment> out;
        segmenter.push(frames, out);
        segmenter.finish(out);
        QCOMPARE(out.size(), std::size_t(2));
        const audio::Segment& before = out[0];
        const audio::Segment& after = out[1];
        QVERIFY(before.atStart);
        QCOMPARE(before.atEnd, cutBefore);
        QVERIFY(before.firstFrame + std::int64_t(before.level.size()) <= kSwitch);
        QCOMPARE(after.atStart, cutAfter);
        QVERIFY(after.firstFrame >= kSwitch);
        QCOMPARE(after.firstFrame == kSwitch, cutAfter);
        QVERIFY(after.atEnd);
        QCOMPARE(after.firstFrame + std::int64_t(after.level.size()), std::int64_t(kFrames));
    }
};

QTEST_APPLESS_MAIN(TestKeying)
#include "tst_keying.moc"
