// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/board.h"
#include "decoding/change_handler.h"
#include "report/report.h"
#include "support/files.h"
#include "support/random_beacon.h"
#include "support/samples.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <optional>

using namespace orbisk;
using namespace orbisk::testing;
using namespace Qt::StringLiterals;

namespace {

// A relative name, so each read and write through it goes to whatever directory is current, which
// init() makes a new one for every test.
const QString kReport = u"orbisk.tlm"_s;

// ORBISK_FIXTURES has to be an absolute path, because init() has already moved the process to
// another directory when the tests read a fixture.
QString Fixture(const QString& name) {
    return QString::fromUtf8(ORBISK_FIXTURES) + u'/' + name;
}

// The lines of a report, split at CR LF. Bytes after the last CR LF come back
// as one more line.
QList<QByteArray> Lines(const QByteArray& bytes) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    // Each pass keeps the bytes before a CR LF and skips both characters, so "a\r\n\r\nb" gives
    // "a", an empty line and "b". Empty input gives an empty list.
    for (qsizetype end = 0; (end = bytes.indexOf("\r\n", start)) >= 0; start = end + 2)
        lines << bytes.mid(start, end - start);
    // Input that ends in CR LF leaves start equal to the size, so no empty line is added after the
    // last one.
    if (start < bytes.size())
        lines << bytes.mid(start);
    return lines;
}

// Everything in the current directory, so that a leftover temporary file shows.
QStringList Entries() {
    // Without NoDotAndDotDot the entries "." and ".." would be listed, and a directory holding
    // just the report would not compare equal to a list of that one name.
    return QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot);
}

// The readouts of fixtures/worked_example.tlm.
void FillWorkedExample(Board& board) {
    board.setTicksText(u"1715004:  19d 20:23:24"_s);
    // The position in the list is the slot number: "UNDEPLOYED" goes to slot 3 and the spares to
    // 26 and 27. The list must hold at least kSlotCount texts, since at() does not allow an index
    // past the end.
    const QStringList texts{u"5"_s, u"3"_s, u"0"_s, u"UNDEPLOYED"_s, u"DEFAULT"_s, u"TIMER"_s,
                            u"QUICK"_s, u"ALIVE"_s, u"WAITING"_s, u"14.5"_s, u"8.2"_s, u"10.4"_s,
                            u"18.0"_s, u"45.0"_s, u"0.0"_s, u"120.0"_s, u"7.5"_s, u"60.0"_s,
                            u"0.0"_s, u"12.5"_s, u"-3.0"_s, u"21.0"_s, u"8.5"_s, u"15.0"_s,
                            u"-12.5"_s, u"24.0"_s,
                            // The two spare slots: whatever they hold, the report leaves them out.
                            u"SPARE"_s, u"SPARE"_s, u"17.5"_s, u"9.0"_s};
    for (int slot = 0; slot < kSlotCount; ++slot)
        board.setSlotText(slot, texts.at(slot));
}

} // namespace

// Qt Test calls initTestCase() once, then wraps init() and cleanup() around each test and around
// each row of the _data tables. Tests therefore share no files, but what ReportPath() returns
// lasts for the whole process.
class TestReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reportAfterStart();
    void workedExample();
    void layoutRows_data();
    void layoutRows();
    void padRight_data();
    void padRight();
    void bytesFromReading_data();
    void bytesFromReading();
    void secondSaveReplacesFirst();
    void followsCurrentDirectory();
    void reportNameIsDirectory();
    void fileSizeLimitKeepsPreviousReport();

private:
    // An optional, so that each test can construct a new directory with emplace() and delete it
    // with reset().
    std::optional<QTemporaryDir> dir_;
    QString previousDir_;
};

// Has to run before the first save: afterwards ReportPath() returns the report's name, and nothing
// here sets it back.
void TestReport::initTestCase() {
    QVERIFY(ReportPath().isEmpty());
}

// Every test works in a directory of its own.
void TestReport::init() {
    dir_.emplace();
    QVERIFY(dir_->isValid());
    previousDir_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
}

void TestReport::cleanup() {
    // Leave the directory before reset() deletes it, so that the process never stands in a removed
    // directory.
    QDir::setCurrent(previousDir_);
    dir_.reset();
}

// A board with nothing entered still gives the full layout, with labels and units in place and
// blanks where the readouts go.
void TestReport::reportAfterStart() {
    const Board board;
    const SaveResult result = SaveReport(board);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(ReportPath(), kReport);
    QCOMPARE(result.path, QDir::current().absoluteFilePath(kReport));
    QVERIFY(result.message.isEmpty());

    const QByteArray bytes = ReadAll(kReport);
    QVERIFY(bytes.endsWith("\r\n"));
    const QList<QByteArray> lines = Lines(bytes);
    const QList<qsizetype> lengths{22, 71, 0, 74, 74, 74, 74, 74, 74, 0,  74, 74,
                                   80, 40, 0, 30, 30, 30, 30, 30, 30, 30, 30, 30};
    // Checked before the loop, which indexes both lists with the same i.
    QCOMPARE(lines.size(), lengths.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QVERIFY2(lines[i].size() == lengths[i],
                 qPrintable(u"line %1: \"%2\""_s.arg(i + 1).arg(QString::fromUtf8(lines[i]))));
    }
    QCOMPARE(lines[0], "VE-DE OBC Time      : ");
    QCOMPARE(lines[1], QByteArray(71, '='));
    QCOMPARE(lines[3],
             "Solar Curr +X      :          mA        Panel Temp +X      :          C   ");
    QCOMPARE(lines[15], "Uplink Counter     :          ");
}

void TestReport::workedExample() {
    Board board;
    FillWorkedExample(board);
    QVERIFY(SaveReport(board).ok);
    const QByteArray expected = ReadAll(Fixture(u"worked_example.tlm"_s));
    QVERIFY(!expected.isEmpty());
    const QByteArray saved = ReadAll(kReport);
    // Line by line first, so that a failure names the line.
    QCOMPARE(Lines(saved), Lines(expected));
    // Lines() gives the same list whether or not the last line ends in CR LF, so only this
    // comparison catches a missing final line end.
    QCOMPARE(saved, expected);
}

// Each row fills a single slot and gives the whole expected line, so a value landing in the wrong
// cell shows too. Line numbers count from 1.
void TestReport::layoutRows_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("8 characters, unit follows directly")
        << 9 << u"123456.7"_s << 11
        << u"RSSI (UT1-->UT2)   :  123456.7dBu       RSSI (UT4-->UT6)   :          dBu "_s;
    QTest::newRow("8 characters in a status row")
        << 5 << u"WATCHDOG"_s << 21 << u"Start Cause        :  WATCHDOG"_s;
    QTest::newRow("10 characters in a status row")
        << 3 << u"UNDEPLOYED"_s << 19 << u"Antenna            :  UNDEPLOYED"_s;
    // The value is two characters wider than its field. It is not cut, so everything after it
    // moves right by two and the line grows from 74 to 76 characters.
    QTest::newRow("10 characters shift the right column")
        << 14 << u"-1234567.8"_s << 5
        << u"Solar Curr -X      :  -1234567.8mA        Panel Temp -X      :          C   "_s;
    QTest::newRow("right cell of line 13 has the wide unit")
        << 28 << u"17.5"_s << 13
        << u"Temp Battery       :          C         Temp 2nd Battery   :  17.5    C         "_s;
    QTest::newRow("line 14 has one cell")
        << 25 << u"24.0"_s << 14 << u"Temp FM TX         :  24.0    C         "_s;
    // U+2212 MINUS SIGN: three bytes in UTF-8, one character of width.
    QTest::newRow("non-ASCII text as UTF-8")
        << 20 << u"\u22123.0"_s << 5
        << u"Solar Curr -X      :          mA        Panel Temp -X      :  \u22123.0    C   "_s;
}

void TestReport::layoutRows() {
    QFETCH(int, slot);
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(QString, expected);
    Board board;
    board.setSlotText(slot, text);
    QVERIFY(SaveReport(board).ok);
    const QList<QByteArray> lines = Lines(ReadAll(kReport));
    // The count must hold before at(), which does not allow an index past the end.
    QCOMPARE(lines.size(), 24);
    QCOMPARE(lines.at(line - 1), expected.toUtf8());
}

void TestReport::padRight_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint16>("width");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pads") << u"7.5"_s << qint16(8) << u"7.5     "_s;
    QTest::newRow("empty text") << QString() << qint16(8) << u"        "_s;
    QTest::newRow("width equals length") << u"DEFAULT"_s << qint16(7) << u"DEFAULT"_s;
    QTest::newRow("text wider, never cut") << u"UNDEPLOYED"_s << qint16(8) << u"UNDEPLOYED"_s;
    QTest::newRow("width 0") << u"mA"_s << qint16(0) << u"mA"_s;
    QTest::newRow("negative width") << u"mA"_s << qint16(-3) << u"mA"_s;
    // The smallest qint16. Width minus length is -32770 here, which no longer fits in 16 bits, and
    // the text must still come back unchanged.
    QTest::newRow("lowest width") << u"mA"_s << qint16(-32768) << u"mA"_s;
    QTest::newRow("counts characters, not bytes")
        << u"\u22123.0"_s << qint16(8) << u"\u22123.0    "_s;
}

void TestReport::padRight() {
    QFETCH(QString, text);
    QFETCH(qint16, width);
    QFETCH(QString, expected);
    QCOMPARE(PadRight(text, width), expected);
}

// The second report is shorter than the first: nothing of the first may
// remain, neither before nor after it.
void TestReport::secondSaveReplacesFirst() {
    Board board;
    FillWorkedExample(board);
    QVERIFY(SaveReport(board).ok);
    board.setTicksText(QString());
    QVERIFY(SaveReport(board).ok);

    QByteArray expected = ReadAll(Fixture(u"worked_example.tlm"_s));
    const qsizetype fullSize = expected.size();
    expected.replace("VE-DE OBC Time      : 1715004:  19d 20:23:24\r\n",
                     "VE-DE OBC Time      : \r\n");
    // The ticks text "1715004:  19d 20:23:24" is 22 characters long. This also proves that the
    // replace above found its line.
    QCOMPARE(expected.size(), fullSize - 22);
    QCOMPARE(ReadAll(kReport), expected);
    QCOMPARE(Entries(), QStringList{kReport});
}

// The report name is relative: each Save writes into the directory that is
// current at that moment.
void TestReport::followsCurrentDirectory() {
    Board board;
    board.setTicksText(u"first"_s);
    QVERIFY(SaveReport(board).ok);
    // The new directory lies inside the test's own, so the first report is reachable as
    // "../orbisk.tlm" and cleanup() removes both.
    QVERIFY(QDir().mkdir(u"later"_s));
    QVERIFY(QDir::setCurrent(u"later"_s));
    board.setTicksText(u"second"_s);
    const SaveResult result = SaveReport(board);
    QVERIFY(result.ok);
    QCOMPARE(result.path, QDir::current().absoluteFilePath(kReport));
    QCOMPARE(Lines(ReadAll(kReport)).value(0), "VE-DE OBC Time      : second");
    QCOMPARE(Lines(ReadAll(u"../orbisk.tlm"_s)).value(0), "VE-DE OBC Time      : first");
    // ReportPath() keeps the relative name even after a change of directory, while the result's
    // path is absolute.
    QCOMPARE(ReportPath(), kReport);
}

void TestReport::reportNameIsDirectory() {
    // A directory with the report's name blocks the save. The one inside it keeps it from being
    // empty, so it cannot simply be removed or replaced by a file.
    QVERIFY(QDir().mkpath(u"orbisk.tlm/inside"_s));
    Board board;
    FillWorkedExample(board);
    // Taken before the save, to show that a failed save leaves the board as it was.
    const BoardSnapshot before(board);

    const SaveResult result = SaveReport(board);
    QVERIFY(!result.ok);
    const QString path = QDir::current().absoluteFilePath(kReport);
    QCOMPARE(result.path, path);
    QVERIFY2(result.message.contains(path), qPrintable(result.message));
    QVERIFY(QFileInfo(u"orbisk.tlm/inside"_s).isDir());
    QCOMPARE(Entries(), QStringList{kReport});
    QVERIFY(BoardSnapshot(board) == before);
}

// A file-size limit makes the write fail part way, as a full disk does. The
// limit applies to a child process only, so the save runs in a helper.
void TestReport::fileSizeLimitKeepsPreviousReport() {
    const QByteArray previous = ReadAll(Fixture(u"worked_example.tlm"_s));
    QVERIFY(!previous.isEmpty());
    {
        // The enclosing block closes the file, and so flushes it, before the helper starts.
        QFile file(kReport);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(previous), previous.size());
    }

    QProcess helper;
    // The helper saves under the relative name too, so it must start in this directory to meet the
    // previous report.
    helper.setWorkingDirectory(QDir::currentPath());
    helper.start(QString::fromUtf8(ORBISK_SAVE_UNDER_LIMIT), {});
    QVERIFY2(helper.waitForFinished(), qPrintable(helper.errorString()));
    // An exit code means something only after a normal exit, so a helper killed by a signal is
    // ruled out first.
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    const QString message = QString::fromUtf8(helper.readAllStandardError());
    // 1 says that the save failed as intended. 0 would mean it succeeded, and 2 that the limit
    // could not be set.
    QVERIFY2(helper.exitCode() == 1, qPrintable(message));
    QVERIFY2(message.contains(QDir::current().absoluteFilePath(kReport)), qPrintable(message));
    // The system's own reason, not a generic one.
    QVERIFY2(message.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(message));

    QCOMPARE(ReadAll(kReport), previous);
    QCOMPARE(Entries(), QStringList{kReport});
}

QTEST_GUILESS_MAIN(TestReport)
// The report written straight from a beacon reading is byte for byte the one
// Save writes from a display that had the same groups entered.
void TestReport::bytesFromReading_data() {
    QTest::addColumn<QString>("separator");
    QTest::newRow("point") << u"."_s;
    QTest::newRow("comma") << u","_s;
    // U+066B takes two bytes in UTF-8, so the separator cannot be handled as a single byte.
    QTest::newRow("arabic separator") << u"\u066B"_s;
}

void TestReport::bytesFromReading() {
    QFETCH(QString, separator);
    // The fixed seed gives every separator the same 500 beacons and makes a failure repeatable.
    QRandomGenerator rng(20261213);
    for (int round = 0; round < 500; ++round) {
        const QStringList groups = RandomBeacon(rng);
        Board board;
        BeaconReading reading;
        for (int i = 0; i < groups.size(); ++i) {
            // The text must be on the board first: HandleGroupChange() is given only the group's
            // index and the separator. groups[0] belongs to kFirstGroup.
            board.setEntryText(kFirstGroup + i, groups[i]);
            HandleGroupChange(board, kFirstGroup + i, separator);
            ReadGroup(reading, kFirstGroup + i, groups[i]);
        }
        QByteArray fromBoard;
        // ReportLines() gives lines without their ends, so CR LF is added here to match the bytes
        // from AppendReport().
        for (const QString& line : ReportLines(board))
            fromBoard += line.toUtf8() + "\r\n";
        std::string fromReading;
        // Kept in a variable because the string_view below only points into its bytes.
        const QByteArray sep = separator.toUtf8();
        AppendReport(fromReading, reading, std::string_view(sep.constData(), sep.size()));
        QCOMPARE(QByteArray::fromStdString(fromReading), fromBoard);
    }
}

#include "tst_report.moc"
