// SPDX-License-Identifier: GPL-3.0-or-later
// UT2 counts seconds: beacons are checked against the clock the counts of
// the others keep, and those heard before it was kept wait for it. The
// beacons here are those of a pass whose first beacon faded in its first
// groups: 7BD10C at 3.04 s, then every 38 to 40 s.

#include "audio/ut2_clock.h"

#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

using namespace orbisk::audio;
using namespace Qt::StringLiterals;

namespace {

// A beacon with UT2 as given and its other groups read in full, or, with
// `known` digits, as many of them read.
HeardBeacon Beacon(double offset, const char* ut2, double confidence = 0.5, int known = 30) {
    HeardBeacon b;
    b.offset = offset;
    b.groups = {ut2, "1234ABCD", "12345A", "12345B", "123456789C"};
    for (std::size_t g = 1; g < b.groups.size(); ++g)
        for (char& c : b.groups[g])
            c = known-- > 0 ? c : '.';
    b.groupCount = 5;
    b.confidence = confidence;
    return b;
}

HeardTransmission Transmission(const HeardBeacon& beacon) {
    HeardTransmission t;
    t.offset = beacon.offset - 2;
    t.text = "VEDE " + beacon.groups[0];
    std::replace(t.text.begin(), t.text.end(), '.', '?');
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
    // The clock kept by two counts (3.04 s and 41.04 s), and a beacon at
    // 80.04 s (7BD159 on the clock) or, read from later on, at 23.2 s.
    void admit_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("ut2");
        QTest::addColumn<bool>("agrees");
        QTest::newRow("on the clock") << 80.04 << u"7BD159"_s << true;
        QTest::newRow("two seconds off") << 80.04 << u"7BD15B"_s << true;
        QTest::newRow("one digit off") << 80.04 << u"7BD259"_s << true;
        QTest::newRow("two digits off") << 80.04 << u"7BE259"_s << false;
        QTest::newRow("part that fits") << 80.04 << u"7BD1.."_s << true;
        QTest::newRow("part one digit off") << 80.04 << u"7BD2.."_s << false;
        QTest::newRow("part that does not") << 23.2 << u"..5882"_s << false;
        QTest::newRow("too little read") << 23.2 << u"....82"_s << true;
    }
    void admit() {
        QFETCH(double, offset);
        QFETCH(QString, ut2);
        QFETCH(bool, agrees);
        Ut2Clock clock;
        QVERIFY(clock.admit(Beacon(3.04, "7BD10C")));
        QVERIFY(clock.admit(Beacon(41.04, "7BD132")));
        QCOMPARE(clock.admit(Beacon(offset, ut2.toLatin1().constData())), agrees);
        // Only a UT2 read in full is a count.
        QCOMPARE(clock.counts().size(), std::size_t(ut2.contains(u'.') ? 2 : 3));
    }

    // One count alone keeps no clock: a first UT2 misread for sure neither
    // leaves the next beacons out nor stays as it was read. Everything is
    // held until two counts agree; then the first is weighed against them.
    void checkedOnceTwoAgree_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("firstText");
        QTest::newRow("read in the wrong place") // UT5, UT6 as UT2, UT3
            << u"..5882"_s << QStringList{u"7BD132"_s, u"7BD159"_s} << u"VEDE ??5882"_s;
        // Read before the clock was kept, what every count around it
        // shares is known once it is (two counts: within two seconds).
        QTest::newRow("read in part")
            << u"7BD1.."_s << QStringList{u"7BD10."_s, u"7BD132"_s, u"7BD159"_s}
            << u"VEDE 7BD10?"_s;
        QTest::newRow("a digit misread")
            << u"EBD10C"_s << QStringList{u"7BD10C"_s, u"7BD132"_s, u"7BD159"_s}
            << u"VEDE 7BD10C"_s;
        QTest::newRow("its last digit misread")
            << u"7BD10F"_s << QStringList{u"7BD10."_s, u"7BD132"_s, u"7BD159"_s}
            << u"VEDE 7BD10?"_s;
        QTest::newRow("two digits misread")
            << u"EBD10F"_s << QStringList{u"7BD132"_s, u"7BD159"_s} << u"VEDE EBD10F"_s;
    }
    void checkedOnceTwoAgree() {
        QFETCH(QString, first);
        QFETCH(QStringList, given);
        QFETCH(QString, firstText);
        Ut2Clock clock;
        const double at = first.startsWith(u'.') ? 23.2 : 3.04;
        const HeardBeacon early = Beacon(at, first.toLatin1().constData());
        QVERIFY(clock.admit(early));
        QVERIFY(clock.release({Transmission(early)}, false).empty());
        const HeardBeacon counted = Beacon(41.04, "7BD132");
        QVERIFY(clock.admit(counted));
        QVERIFY(clock.release({Transmission(counted)}, false).empty());
        const HeardBeacon agreeing = Beacon(80.04, "7BD159");
        QVERIFY(clock.admit(agreeing));
        const std::vector<HeardTransmission> out = clock.release({Transmission(agreeing)}, false);
        QCOMPARE(Ut2s(out), given);
        // The transmission stays where its beacon is left out; a UT2 mended
        // is mended in its text too.
        QCOMPARE(out.size(), std::size_t(3));
        QCOMPARE(QString::fromStdString(out.front().text), firstText);
        // Once weighed, nothing more is held; a beacon off the clock but for
        // one digit is mended at once.
        const HeardBeacon next = Beacon(119.04, "7BD1F0");
        QVERIFY(clock.admit(next));
        QCOMPARE(Ut2s(clock.release({Transmission(next)}, false)), QStringList{u"7BD180"_s});
    }

    // No UT2 read in full in the whole recording: at its end, the parts read
    // are weighed against each other, the beacon read most fully first.
    // Those kept on one clock tell each other's digits: what every count
    // that fits all of them, each within two seconds, shares.
    void weighedAtTheEnd_data() {
        QTest::addColumn<QString>("weaker");
        QTest::addColumn<QStringList>("given");
        QTest::newRow("on another clock") << u"..5882"_s << QStringList{u"...1D0"_s};
        // (Two seconds either side of one, two seconds of another: 7BD108
        // to 7BD110 at 3.04 s.)
        QTest::newRow("on the same clock") << u"7BD1.."_s << QStringList{u"7BD1.."_s, u"7BD1D0"_s};
        QTest::newRow("each telling the other")
            << u"7BD..."_s << QStringList{u"7BD1.."_s, u"7BD1D0"_s};
        QTest::newRow("too little read to tell")
            << u"7....."_s << QStringList{u"7....."_s, u"...1D0"_s};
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

    // A beacon whose UT2 no clock checks is given only where enough of it
    // was read: a faint one's later groups may stand in the place of its
    // first ones, their digits all wrong there (at 12 and more, a beacon
    // stands on its own).
    void uncheckedNeedsDigits_data() {
        QTest::addColumn<bool>("clockKept");
        QTest::addColumn<QString>("ut2");
        QTest::addColumn<int>("known"); // digits read after UT2
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("shown"); // its UT2 as given
        QTest::newRow("alone, 10 digits") << false << u".7FB94"_s << 5 << false << QString();
        QTest::newRow("alone, 12 digits") << false << u".7FB94"_s << 7 << true << u".7FB94"_s;
        QTest::newRow("UT2 unread, 10 digits") << true << u"......"_s << 10 << false << QString();
        QTest::newRow("UT2 checked, 4 digits") << true << u"7BD1.."_s << 0 << true << u"7BD15."_s;
    }
    void uncheckedNeedsDigits() {
        QFETCH(bool, clockKept);
        QFETCH(QString, ut2);
        QFETCH(int, known);
        QFETCH(bool, given);
        QFETCH(QString, shown);
        Ut2Clock clock;
        if (clockKept) {
            for (const HeardBeacon& b : {Beacon(3.04, "7BD10C"), Beacon(41.04, "7BD132")}) {
                QVERIFY(clock.admit(b));
                clock.release({Transmission(b)}, false);
            }
        }
        const HeardBeacon b = Beacon(80.04, ut2.toLatin1().constData(), 0.3, known);
        QVERIFY(clock.admit(b));
        const std::vector<HeardTransmission> out = clock.release({Transmission(b)}, true);
        QCOMPARE(Ut2s(out), given ? QStringList{shown} : QStringList{});
        // The transmission's text stays.
        QCOMPARE(out.size(), std::size_t(1));
    }

    // A faint beacon whose later groups were lost may be read with its UT2
    // and UT3 in the place of UT4 and UT5, or UT5 and UT6, its UT2 not read
    // at all: that group is a count where it began, of the clock or of
    // another beacon's UT2 read in part. The beacon is left out.
    void laterGroupsReadAsFirst_data() {
        QTest::addColumn<bool>("clockKept");
        QTest::addColumn<int>("group"); // where UT2 was read: UT4 (2) or UT5 (3)
        QTest::addColumn<QString>("read");
        QTest::addColumn<bool>("given");
        // With the clock of 7BD10C at 3.04 s: UT2 7BD180 sent at 119.04 s.
        QTest::newRow("clock, as UT4") << true << 2 << u"7BD180"_s << false;
        QTest::newRow("clock, as UT5") << true << 3 << u"7BD180"_s << false;
        QTest::newRow("clock, UT4 no count") << true << 2 << u"5A5A5A"_s << true;
        QTest::newRow("clock, a count long after") << true << 2 << u"7BD1C0"_s << true;
        // Without one, against a later UT2 read in part, 8AD1.. at 201.05 s:
        // 8AD092 sent at 3.04 s.
        QTest::newRow("no clock, as UT5") << false << 3 << u"8AD092"_s << false;
        QTest::newRow("no clock, UT5 no count") << false << 3 << u"5A5A5A"_s << true;
    }
    void laterGroupsReadAsFirst() {
        QFETCH(bool, clockKept);
        QFETCH(int, group);
        QFETCH(QString, read);
        QFETCH(bool, given);
        // Where it was read from: the seconds from UT2 to UT4 and UT5 at
        // 20 WPM, with digits of average length.
        const double sentAt = clockKept ? 119.04 : 3.04;
        const double before = group == 2 ? 12.56 : 18.0;
        HeardBeacon b;
        b.offset = sentAt - before;
        b.wpm = 20;
        b.groups = {"......", "........", "5BCE27", "0A1B2C", "1234.67.9."};
        b.groups[static_cast<std::size_t>(group)] = read.toStdString();
        b.groupCount = 5;
        b.confidence = 0.3;
        Ut2Clock clock;
        HeardBeacon other;
        if (clockKept) {
            for (const HeardBeacon& c : {Beacon(3.04, "7BD10C"), Beacon(41.04, "7BD132")}) {
                QVERIFY(clock.admit(c));
                clock.release({Transmission(c)}, false);
            }
        } else {
            other = Beacon(201.05, "8AD1..", 0.6);
            QVERIFY(clock.admit(other));
        }
        QVERIFY(clock.admit(b));
        std::vector<HeardTransmission> in{Transmission(b)};
        if (!clockKept)
            in.push_back(Transmission(other));
        bool found = false;
        for (const HeardTransmission& t : clock.release(std::move(in), true))
            for (const HeardBeacon& out : t.beacons)
                found = found || out.offset == b.offset;
        QCOMPARE(found, given);
    }

    // Where the counts that keep the clock began at the same time after
    // their count ticked (within a quarter second), a beacon whose UT2's
    // start was heard holds the one count within 0.3 s of theirs: all of
    // its UT2 is known. Its counts 7BD10C at 3.04 s, 7BD132 at 41.04 s,
    // 7BD159 at 80.04 s (the second one at 41.54 s where they do not), and
    // a beacon at 119.04 s: 7BD180 on that clock.
    void fineClock_data() {
        QTest::addColumn<bool>("together");
        QTest::addColumn<bool>("startHeard");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("shown");
        QTest::newRow("start heard") << true << true << u"7BD1.."_s << u"7BD180"_s;
        QTest::newRow("start heard, nothing read after it")
            << true << true << u"7....."_s << u"7BD180"_s;
        // Worked out from the digits after it: within two seconds.
        QTest::newRow("start worked out") << true << false << u"7BD1.."_s << u"7BD1.."_s;
        QTest::newRow("counts half a second apart") << false << true << u"7BD1.."_s << u"7BD1.."_s;
        // A digit read that the one count does not hold: the counts within
        // two seconds tell.
        QTest::newRow("a digit read off it") << true << true << u"7BD1.F"_s << u"7BD17F"_s;
    }
    void fineClock() {
        QFETCH(bool, together);
        QFETCH(bool, startHeard);
        QFETCH(QString, read);
        QFETCH(QString, shown);
        Ut2Clock clock;
        for (const HeardBeacon& c :
             {Beacon(3.04, "7BD10C"), Beacon(together ? 41.04 : 41.54, "7BD132"),
              Beacon(80.04, "7BD159")}) {
            QVERIFY(clock.admit(c, true));
            clock.release({Transmission(c)}, false);
        }
        const HeardBeacon b = Beacon(119.04, read.toLatin1().constData());
        QVERIFY(clock.admit(b, startHeard));
        const std::vector<HeardTransmission> out = clock.release({Transmission(b)}, false);
        QCOMPARE(Ut2s(out), QStringList{shown});
        QVERIFY(
            QString::fromStdString(out.front().text).endsWith(QString(shown).replace(u'.', u'?')));
    }
};

QTEST_APPLESS_MAIN(TestUt2Clock)
#include "tst_ut2_clock.moc"
