// SPDX-License-Identifier: GPL-3.0-or-later
// UT2 counts seconds: beacons are checked against the counts of the others,
// and one that could not be checked when it was heard waits for them. The
// beacons here are those of a pass whose first beacon faded in its first
// groups: 7BD10C at 3.04 s, then every 38 to 40 s.

#include "audio/ut2_clock.h"

#include <QTest>
#include <string>
#include <vector>

using namespace orbisk::audio;
using namespace Qt::StringLiterals;

namespace {

HeardBeacon Beacon(double offset, const char* ut2, double confidence = 0.5) {
    HeardBeacon b;
    b.offset = offset;
    b.groups[0] = ut2;
    b.groupCount = 1;
    b.confidence = confidence;
    return b;
}

HeardTransmission Transmission(const HeardBeacon& beacon) {
    HeardTransmission t;
    t.offset = beacon.offset - 2;
    t.text = "VEDE " + beacon.groups[0];
    t.beacons.push_back(beacon);
    return t;
}

// The UT2s of the beacons given, in order.
QStringList Ut2s(const std::vector<HeardTransmission>& out) {
    QStringList ut2s;
    for (const HeardTransmission& t : out)
        for (const HeardBeacon& b : t.beacons)
            ut2s << QString::fromStdString(b.groups[0]);
    return ut2s;
}

} // namespace

class TestUt2Clock : public QObject {
    Q_OBJECT

private slots:
    void admit_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("ut2");
        QTest::addColumn<bool>("agrees");
        QTest::newRow("on the clock") << 41.04 << u"7BD132"_s << true;
        QTest::newRow("two seconds off") << 41.04 << u"7BD134"_s << true;
        QTest::newRow("off the clock") << 41.04 << u"7BD232"_s << false;
        QTest::newRow("part that fits") << 41.04 << u"7BD1.."_s << true;
        QTest::newRow("part that does not") << 23.2 << u"..5882"_s << false;
        QTest::newRow("too little read") << 23.2 << u"....82"_s << true;
    }
    void admit() {
        QFETCH(double, offset);
        QFETCH(QString, ut2);
        QFETCH(bool, agrees);
        Ut2Clock clock;
        QVERIFY(clock.admit(Beacon(3.04, "7BD10C")));
        QCOMPARE(clock.admit(Beacon(offset, ut2.toLatin1().constData())), agrees);
        // Only a UT2 read in full is a count.
        QCOMPARE(clock.counts().size(), std::size_t(ut2.contains(u'.') ? 1 : 2));
    }

    // The first beacon's UT2 read in part, before any count: it and what
    // follows wait for the next UT2 read in full, then it is weighed.
    void heldUntilCounted_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("given");
        QTest::newRow("read in the wrong place")
            << u"..5882"_s << QStringList{u"7BD132"_s}; // UT5 and UT6 taken for UT2 and UT3
        QTest::newRow("read where it was") << u"7BD1.."_s << QStringList{u"7BD1.."_s, u"7BD132"_s};
    }
    void heldUntilCounted() {
        QFETCH(QString, first);
        QFETCH(QStringList, given);
        Ut2Clock clock;
        const HeardBeacon early = Beacon(23.2, first.toLatin1().constData());
        QVERIFY(clock.admit(early));
        QVERIFY(clock.release({Transmission(early)}, false).empty());
        const HeardBeacon counted = Beacon(41.04, "7BD132");
        QVERIFY(clock.admit(counted));
        const std::vector<HeardTransmission> out = clock.release({Transmission(counted)}, false);
        QCOMPARE(Ut2s(out), given);
        // The transmission stays, with its text, where its beacon is left out.
        QCOMPARE(out.size(), std::size_t(2));
        // Once weighed, nothing more is held.
        const HeardBeacon next = Beacon(80.04, "7BD159");
        QVERIFY(clock.admit(next));
        QCOMPARE(clock.release({Transmission(next)}, false).size(), std::size_t(1));
    }

    // No UT2 read in full in the whole recording: at its end, the parts read
    // are weighed against each other, the beacon read most fully first.
    void weighedAtTheEnd_data() {
        QTest::addColumn<QString>("weaker");
        QTest::addColumn<QStringList>("given");
        QTest::newRow("on another clock") << u"..5882"_s << QStringList{u"...1D0"_s};
        QTest::newRow("on the same clock") << u"7BD1.."_s << QStringList{u"7BD1.."_s, u"...1D0"_s};
    }
    void weighedAtTheEnd() {
        QFETCH(QString, weaker);
        QFETCH(QStringList, given);
        Ut2Clock clock;
        const HeardBeacon first = Beacon(3.04, weaker.toLatin1().constData(), 0.3);
        const HeardBeacon later = Beacon(199.04, "...1D0", 0.6);
        QVERIFY(clock.admit(first));
        QVERIFY(clock.admit(later));
        QVERIFY(clock.release({Transmission(first)}, false).empty());
        QCOMPARE(Ut2s(clock.release({Transmission(later)}, true)), given);
    }
};

QTEST_APPLESS_MAIN(TestUt2Clock)
#include "tst_ut2_clock.moc"
