// SPDX-License-Identifier: GPL-3.0-or-later
// orbisk-decode as a user runs it: files in, bytes out, messages and exit
// statuses.

#include "support/decode_process.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orbisk::testing;
using namespace Qt::StringLiterals;

namespace {

using Result = DecodeResult;

// Runs orbisk-decode in `dir` with `input` on standard input.
Result Run(const QStringList& args, const QString& dir = QString(),
           const QByteArray& input = QByteArray()) {
    return RunDecoder(QString::fromUtf8(ORBISK_DECODE), args, dir, input);
}

QString Fixture(const QString& name) {
    return QString::fromUtf8(ORBISK_BATCH_FIXTURES) + u'/' + name;
}

const QByteArray kGoodLine = "2026-12-13T07:36:02Z 123456 A5250080 80FF6C 123456 8888888888\n";

} // namespace

class TestOrbiskDecode : public QObject {
    Q_OBJECT
private slots:
    void golden_data();
    void golden();
    void standardInputAndOutputFile();
    void malformedLines_data();
    void malformedLines();
    void failures_data();
    void failures();
    void failedRunKeepsOutputFile();
    void outputToPipeIsNotReplaced();
    void helpAndVersion();
    void documentedColumns_data();
    void documentedColumns();
};

// The sample log holds a full beacon, partial ones, an unknown digit in
// every group, lower-case digits, a CR LF line, comments, and lines with and
// without times.
void TestOrbiskDecode::golden_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("golden");
    QTest::newRow("report") << QStringList{u"--decimal-separator"_s, u"."_s} << u"sample.tlm"_s;
    QTest::newRow("report, comma")
        << QStringList{u"--decimal-separator"_s, u","_s} << u"sample-comma.tlm"_s;
    QTest::newRow("csv") << QStringList{u"--format"_s, u"csv"_s} << u"sample.csv"_s;
    QTest::newRow("jsonl") << QStringList{u"-f"_s, u"jsonl"_s} << u"sample.jsonl"_s;
}

void TestOrbiskDecode::golden() {
    QFETCH(QStringList, args);
    QFETCH(QString, golden);
    const Result r = Run(args << Fixture(u"sample.log"_s));
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, ReadAll(Fixture(golden)));
}

void TestOrbiskDecode::standardInputAndOutputFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray log = ReadAll(Fixture(u"sample.log"_s));
    // Standard input, named "-" or not named at all, and a file named twice.
    const Result fromStdin = Run({u"-f"_s, u"csv"_s, u"-o"_s, u"out.csv"_s}, dir.path(), log);
    QCOMPARE(fromStdin.status, 0);
    QCOMPARE(fromStdin.out, QByteArray());
    QCOMPARE(ReadAll(dir.filePath(u"out.csv"_s)), ReadAll(Fixture(u"sample.csv"_s)));

    const QByteArray csv = ReadAll(Fixture(u"sample.csv"_s));
    const QByteArray rows = csv.mid(csv.indexOf('\n') + 1);
    const Result twice = Run({u"-f"_s, u"csv"_s, u"-"_s, Fixture(u"sample.log"_s)}, QString(), log);
    QCOMPARE(twice.status, 0);
    QCOMPARE(twice.out, csv + rows);
    // The report's separator defaults to the locale's.
    QCOMPARE(Run({Fixture(u"sample.log"_s)}).out, ReadAll(Fixture(u"sample.tlm"_s)));
    // A byte-order mark at the start is no part of the first line.
    const Result bom = Run({u"-f"_s, u"csv"_s}, QString(), "\xEF\xBB\xBF" + kGoodLine);
    QCOMPARE(bom.status, 0);
    QCOMPARE(bom.out.count("2026-12-13T07:36:02Z,123456"), 1);
}

// A line that is not a beacon is reported as FILE:LINE: reason and skipped;
// the rest is decoded and the exit status is 1.
void TestOrbiskDecode::malformedLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("group too long")
        << "123456 A52500801"_ba
        << R"(bad.log:2: group UT3 "A52500801" has 9 characters, at most 8)"_ba;
    QTest::newRow("six groups")
        << "1 2 3 4 5 6"_ba
        << R"(bad.log:2: 6 groups, at most 5 (UT2 to UT6); the first extra one is "6")"_ba;
    QTest::newRow("impossible time")
        << "2026-02-30T00:00Z 1"_ba
        << R"(bad.log:2: impossible time "2026-02-30T00:00Z": 2026-02 has no day 30)"_ba;
    QTest::newRow("malformed time")
        << "2026-12-13T7:00Z 1"_ba
        << "bad.log:2: malformed time \"2026-12-13T7:00Z\": a time is written 2026-12-13T07:36:02Z "
           "or "
           "2026-12-13 07:36:02 (seconds and their fraction optional)"_ba;
    QTest::newRow("not UTF-8") << "12\xfe 1"_ba
                               << "bad.log:2: group UT2 is not valid UTF-8 text"_ba;
    QTest::newRow("a line of 100000 bytes")
        << QByteArray(100000, 'A')
        << "bad.log:2: the line is longer than 65536 bytes; no beacon is"_ba;
}

void TestOrbiskDecode::malformedLines() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(WriteFile(dir.filePath(u"bad.log"_s), kGoodLine + line + "\n" + kGoodLine));
    const Result r = Run({u"-f"_s, u"csv"_s, u"bad.log"_s}, dir.path());
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err, message + "\n");
    QCOMPARE(r.out.count('\n'), 3); // the header and both good beacons
}

// Exit status 2, a message naming the file or option, and nothing half done.
void TestOrbiskDecode::failures_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("missing file")
        << QStringList{u"no-such.log"_s}
        << "orbisk-decode: cannot read no-such.log: No such file or directory"_ba;
    QTest::newRow("a directory") << QStringList{u"."_s}
                                 << "orbisk-decode: cannot read .: Is a directory"_ba;
    QTest::newRow("output folder missing") << QStringList{u"-o"_s, u"no/such/out.csv"_s}
                                           << "orbisk-decode: cannot write no/such/out.csv"_ba;
    QTest::newRow("unknown format")
        << QStringList{u"-f"_s, u"xml"_s}
        << "orbisk-decode: unknown format 'xml' (choose report, csv, jsonl, log or text)"_ba;
    QTest::newRow("unknown option")
        << QStringList{u"--colour"_s} << "orbisk-decode: Unknown option 'colour'."_ba;
    QTest::newRow("empty separator")
        << QStringList{u"--decimal-separator="_s}
        << "orbisk-decode: the decimal separator must be 1 to 16 bytes of printable text"_ba;
}

void TestOrbiskDecode::failures() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Result r = Run(args, dir.path(), kGoodLine);
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.startsWith(message), r.err.constData());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

void TestOrbiskDecode::failedRunKeepsOutputFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(WriteFile(dir.filePath(u"good.log"_s), kGoodLine));
    QVERIFY(WriteFile(dir.filePath(u"out.csv"_s), "previous\n"));
    // The first input is decoded, the second cannot be read.
    const Result r =
        Run({u"-f"_s, u"csv"_s, u"-o"_s, u"out.csv"_s, u"good.log"_s, u"gone.log"_s}, dir.path());
    QCOMPARE(r.status, 2);
    QCOMPARE(ReadAll(dir.filePath(u"out.csv"_s)), "previous\n"_ba);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{u"good.log"_s, u"out.csv"_s}));
}

// A named pipe or device (a FIFO here; /dev/null alike) is written to, not
// replaced by a file of that name.
void TestOrbiskDecode::outputToPipeIsNotReplaced() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray fifo = QFile::encodeName(dir.filePath(u"pipe"_s));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QString::fromUtf8(ORBISK_DECODE), {u"-f"_s, u"csv"_s, u"-o"_s, u"pipe"_s});
    p.write(kGoodLine);
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QByteArray got(1 << 16, '\0');
    const ssize_t n = ::read(reader, got.data(), static_cast<std::size_t>(got.size()));
    ::close(reader);
    struct stat st {};
    QCOMPARE(::stat(fifo.constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    QVERIFY(n > 0);
    QVERIFY(got.left(n).contains("2026-12-13T07:36:02Z,123456,A5250080"));
}

void TestOrbiskDecode::helpAndVersion() {
    const Result help = Run({u"--help"_s});
    QCOMPARE(help.status, 0);
    for (const char* word : {"--format", "--output", "--decimal-separator", "FILE"})
        QVERIFY2(help.out.contains(word), word);
    const Result version = Run({u"--version"_s});
    QCOMPARE(version.status, 0);
    QCOMPARE(version.out, "orbisk-decode 0.1\n"_ba);
}

// The columns are an interface: the README and the man page list them as the
// CSV header has them.
void TestOrbiskDecode::documentedColumns_data() {
    QTest::addColumn<QString>("document");
    QTest::newRow("README") << u"README.md"_s;
    QTest::newRow("man page") << u"data/man/orbisk-decode.1"_s;
}

void TestOrbiskDecode::documentedColumns() {
    QFETCH(QString, document);
    const QByteArray csv = Run({u"-f"_s, u"csv"_s}).out;
    const QByteArray header = csv.left(csv.indexOf("\r\n"));
    QVERIFY(header.startsWith("time_utc,"));
    QString text =
        QString::fromUtf8(ReadAll(QString::fromUtf8(ORBISK_SOURCE_DIR) + u'/' + document));
    // The list runs from "time_utc" to "rssi_ut4_ut6_dbu", in prose or roff.
    text.remove(u'`').remove(u'\\').replace(u'\n', u' ');
    const qsizetype start = text.indexOf(u"time_utc, ut2"_s);
    const qsizetype end = text.indexOf(u"rssi_ut4_ut6_dbu"_s, start);
    QVERIFY2(start >= 0 && end > start, qPrintable(document));
    QString listed = text.mid(start, end + 16 - start);
    listed.replace(QRegularExpression(u"[\\s,]+"_s), u","_s);
    QCOMPARE(listed, QString::fromUtf8(header));
}

QTEST_GUILESS_MAIN(TestOrbiskDecode)
#include "tst_orbisk_decode.moc"
