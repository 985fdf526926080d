// SPDX-License-Identifier: GPL-3.0-or-later
// orbisk-decode copying beacons from the committed recordings, each against
// the truth written beside it when it was made (tools/make-audio-fixtures):
// the beacons of clean and disturbed passes, every audio format, partial
// beacons, recordings with no beacon, and the ways of getting a start time.

#include "support/decode_process.h"
#include "support/files.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orbisk::testing;
using namespace Qt::StringLiterals;

namespace {

QString Recording(const QString& name) {
    return QString::fromUtf8(ORBISK_AUDIO_FIXTURES) + u'/' + name;
}

DecodeResult Run(const QStringList& args) {
    return RunDecoder(QString::fromUtf8(ORBISK_DECODE), args);
}

// The lines of `text` that are not comments.
QStringList Beacons(const QByteArray& text) {
    QStringList out;
    for (const QString& line : QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(u'#'))
            out << line;
    return out;
}

struct Truth {
    QStringList logs;     // "UT2 UT3 UT4 UT5 UT6" of each beacon, '.' where not heard
    QList<double> starts; // seconds from the first sample to where each UT2 began
};

Truth ReadTruth(const QString& recording) {
    Truth truth;
    double start = 0;
    for (const QString& line : QString::fromUtf8(ReadAll(recording + u".truth"_s)).split(u'\n')) {
        if (line.startsWith(u"beacon "_s))
            start = line.section(u' ', 2, 2).toDouble();
        if (line.startsWith(u"log "_s) || line == u"log"_s) {
            const QString groups = line.mid(4);
            // A beacon wholly outside what could be heard is not expected.
            if (groups.contains(QRegularExpression(u"[0-9A-F]"_s))) {
                truth.logs << groups;
                truth.starts << start;
            }
        }
    }
    return truth;
}

// The digits of `got` that are not '.' but differ from `sent`.
int WrongDigits(const QString& got, const QString& sent) {
    int wrong = 0;
    for (qsizetype i = 0; i < got.size(); ++i)
        if (got[i] != u'.' && got[i] != u' ' && (i >= sent.size() || got[i] != sent[i]))
            ++wrong;
    return wrong;
}

} // namespace

class TestRecordings : public QObject {
    Q_OBJECT

private slots:
    // Every beacon copied exactly as sent (the digits that could be heard).
    void copiesBeacons_data() {
        QTest::addColumn<QString>("recording");
        for (const char* name : {"clean-10wpm.flac",
                                 "clean-30wpm.flac",
                                 "doppler-curve.flac",
                                 "doppler-stepped.flac",
                                 "rayleigh.flac",
                                 "carrier.flac",
                                 "harmonics.flac",
                                 "dropouts.flac",
                                 "word-gaps.flac",
                                 "pass-band.flac",
                                 "stereo-right.wav",
                                 "fade-in.flac",
                                 "partial-start.flac",
                                 "partial-end.flac",
                                 "ebook2cw-beacon.flac",
                                 "format-wav-u8.wav",
                                 "format-wav-16.wav",
                                 "format-wav-24-bwf.wav",
                                 "format-wav-32.wav",
                                 "format-wav-float.wav",
                                 "satnogs_1234567_2026-12-13T07-36-02.ogg",
                                 "format-opus.opus",
                                 "format-mp3.mp3"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void copiesBeacons() {
        QFETCH(QString, recording);
        const Truth truth = ReadTruth(Recording(recording));
        // Without a start time, beacons carry none: the lines are the groups.
        const DecodeResult r = Run({u"--format"_s, u"log"_s, u"--start"_s,
                                    u"2026-12-13T07:00:00Z"_s, Recording(recording)});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QByteArray());
        QStringList groups;
        for (const QString& line : Beacons(r.out))
            groups << line.section(u' ', 1);
        QCOMPARE(groups, truth.logs);
    }

    // Wherever the decoder is not sure it says so: no digit it gives as
    // known is wrong, in any recording, the ones it cannot copy yet too.
    void neverWrong() {
        const QStringList names =
            QDir(QString::fromUtf8(ORBISK_AUDIO_FIXTURES))
                .entryList({u"*.flac"_s, u"*.wav"_s, u"*.ogg"_s, u"*.opus"_s, u"*.mp3"_s},
                           QDir::Files);
        QVERIFY(names.size() > 20);
        for (const QString& name : names) {
            const Truth truth = ReadTruth(Recording(name));
            const DecodeResult r = Run({u"--format"_s, u"log"_s, Recording(name)});
            QCOMPARE(r.status, 0);
            for (QString line : Beacons(r.out)) {
                if (line.section(u' ', 0, 0).contains(u':'))
                    line = line.section(u' ', 1); // its time
                // Each beacon against the sent one it shares most digits with.
                int fewest = 1000;
                for (const QString& sent : truth.logs)
                    fewest = std::min(fewest, WrongDigits(line, sent));
                QVERIFY2(fewest == 0, qPrintable(name + u": "_s + line));
            }
        }
    }

    // Noise, speech and a CW station other than the beacon give no beacon.
    void noBeacon_data() {
        QTest::addColumn<QString>("recording");
        QTest::addColumn<bool>("text");
        QTest::newRow("noise") << u"noise.flac"_s << false;
        QTest::newRow("speech") << u"speech.flac"_s << false;
        QTest::newRow("another CW station") << u"interferer-alone.flac"_s << true;
    }
    void noBeacon() {
        QFETCH(QString, recording);
        QFETCH(bool, text);
        const DecodeResult log = Run({u"--format"_s, u"log"_s, Recording(recording)});
        QCOMPARE(log.status, 0);
        QCOMPARE(Beacons(log.out), QStringList());
        // The text format shows what was keyed, and nothing for the rest.
        const DecodeResult shown = Run({u"--format"_s, u"text"_s, Recording(recording)});
        QCOMPARE(shown.status, 0);
        QCOMPARE(!shown.out.isEmpty(), text);
    }

    // The reception time of a beacon: the recording's start plus where UT2
    // began, the start from --start, the file name, the Broadcast WAV
    // header, or none (then the offset is given in a comment).
    void startTimes_data() {
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("start"); // empty: none
        QTest::newRow("--start") << u"format-wav-16.wav"_s
                                 << QStringList{u"--start"_s, u"2026-12-14 21:05:00+01:00"_s}
                                 << u"2026-12-14T20:05:00"_s;
        QTest::newRow("SatNOGS file name") << u"satnogs_1234567_2026-12-13T07-36-02.ogg"_s
                                           << QStringList() << u"2026-12-13T07:36:02"_s;
        QTest::newRow("Broadcast WAV")
            << u"format-wav-24-bwf.wav"_s << QStringList() << u"2026-12-13T07:36:02"_s;
        QTest::newRow("--start before the file name")
            << u"satnogs_1234567_2026-12-13T07-36-02.ogg"_s
            << QStringList{u"--start"_s, u"2026-12-13T08:00:00Z"_s} << u"2026-12-13T08:00:00"_s;
        QTest::newRow("none") << u"format-wav-16.wav"_s << QStringList() << QString();
    }
    void startTimes() {
        QFETCH(QString, recording);
        QFETCH(QStringList, options);
        QFETCH(QString, start);
        const Truth truth = ReadTruth(Recording(recording));
        QCOMPARE(truth.starts.size(), 1);
        const DecodeResult r =
            Run(QStringList{u"--format"_s, u"log"_s} + options + QStringList{Recording(recording)});
        QCOMPARE(r.status, 0);
        const QStringList beacons = Beacons(r.out);
        QCOMPARE(beacons.size(), 1);
        const QString text = QString::fromUtf8(r.out);
        if (start.isEmpty()) {
            // No time on the line; the offset into the recording before it.
            QCOMPARE(beacons[0], truth.logs[0]);
            const auto offset = QRegularExpression(u"# \\+([0-9.]+) s:"_s).match(text);
            QVERIFY2(offset.hasMatch(), qPrintable(text));
            QVERIFY(std::abs(offset.captured(1).toDouble() - truth.starts[0]) < 0.06);
            return;
        }
        const QDateTime at =
            QDateTime::fromString(beacons[0].section(u' ', 0, 0), Qt::ISODateWithMs);
        QVERIFY2(at.isValid(), qPrintable(beacons[0]));
        const QDateTime begun = QDateTime::fromString(start + u"Z"_s, Qt::ISODate);
        const double late = begun.msecsTo(at) / 1000.0 - truth.starts[0];
        QVERIFY2(std::abs(late) <= 0.1, qPrintable(beacons[0]));
    }

    // A beacon copied from the air and the same groups typed into a log
    // come out the same, byte for byte, in the formats that hold beacons;
    // the log format has the same beacon lines (a recording's adds comments
    // on how it was heard).
    void audioAsTyped() {
        const QString recording = Recording(u"satnogs_1234567_2026-12-13T07-36-02.ogg"_s);
        const DecodeResult heard = Run({u"--format"_s, u"log"_s, recording});
        QCOMPARE(heard.status, 0);
        const QStringList beacons = Beacons(heard.out);
        QCOMPARE(beacons.size(), 1);
        QTemporaryDir dir;
        const QString typed = dir.filePath(u"typed.log"_s);
        QVERIFY(WriteFile(typed, beacons[0].toUtf8() + "\n"));
        for (const char* format : {"report", "csv", "jsonl"}) {
            const QStringList args{u"--format"_s, QString::fromLatin1(format),
                                   u"--decimal-separator"_s, u","_s};
            const DecodeResult fromAir = Run(args + QStringList{recording});
            const DecodeResult fromLog = Run(args + QStringList{typed});
            QCOMPARE(fromAir.status, 0);
            QCOMPARE(fromLog.status, 0);
            QVERIFY(!fromAir.out.isEmpty());
            QCOMPARE(fromAir.out, fromLog.out);
        }
        const DecodeResult logAgain = Run({u"--format"_s, u"log"_s, typed});
        QCOMPARE(Beacons(logAgain.out), beacons);
    }
};

QTEST_GUILESS_MAIN(TestRecordings)
#include "tst_recordings.moc"
