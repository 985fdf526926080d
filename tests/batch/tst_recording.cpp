// SPDX-License-Identifier: GPL-3.0-or-later
// What orbisk-decode makes of a recording before and after the listener:
// its start time, heard beacons as log lines, the log and text formats'
// lines about what was heard.

#include "batch/recording.h"

#include <QTest>

using namespace orbisk;
using namespace Qt::StringLiterals;

namespace {

// Each test slot fetches one row from its _data partner, builds its inputs with Time, Beacon or a
// HeardTransmission, calls one function of the recording code and compares the returned text
// exactly. The start time is an optional in most slots: an empty column leaves it unset, and the
// expected output then has no time or gives an offset instead. Beacon lines and comment lines are
// also fed back through ParseBeaconLine, so the written form and the parser are held to the same
// rules.
ReceptionTime Time(const char* text) {
    ReceptionTime time;
    // ParseReceptionTime returns the reason for a failure and an empty string on success. A bad
    // literal ends the whole run through qFatal, so that no row is compared against a time that
    // was never set.
    if (!ParseReceptionTime(text, time).empty())
        qFatal("bad time in a test: %s", text);
    return time;
}

audio::HeardBeacon Beacon(double offset, std::initializer_list<const char*> groups) {
    audio::HeardBeacon b;
    b.offset = offset;
    // groupCount is both the count and the next free index, so the post-increment fills the slots
    // in order and leaves the right total behind.
    for (const char* g : groups)
        b.groups[static_cast<std::size_t>(b.groupCount++)] = g;
    // These four values have more digits than the comment line prints. comment_data expects them
    // as 812 Hz, 20.1 WPM, -3.5 dB and 0.97, so a change here needs the expected lines changed
    // too.
    b.toneHz = 812.4;
    b.wpm = 20.05;
    b.snrDb = -3.46;
    b.confidence = 0.974;
    return b;
}

QByteArray Bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

} // namespace

// Qt Test runs each private slot as a test and first calls the slot with the same name plus _data
// to fill its table. The two names must stay matched, or the QFETCH calls find no data.
class TestRecording : public QObject {
    Q_OBJECT
private slots:
    void start_data();
    void start();
    void startTimeMustBeWhole_data();
    void startTimeMustBeWhole();
    void beaconLine_data();
    void beaconLine();
    void comment_data();
    void comment();
    void text_data();
    void text();
};

// --start, then the name as SatNOGS writes it, then the Broadcast WAV
// header, then none.
void TestRecording::start_data() {
    QTest::addColumn<QByteArray>("given"); // --start, or empty
    // An empty path stands for standard input.
    QTest::addColumn<QByteArray>("path");
    // True puts 2026-12-14 23:59:58 into the recording's header information.
    QTest::addColumn<bool>("origination");
    QTest::addColumn<QByteArray>("start"); // empty for none
    const QByteArray satnogs = "/passes/satnogs_11223344_2026-12-13T07-36-02.ogg";
    // All three sources are present here with different dates, so the result shows which one won.
    QTest::newRow("--start first")
        << "2027-01-02 03:04:05.5"_ba << satnogs << true << "2027-01-02T03:04:05.5Z"_ba;
    QTest::newRow("then the name") << QByteArray() << satnogs << true << "2026-12-13T07:36:02Z"_ba;
    QTest::newRow("a name not from SatNOGS")
        << QByteArray() << "rx 2026-12-13T07-36-02.flac"_ba << false << "2026-12-13T07:36:02Z"_ba;
    QTest::newRow("then the header")
        << QByteArray() << "pass.wav"_ba << true << "2026-12-14T23:59:58Z"_ba;
    QTest::newRow("none") << QByteArray() << "pass.wav"_ba << false << QByteArray();
    QTest::newRow("standard input") << QByteArray() << QByteArray() << false << QByteArray();
    // The name has the right shape, but February has no day 30. The time is passed over and the
    // header decides.
    QTest::newRow("impossible date in the name")
        << QByteArray() << "satnogs_1_2026-02-30T07-36-02.ogg"_ba << true
        << "2026-12-14T23:59:58Z"_ba;
    // An impossible time does not end the search of the name: the first is dropped and the second,
    // 1 March, is taken.
    QTest::newRow("the second time in the name")
        << QByteArray() << "2026-02-30T00-00-00 2026-03-01T00-00-00.wav"_ba << false
        << "2026-03-01T00:00:00Z"_ba;
    // Only the part after the last slash counts, so a dated folder gives no start.
    QTest::newRow("a time in the folder's name only")
        << QByteArray() << "2026-12-13T07-36-02/pass.wav"_ba << false << QByteArray();
    // The extra digit in front rules the match out: 12026 must not be read as the year 2026 with a
    // stray 1 before it.
    QTest::newRow("a longer number")
        << QByteArray() << "12026-12-13T07-36-02.wav"_ba << false << QByteArray();
    QTest::newRow("clock with colons")
        << QByteArray() << "2026-12-13T07:36:02.wav"_ba << false << QByteArray();
}

void TestRecording::start() {
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, path);
    QFETCH(bool, origination);
    QFETCH(QByteArray, start);
    std::optional<ReceptionTime> time;
    // An empty column leaves the optional unset, which is how a missing --start is passed on.
    if (!given.isEmpty())
        time = Time(given.constData());
    audio::RecordingInfo info;
    if (origination)
        info.origination = audio::CivilTime{2026, 12, 14, 23, 59, 58};
    const auto got = RecordingStart(time, path.toStdString(), info);
    // No start becomes an empty QByteArray, which equals the empty column of the "none" rows. The
    // length is passed with the pointer, so nothing depends on a closing NUL.
    QCOMPARE(got ? QByteArray(got->view().data(), static_cast<qsizetype>(got->view().size()))
                 : QByteArray(),
             start);
}

// --start is one time, as a log line begins: nothing may follow it.
void TestRecording::startTimeMustBeWhole_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("reason"); // empty when it is a time
    QTest::newRow("ISO") << "2026-12-13T07:36:02Z"_ba << QByteArray();
    QTest::newRow("blank form") << "2026-12-13 07:36"_ba << QByteArray();
    QTest::newRow("offset") << "2026-12-13T08:36:02+01:00"_ba << QByteArray();
    // The text starts with a valid time, yet the whole is refused and the message quotes all of
    // it, not just the surplus.
    QTest::newRow("something after")
        << "2026-12-13T07:36:02Z 123456"_ba
        << "malformed time \"2026-12-13T07:36:02Z 123456\": a time is written "
           "2026-12-13T07:36:02Z or 2026-12-13 07:36:02 (seconds and their fraction optional)"_ba;
    // This is written correctly but names a day that does not exist, so it gets the "impossible"
    // message with the month and day, not the "malformed" one.
    QTest::newRow("impossible")
        << "2026-12-32T00:00Z"_ba
        << "impossible time \"2026-12-32T00:00Z\": 2026-12 has no day 32"_ba;
    QTest::newRow("empty") << QByteArray()
                           << "malformed time \"\": a time is written 2026-12-13T07:36:02Z or "
                              "2026-12-13 07:36:02 (seconds and their fraction optional)"_ba;
}

void TestRecording::startTimeMustBeWhole() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, reason);
    ReceptionTime time;
    // An empty reason means success, so one comparison serves the good and the bad rows.
    QCOMPARE(Bytes(ParseReceptionTime(text.toStdString(), time)), reason);
}

// A heard beacon is the log line of its time and groups, which reads back as
// a beacon with the same groups.
void TestRecording::beaconLine_data() {
    QTest::addColumn<QByteArray>("start"); // empty for none
    QTest::addColumn<double>("offset");
    QTest::addColumn<QByteArrayList>("groups");
    QTest::addColumn<QByteArray>("line");
    const QByteArrayList full{"123456", "A5250080", "80FF6C", "123456", "8888888888"};
    const QByteArray groups = " 123456 A5250080 80FF6C 123456 8888888888";
    // 02 s plus 12.34 s is 14.34 s, written with one decimal as 14.3.
    QTest::newRow("start and offset")
        << "2026-12-13T07:36:02Z"_ba << 12.34 << full << "2026-12-13T07:36:14.3Z" + groups;
    // 23:59:59.8 plus 0.3 s is 00:00:00.1, so the carry has to reach the date as well.
    QTest::newRow("over midnight")
        << "2026-12-13T23:59:59.8Z"_ba << 0.3 << full << "2026-12-14T00:00:00.1Z" + groups;
    // Offsets may be negative: 07:36:02 less 2.5 s is 07:35:59.5.
    QTest::newRow("before the start")
        << "2026-12-13T07:36:02Z"_ba << -2.5 << full << "2026-12-13T07:35:59.5Z" + groups;
    QTest::newRow("start with a fraction")
        << "2026-12-13T07:36:02.123456Z"_ba << 0.0 << full << "2026-12-13T07:36:02.1Z" + groups;
    // The shared text begins with a blank that separates it from the time. Without a time, mid(1)
    // drops that blank and the line starts with the first group.
    QTest::newRow("no start") << QByteArray() << 12.34 << full << groups.mid(1);
    QTest::newRow("cut off after UT3")
        << QByteArray() << 1.0 << QByteArrayList{"123456", "A5250080"} << "123456 A5250080"_ba;
    // A character that is no hex digit becomes a dot and letters become capitals. The blank inside
    // "80 F6C" must go too, or the line would read back with one group more.
    QTest::newRow("unsure digits and lower case")
        << QByteArray() << 1.0 << QByteArrayList{"12.4?6", "a5250080", "80 F6C"}
        << "12.4.6 A5250080 80.F6C"_ba;
    // A group of the wrong length is replaced by dots of the right length: seven characters become
    // six dots, and the empty second group becomes eight. The third group thus keeps its place.
    QTest::newRow("groups of the wrong length")
        << QByteArray() << 1.0 << QByteArrayList{"1234567", "", "80FF6C"}
        << "...... ........ 80FF6C"_ba;
}

void TestRecording::beaconLine() {
    QFETCH(QByteArray, start);
    QFETCH(double, offset);
    QFETCH(QByteArrayList, groups);
    QFETCH(QByteArray, line);
    // The groups come from the table at run time and cannot form an initializer list, so Beacon
    // gets an empty one and the loop below appends them.
    audio::HeardBeacon beacon = Beacon(offset, {});
    for (const QByteArray& g : groups)
        beacon.groups[static_cast<std::size_t>(beacon.groupCount++)] = g.toStdString();
    std::optional<ReceptionTime> time;
    if (!start.isEmpty())
        time = Time(start.constData());
    const std::string got = HeardBeaconLine(time, beacon);
    QCOMPARE(Bytes(got), line);
    BeaconLine parsed;
    // Reading the line back shows that the dots still count as groups, and that a time is found
    // exactly when a start was given.
    ParseBeaconLine(got, parsed);
    QCOMPARE(parsed.kind, BeaconLine::Kind::Beacon);
    QCOMPARE(parsed.groupCount, static_cast<int>(groups.size()));
    QCOMPARE(parsed.hasTime, !start.isEmpty());
}

void TestRecording::comment_data() {
    QTest::addColumn<bool>("withOffset");
    QTest::addColumn<double>("offset");
    QTest::addColumn<QByteArray>("comment");
    QTest::newRow("with a start time")
        << false << 12.344 << "# tone 812 Hz, 20.1 WPM, SNR -3.5 dB, confidence 0.97\n"_ba;
    QTest::newRow("without")
        << true << 12.344 << "# +12.34 s: tone 812 Hz, 20.1 WPM, SNR -3.5 dB, confidence 0.97\n"_ba;
    // The sign takes the place of the plus.
    QTest::newRow("before the recording")
        << true << -0.5 << "# -0.50 s: tone 812 Hz, 20.1 WPM, SNR -3.5 dB, confidence 0.97\n"_ba;
    // -0.001 rounds to zero at two decimals and must then appear as +0.00, not -0.00.
    QTest::newRow("a hair before the recording")
        << true << -0.001 << "# +0.00 s: tone 812 Hz, 20.1 WPM, SNR -3.5 dB, confidence 0.97\n"_ba;
}

void TestRecording::comment() {
    QFETCH(bool, withOffset);
    QFETCH(double, offset);
    QFETCH(QByteArray, comment);
    // Text already in the buffer shows that the function appends and does not overwrite.
    std::string out = "before\n";
    AppendHeardComment(out, withOffset, Beacon(offset, {"123456"}));
    QCOMPARE(Bytes(out), "before\n" + comment);
    // A comment line is no beacon.
    BeaconLine parsed;
    // "before\n" is 7 characters long. Starting at 7 and taking size - 8 leaves the comment
    // without that prefix and without its final newline.
    ParseBeaconLine(out.substr(7, out.size() - 8), parsed);
    QCOMPARE(parsed.kind, BeaconLine::Kind::NoBeacon);
}

void TestRecording::text_data() {
    QTest::addColumn<QByteArray>("start"); // empty for none
    QTest::addColumn<double>("offset");
    QTest::addColumn<QByteArray>("heard");
    QTest::addColumn<QByteArray>("line");
    // 07:36:02 plus 75.04 s is 07:37:17.04, cut to one decimal; the row without a start keeps both
    // decimals of the offset.
    QTest::newRow("with a start time") << "2026-12-13T07:36:02Z"_ba << 75.04 << "VEDE 12?456"_ba
                                       << "2026-12-13T07:37:17.0Z | VEDE 12?456\n"_ba;
    QTest::newRow("without") << QByteArray() << 75.04 << "VEDE 12?456"_ba
                             << "+75.04 | VEDE 12?456\n"_ba;
    // Newline, carriage return and DEL each become a question mark, so one transmission always
    // stays on one line.
    QTest::newRow("control characters") << QByteArray() << 1.0 << "A\nB\rC\x7F"_ba
                                        << "+1.00 | A?B?C?\n"_ba;
}

void TestRecording::text() {
    QFETCH(QByteArray, start);
    QFETCH(double, offset);
    QFETCH(QByteArray, heard);
    QFETCH(QByteArray, line);
    std::optional<ReceptionTime> time;
    if (!start.isEmpty())
        time = Time(start.constData());
    audio::HeardTransmission t;
    t.offset = offset;
    t.text = heard.toStdString();
    std::string out;
    AppendHeardText(out, time, t);
    QCOMPARE(Bytes(out), line);
}

// Nothing here needs widgets, so the test runs without a GUI application. The moc file is included
// below because the Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
