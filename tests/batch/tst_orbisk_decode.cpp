// SPDX-License-Identifier: GPL-3.0-or-later
// orbisk-decode as a user runs it: files in, bytes out, messages and exit
// statuses.

#include "support/decode_process.h"
#include "support/files.h"
#include "support/recordings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <mutex>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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

// Recordings and logs for the runs that mix them, in `dir`:
//   silence.wav  half a second, 8 kHz mono
//   stereo.wav   half a second, 8 kHz stereo
//   cut.wav      a WAV file cut 0.25 s into its second
//   low.wav      4 kHz, below the rates read
//   fake.wav     a WAV header and then nothing that belongs
//   junk.bin     binary bytes, neither audio nor text
//   good.log     kGoodLine
//   bad.log      a malformed line between two good ones
bool WriteInputs(const QString& dir) {
    const auto path = [&](const char* name) { return dir + u'/' + QString::fromLatin1(name); };
    const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (!WriteRecording(path("silence.wav"), wav, 8000, 1, std::vector<float>(4000)) ||
        !WriteRecording(path("stereo.wav"), wav, 8000, 2, Tones(4000, 8000, 2)) ||
        !WriteRecording(path("cut.wav"), wav, 8000, 1, Tones(8000, 8000, 1)) ||
        !WriteRecording(path("low.wav"), wav, 4000, 1, Tones(400, 4000, 1)))
        return false;
    QByteArray fake = ReadAll(path("silence.wav")).left(12);
    fake += QByteArray(100, '\x7F');
    return WriteFile(path("cut.wav"), ReadAll(path("cut.wav")).left(44 + 2 * 2000)) &&
           WriteFile(path("fake.wav"), fake) &&
           WriteFile(path("junk.bin"), QByteArray("\x01\x02text\x00\x03", 9).repeated(50)) &&
           WriteFile(path("good.log"), kGoodLine) &&
           WriteFile(path("bad.log"), kGoodLine + "1 2 3 4 5 6\n" + kGoodLine);
}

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
    void formulaCellsFromALog();
    void documentedColumns_data();
    void documentedColumns();
    void logReadsBack_data();
    void logReadsBack();
    void recordingsAmongLogs_data();
    void recordingsAmongLogs();
    void jobsGiveTheSameOutput_data();
    void jobsGiveTheSameOutput();
    void progressOnlyOnATerminal_data();
    void progressOnlyOnATerminal();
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
    QTest::newRow("log") << QStringList{u"-f"_s, u"log"_s} << u"sample-out.log"_s;
    QTest::newRow("text") << QStringList{u"-f"_s, u"text"_s} << u"sample.txt"_s;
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

// A log from anyone: CSV writes a group that a spreadsheet would run with an
// apostrophe before it, JSON as copied (tst_formats has every case).
void TestOrbiskDecode::formulaCellsFromALog() {
    const QByteArray line = "=1+2 -A525008 @80FF6 +1,3 \r\"8888888\n";
    const Result csv = Run({u"-f"_s, u"csv"_s}, QString(), line);
    QCOMPARE(csv.status, 0);
    QVERIFY2(csv.out.contains("\r\n,'=1+2,'-A525008,'@80FF6,\"'+1,3\",\"'\r\"\"8888888\",,,"),
             csv.out.constData());
    const Result json = Run({u"-f"_s, u"jsonl"_s}, QString(), line);
    QCOMPARE(json.status, 0);
    const QByteArray groups = "\"ut2\":\"=1+2\",\"ut3\":\"-A525008\",\"ut4\":\"@80FF6\","
                              "\"ut5\":\"+1,3\",\"ut6\":\"\\u000d\\\"8888888\",\"obc_ticks\":null,";
    QVERIFY2(json.out.contains(groups), json.out.constData());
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

// What --format log writes reads back to the same beacons, in every format.
void TestOrbiskDecode::logReadsBack_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << u"csv"_s;
    QTest::newRow("jsonl") << u"jsonl"_s;
    QTest::newRow("report") << u"report"_s;
}

void TestOrbiskDecode::logReadsBack() {
    QFETCH(QString, format);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A first group that starts with the bar between time and groups, and a
    // last one that ends in a CR before the CR LF.
    QVERIFY(WriteFile(dir.filePath(u"edge.log"_s), "2026-12-13T07:36:02Z | |23456 A5250080\n"
                                                   "2026-12-13 07:36 | 1\n1 A5\r\r\n"));
    const QStringList logs{Fixture(u"sample.log"_s), dir.filePath(u"edge.log"_s)};
    const Result log = Run(QStringList{u"-f"_s, u"log"_s} + logs);
    QCOMPARE(log.status, 0);
    const QStringList args{u"-f"_s, format, u"--decimal-separator=."_s};
    const Result direct = Run(args + logs);
    const Result again = Run(args, QString(), log.out);
    QCOMPARE(again.err, QByteArray());
    QCOMPARE(again.out, direct.out);
    if (format != u"report"_s) // which shows no groups
        QVERIFY(direct.out.contains("|23456"));
}

// Recordings and logs may be mixed; each input is told by its content.
// Recordings with nothing heard in them add nothing to the output.
void TestOrbiskDecode::recordingsAmongLogs_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input"); // on standard input: a file's name, or bytes
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out"); // "<good>": the CSV of kGoodLine
    QTest::addColumn<QByteArray>("err");
    const QStringList csv{u"-f"_s, u"csv"_s};
    const QStringList log{u"-f"_s, u"log"_s};
    QTest::newRow("a recording and a log") << csv + QStringList{u"silence.wav"_s, u"good.log"_s}
                                           << QByteArray() << 0 << "<good>"_ba << QByteArray();
    QTest::newRow("the log format names each recording")
        << log + QStringList{u"silence.wav"_s, u"good.log"_s, u"stereo.wav"_s} << QByteArray() << 0
        << "# silence.wav\n" + kGoodLine + "# stereo.wav\n"
        << QByteArray();
    QTest::newRow("a recording on standard input")
        << log << "@silence.wav"_ba << 0 << "# <stdin>\n"_ba << QByteArray();
    QTest::newRow("a channel that is there")
        << log + QStringList{u"--channel"_s, u"2"_s, u"stereo.wav"_s} << QByteArray() << 0
        << "# stereo.wav\n"_ba << QByteArray();
    QTest::newRow("a recording cut short")
        << csv + QStringList{u"cut.wav"_s, u"good.log"_s} << QByteArray() << 1 << "<good>"_ba
        << "cut.wav: cut short after 0.25 s: its header gives a longer recording\n"_ba;
    QTest::newRow("neither audio nor text")
        << csv + QStringList{u"good.log"_s, u"junk.bin"_s} << QByteArray() << 2 << QByteArray()
        << "orbisk-decode: cannot read junk.bin: neither audio nor text\n"_ba;
    QTest::newRow("neither, on standard input")
        << csv << "@junk.bin"_ba << 2 << QByteArray()
        << "orbisk-decode: cannot read <stdin>: neither audio nor text\n"_ba;
    QTest::newRow("starts like audio but is not")
        << csv + QStringList{u"fake.wav"_s} << QByteArray() << 2 << QByteArray()
        << "orbisk-decode: cannot read fake.wav as audio: Error in WAV file. No 'data' chunk "
           "marker\n"_ba;
    QTest::newRow("a channel that is not there")
        << csv + QStringList{u"--channel"_s, u"3"_s, u"good.log"_s, u"stereo.wav"_s} << QByteArray()
        << 2 << QByteArray()
        << "orbisk-decode: cannot read stereo.wav: no channel 3: the recording has 2 channels\n"_ba;
    QTest::newRow("a sample rate below the range")
        << csv + QStringList{u"low.wav"_s} << QByteArray() << 2 << QByteArray()
        << "orbisk-decode: cannot read low.wav as audio: its sample rate is 4000 Hz; recordings "
           "of 8000 to 192000 Hz are read\n"_ba;
    QTest::newRow("a --start that is no time")
        << csv + QStringList{u"--start"_s, u"2026-12-13T25:00Z"_s, u"silence.wav"_s} << QByteArray()
        << 2 << QByteArray()
        << "orbisk-decode: bad --start: impossible time \"2026-12-13T25:00Z\": there is no hour "
           "25\nTry 'orbisk-decode --help' for more information.\n"_ba;
    QTest::newRow("a --channel that is no number")
        << csv + QStringList{u"--channel"_s, u"left"_s, u"stereo.wav"_s} << QByteArray() << 2
        << QByteArray()
        << "orbisk-decode: bad channel 'left' (a number from 1)\nTry 'orbisk-decode --help' for "
           "more information.\n"_ba;
    QTest::newRow("no jobs")
        << csv + QStringList{u"--jobs"_s, u"0"_s, u"good.log"_s} << QByteArray() << 2
        << QByteArray()
        << "orbisk-decode: bad number of jobs '0' (1 to 1024)\nTry 'orbisk-decode --help' for more "
           "information.\n"_ba;
}

void TestOrbiskDecode::recordingsAmongLogs() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(WriteInputs(dir.path()));
    if (input.startsWith('@'))
        input = ReadAll(dir.filePath(QString::fromLatin1(input.mid(1))));
    if (out == "<good>")
        out = Run({u"-f"_s, u"csv"_s}, QString(), kGoodLine).out;
    const Result r = Run(args, dir.path(), input);
    QCOMPARE(r.err, err);
    QCOMPARE(r.status, status);
    QCOMPARE(r.out, out);
}

// Inputs decoded at once come out as one at a time would write them: the
// first, long input finishes last.
void TestOrbiskDecode::jobsGiveTheSameOutput_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("missing"); // a missing input among them
    for (const char* format : {"report", "csv", "jsonl", "log", "text"})
        QTest::newRow(format) << QString::fromLatin1(format) << false;
    QTest::newRow("csv, a missing input") << u"csv"_s << true;
}

void TestOrbiskDecode::jobsGiveTheSameOutput() {
    QFETCH(QString, format);
    QFETCH(bool, missing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(WriteInputs(dir.path()));
    QByteArray longLog;
    for (int i = 0; i < 10000; ++i)
        longLog += i % 1000 == 7 ? "12345678 1\n"_ba : kGoodLine;
    QVERIFY(WriteFile(dir.filePath(u"long.log"_s), longLog));
    QStringList inputs{u"long.log"_s, u"bad.log"_s, u"silence.wav"_s, u"cut.wav"_s,
                       u"good.log"_s, u"-"_s,       u"bad.log"_s,     u"stereo.wav"_s};
    if (missing)
        inputs.insert(4, u"missing.log"_s);
    const QStringList args = QStringList{u"-f"_s, format, u"--decimal-separator=."_s} + inputs;
    const Result one = Run(QStringList{u"--jobs=1"_s} + args, dir.path(), kGoodLine);
    const Result four = Run(QStringList{u"--jobs=4"_s} + args, dir.path(), kGoodLine);
    QCOMPARE(one.status, missing ? 2 : 1);
    QVERIFY(one.err.startsWith("long.log:8: "));
    QVERIFY(one.err.contains("cut.wav: cut short"));
    QCOMPARE(four.status, one.status);
    QCOMPARE(four.err, one.err);
    QCOMPARE(four.out, one.out);
}

// Progress shows on a terminal once a run takes more than a moment, and is
// cleared at the end; in a pipe nothing shows. The recording, of two and a
// half minutes, comes in over a second and a half.
void TestOrbiskDecode::progressOnlyOnATerminal_data() {
    QTest::addColumn<bool>("terminal");
    QTest::newRow("terminal") << true;
    QTest::newRow("pipe") << false;
}

void TestOrbiskDecode::progressOnlyOnATerminal() {
    QFETCH(bool, terminal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(WriteRecording(dir.filePath(u"pass.wav"_s), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                           std::vector<float>(150 * 8000)));
    const QByteArray wav = ReadAll(dir.filePath(u"pass.wav"_s));
    int input[2];
    int errors[2];
    QCOMPARE(::pipe(input), 0);
    QCOMPARE(::pipe(errors), 0);
    int terminalSide = -1;
    const pid_t pid = terminal ? ::forkpty(&terminalSide, nullptr, nullptr, nullptr) : ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        ::dup2(input[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        if (!terminal)
            ::dup2(errors[1], STDERR_FILENO);
        ::close(input[1]);
        ::close(errors[0]);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::execl(ORBISK_DECODE, "orbisk-decode", "-f", "csv", "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(errors[1]);
    const int from = terminal ? terminalSide : errors[0];
    QByteArray err;
    std::mutex mutex;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(from, buffer, sizeof buffer)) > 0;) {
            const std::lock_guard lock(mutex);
            err.append(buffer, n);
        }
    });
    const auto shown = [&] {
        const std::lock_guard lock(mutex);
        return err.contains("inputs done");
    };
    // Half the recording, then a pause: on a terminal until the progress
    // shows (ten seconds at most), in a pipe a second and a half.
    const auto half = static_cast<std::size_t>(wav.size() / 2);
    const auto rest = static_cast<std::size_t>(wav.size()) - half;
    bool written = ::write(input[1], wav.constData(), half) == static_cast<ssize_t>(half);
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + (terminal ? std::chrono::milliseconds(10000)
                                                : std::chrono::milliseconds(1600));
    while (Clock::now() < until && !(terminal && shown()))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    written =
        written && ::write(input[1], wav.constData() + half, rest) == static_cast<ssize_t>(rest);
    ::close(input[1]);
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, 0);
    if (terminal)
        ::close(errors[0]); // the terminal's side ends when the program does
    reader.join();
    ::close(from);
    QVERIFY(written);
    QCOMPARE(ended, pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    if (terminal) {
        const QRegularExpression line(u"^\r\033\\[Korbisk-decode: 0 of 1 inputs done, "
                                      "[0-9]+\\.[0-9]{2} h of audio, [0-9]+x real time"_s);
        QVERIFY2(QString::fromUtf8(err).contains(line), err.constData());
        QVERIFY2(err.endsWith("\r\033[K") && !err.contains('\n'), err.constData());
    } else {
        QCOMPARE(err, QByteArray());
    }
}

QTEST_GUILESS_MAIN(TestOrbiskDecode)
#include "tst_orbisk_decode.moc"
