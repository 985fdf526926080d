// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/beacon_line.h"

#include <QTest>

using namespace orbisk;
using namespace Qt::StringLiterals;

// Checks ParseBeaconLine against tables of sample lines, with one table for each outcome: a
// beacon, a line without one, and a malformed line. Qt Test pairs a test slot with the slot of the
// same name plus "_data", fills the table from the latter, then runs the test once for each row.
// Both names must therefore change together, and the column names must match the QFETCH variables.
// Each row goes through Parse into a fresh BeaconLine, so no state passes from one row to the
// next.
class TestBeaconLine : public QObject {
    Q_OBJECT
private slots:
    void beacons_data();
    void beacons();
    void noBeacon_data();
    void noBeacon();
    void malformed_data();
    void malformed();
};

namespace {

// The view is built from pointer and length, so the bytes reach the parser unchanged, including
// ones that are not valid UTF-8, and no terminator is relied on.
BeaconLine Parse(const QByteArray& line) {
    BeaconLine parsed;
    ParseBeaconLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())),
                    parsed);
    return parsed;
}

} // namespace

void TestBeaconLine::beacons_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("time"); // normalised, empty for none
    QTest::addColumn<qint64>("epochSeconds");
    QTest::addColumn<QStringList>("groups");
    // The first and fourth groups are equal on purpose: repeated groups must stay separate and in
    // order.
    const QStringList full{u"123456"_s, u"A5250080"_s, u"80FF6C"_s, u"123456"_s, u"8888888888"_s};

    QTest::newRow("ISO time, five groups")
        << "2026-12-13T07:36:02Z 123456 A5250080 80FF6C 123456 8888888888"_ba
        << "2026-12-13T07:36:02Z"_ba << qint64(1797147362) << full;
    // Rows without a time carry 0 to fill the epoch column; beacons() skips that value when no
    // time was parsed.
    QTest::newRow("no time") << "123456 A5250080 80FF6C 123456 8888888888"_ba << QByteArray()
                             << qint64(0) << full;
    QTest::newRow("blank form with bar") << "2026-12-13 07:36:02 | 123456 A5250080"_ba
                                         << "2026-12-13T07:36:02Z"_ba << qint64(1797147362)
                                         << QStringList{u"123456"_s, u"A5250080"_s};
    QTest::newRow("bar without blanks")
        << "2026-12-13 07:36:02|123456"_ba
        << "2026-12-13T07:36:02Z"_ba << qint64(1797147362) << QStringList{u"123456"_s};
    QTest::newRow("blank form, blank after")
        << "2026-12-13 07:36:02 123456"_ba
        << "2026-12-13T07:36:02Z"_ba << qint64(1797147362) << QStringList{u"123456"_s};
    // The missing seconds are written out as ":00" in the normalised time, so the epoch value ends
    // in 360 where 07:36:02 gives 362.
    QTest::newRow("seconds left out")
        << "2026-12-13T07:36Z 1"_ba
        << "2026-12-13T07:36:00Z"_ba << qint64(1797147360) << QStringList{u"1"_s};
    QTest::newRow("fraction kept")
        << "2026-12-13T07:36:02.250Z 1"_ba
        << "2026-12-13T07:36:02.250Z"_ba << qint64(1797147362) << QStringList{u"1"_s};
    // The comma becomes a dot and the digits are kept as written, so ",5" turns into ".5" without
    // padding. The fraction does not show in epochSeconds, which stays at the whole second.
    QTest::newRow("decimal comma in the fraction")
        << "2026-12-13 07:36:02,5 1"_ba
        << "2026-12-13T07:36:02.5Z"_ba << qint64(1797147362) << QStringList{u"1"_s};
    QTest::newRow("no zone letter is UTC")
        << "2026-12-13T07:36:02 1"_ba
        << "2026-12-13T07:36:02Z"_ba << qint64(1797147362) << QStringList{u"1"_s};
    // The offset is subtracted to reach UTC: 00:30 at +01:00 is 23:30 on the day before, which
    // here changes day, month and year.
    QTest::newRow("offset back across the year")
        << "2027-01-01T00:30:00+01:00 1"_ba
        << "2026-12-31T23:30:00Z"_ba << qint64(1798759800) << QStringList{u"1"_s};
    // Subtracting a negative offset moves the time forward: 23:00 plus 2:30 is 01:30 on the next
    // day.
    QTest::newRow("negative offset without colon")
        << "2026-12-13T23:00:00-0230 1"_ba
        << "2026-12-14T01:30:00Z"_ba << qint64(1797211800) << QStringList{u"1"_s};
    QTest::newRow("leap day") << "2024-02-29T12:00:00Z 1"_ba
                              << "2024-02-29T12:00:00Z"_ba << qint64(1709208000)
                              << QStringList{u"1"_s};
    // The trailing carriage return counts as a blank, so it must not end up in the last group.
    QTest::newRow("tabs, leading blanks, CR LF")
        << "\t 123456\tA525 \t80FF6C\r"_ba << QByteArray() << qint64(0)
        << QStringList{u"123456"_s, u"A525"_s, u"80FF6C"_s};
    // A "#" inside a group is ordinary text; it makes a comment when it is the first character
    // after any leading blanks, as the rows of noBeacon_data() show. Each accented letter is two
    // bytes in UTF-8 but one UTF-16 unit, so the last group has length 3.
    QTest::newRow("any character but blanks")
        << "12.4_x A5#&,\" \u00e9\u00e9\u00e9"_ba << QByteArray() << qint64(0)
        << QStringList{u"12.4_x"_s, u"A5#&,\""_s, u"\u00e9\u00e9\u00e9"_s};
    // Lengths count UTF-16 code units, as an entry box does: a character
    // beyond the Basic Multilingual Plane takes two.
    QTest::newRow("three emoji fill UT2")
        << "\U0001F600\U0001F600\U0001F600"_ba << QByteArray() << qint64(0)
        << QStringList{u"\U0001F600\U0001F600\U0001F600"_s};
}

void TestBeaconLine::beacons() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, time);
    QFETCH(qint64, epochSeconds);
    QFETCH(QStringList, groups);
    const BeaconLine parsed = Parse(line);
    QCOMPARE(parsed.kind, BeaconLine::Kind::Beacon);
    // An empty time column means that the parser must report no time at all.
    QCOMPARE(parsed.hasTime, !time.isEmpty());
    if (parsed.hasTime) {
        QCOMPARE(QByteArray::fromStdString(std::string(parsed.time.view())), time);
        QCOMPARE(parsed.time.epochSeconds, epochSeconds);
    }
    QStringList got;
    for (int i = 0; i < parsed.groupCount; ++i) {
        const CopiedGroup& g = parsed.groups[static_cast<std::size_t>(i)];
        got << g.view().toString();
        // A group holds its text twice, as a UTF-16 view and as UTF-8 bytes; both must decode to
        // the same string.
        QCOMPARE(QString::fromUtf8(g.bytes.data(), static_cast<qsizetype>(g.bytes.size())),
                 got.last());
    }
    QCOMPARE(got, groups);
}

void TestBeaconLine::noBeacon_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blanks and CR") << " \t \r"_ba;
    QTest::newRow("comment") << "# 123456 A5250080"_ba;
    QTest::newRow("indented comment") << "   # note"_ba;
}

// A line with nothing to read is its own outcome, not an error, and it must leave no groups
// behind.
void TestBeaconLine::noBeacon() {
    QFETCH(QByteArray, line);
    const BeaconLine parsed = Parse(line);
    QCOMPARE(parsed.kind, BeaconLine::Kind::NoBeacon);
    QCOMPARE(parsed.groupCount, 0);
}

// Every reason names what is wrong and where.
void TestBeaconLine::malformed_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("UT2 too long") << "1234567 A5250080"_ba
                                  << R"(group UT2 "1234567" has 7 characters, at most 6)"_ba;
    QTest::newRow("UT3 too long") << "123456 A52500800"_ba
                                  << R"(group UT3 "A52500800" has 9 characters, at most 8)"_ba;
    QTest::newRow("UT6 too long") << "1 2 3 4 88888888881"_ba
                                  << R"(group UT6 "88888888881" has 11 characters, at most 10)"_ba;
    QTest::newRow("far too long")
        << "123456 A5250080 80FF6C 123456 888888888888888888"_ba
        << R"(group UT6 "888888888888888888" has 18 characters, at most 10)"_ba;
    // The escape \U takes exactly eight hex digits, so the final 1 is a separate character: three
    // emoji of two units each plus one make 7.
    QTest::newRow("emoji over the length") << "\U0001F600\U0001F600\U0001F6001"_ba
                                           << "group UT2 \"\U0001F600\U0001F600\U0001F6001\" has "
                                              "7 characters, at most 6"_ba;
    QTest::newRow("six groups")
        << "1 2 3 4 5 6"_ba
        << R"(6 groups, at most 5 (UT2 to UT6); the first extra one is "6")"_ba;
    // The count covers the whole line, while the quoted group is the sixth, not the last.
    QTest::newRow("seven groups")
        << "1 2 3 4 5 XY Z"_ba
        << R"(7 groups, at most 5 (UT2 to UT6); the first extra one is "XY")"_ba;
    // Shared ending of the messages for times whose shape is wrong. Times of the right shape with
    // a value that cannot exist get an "impossible time" message instead.
    const QByteArray forms = "a time is written 2026-12-13T07:36:02Z or 2026-12-13 07:36:02 "
                             "(seconds and their fraction optional)";
    QTest::newRow("wrong separator") << "2026-12-13X07:36:02Z 1"_ba
                                     << R"(malformed time "2026-12-13X07:36:02Z": )"_ba + forms;
    QTest::newRow("one-digit month") << "2026-1-13T07:36Z 1"_ba
                                     << R"(malformed time "2026-1-13T07:36Z": )"_ba + forms;
    // After a date and a blank, the next word is taken as the time of day, so the message quotes
    // "123456" along with the date instead of treating it as a group.
    QTest::newRow("date only") << "2026-12-13 123456"_ba
                               << R"(malformed time "2026-12-13 123456": )"_ba + forms;
    QTest::newRow("junk after the time")
        << "2026-12-13T07:36:02Zx 1"_ba
        << R"(malformed time "2026-12-13T07:36:02Zx": )"_ba + forms;
    QTest::newRow("dot without fraction")
        << "2026-12-13T07:36:02.Z 1"_ba
        << R"(malformed time "2026-12-13T07:36:02.Z": )"_ba + forms;
    // Nine fraction digits are the limit; the tenth gets a message of its own instead of being cut
    // off.
    QTest::newRow("ten fraction digits")
        << "2026-12-13T07:36:02.1234567890Z 1"_ba
        << R"(time "2026-12-13T07:36:02.1234567890Z" has more than 9 digits after the seconds)"_ba;
    QTest::newRow("month 13") << "2026-13-01T00:00Z 1"_ba
                              << R"(impossible time "2026-13-01T00:00Z": there is no month 13)"_ba;
    QTest::newRow("29 February of a common year")
        << "2026-02-29 10:00 1"_ba
        << R"(impossible time "2026-02-29 10:00": 2026-02 has no day 29)"_ba;
    QTest::newRow("day 0") << "2026-12-00T10:00Z 1"_ba
                           << R"(impossible time "2026-12-00T10:00Z": 2026-12 has no day 0)"_ba;
    QTest::newRow("hour 24") << "2026-12-13T24:00Z 1"_ba
                             << R"(impossible time "2026-12-13T24:00Z": there is no hour 24)"_ba;
    QTest::newRow("minute 60")
        << "2026-12-13T23:60Z 1"_ba
        << R"(impossible time "2026-12-13T23:60Z": there is no minute 60)"_ba;
    // Second 60 is refused even at 23:59, where UTC places leap seconds.
    QTest::newRow("second 60")
        << "2026-12-13T23:59:60Z 1"_ba
        << R"(impossible time "2026-12-13T23:59:60Z": there is no second 60)"_ba;
    QTest::newRow("offset out of range")
        << "2026-12-13T10:00+24:00 1"_ba
        << R"(impossible time "2026-12-13T10:00+24:00": no such offset from UTC)"_ba;
    // The year is checked after the offset is applied: 00:30 at +01:00 is 23:30 on the last day
    // before year 0.
    QTest::newRow("before year 0 in UTC")
        << "0000-01-01T00:30+01:00 1"_ba
        << R"(time "0000-01-01T00:30+01:00" lies outside the years 0000 to 9999 in UTC)"_ba;
    // A time alone is malformed, unlike a blank line, and the trailing blanks do not count as a
    // group.
    QTest::newRow("time without groups")
        << "2026-12-13T07:36:02Z   "_ba
        << R"(a reception time "2026-12-13T07:36:02Z" but no groups)"_ba;
    QTest::newRow("broken UTF-8") << "12\xff"_ba
                                  << "group UT2 is not valid UTF-8 text"_ba;
    // The byte C3 opens a two-byte sequence, and the line ends before the second byte. The message
    // names the group without quoting its bytes.
    QTest::newRow("UTF-8 cut short") << "1 A5\xc3"_ba
                                     << "group UT3 is not valid UTF-8 text"_ba;
    // These three bytes would decode to U+D800, a surrogate, which UTF-8 does not allow.
    QTest::newRow("encoded surrogate") << "\xed\xa0\x80"_ba
                                       << "group UT2 is not valid UTF-8 text"_ba;
    // What was copied is shown with escapes, so that it cannot drive the
    // terminal the message is read on.
    QTest::newRow("control characters escaped")
        << "\x1b[2J1234"_ba
        << R"(group UT2 "\x1B[2J1234" has 8 characters, at most 6)"_ba;
    QTest::newRow("quote escaped") << "12\"4567"_ba
                                   << R"(group UT2 "12\"4567" has 7 characters, at most 6)"_ba;
}

// The whole message is compared, so any change to the parser's wording or punctuation needs the
// same change in the rows.
void TestBeaconLine::malformed() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, reason);
    const BeaconLine parsed = Parse(line);
    QCOMPARE(parsed.kind, BeaconLine::Kind::Malformed);
    QCOMPARE(QByteArray::fromStdString(parsed.reason), reason);
}

// Runs the tests without creating an application object. The moc output has to be included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_APPLESS_MAIN(TestBeaconLine)
#include "tst_beacon_line.moc"
