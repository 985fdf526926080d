// SPDX-License-Identifier: GPL-3.0-or-later
// orbisk-decode --plot as a user runs it, without a display: the pictures
// (well-formed SVG with every legend name and no point for an unknown value,
// PNG of the asked size, one golden PNG), the messages and exit statuses.

#include "support/decode_process.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace orbisk::testing;
using namespace Qt::StringLiterals;

namespace {

using Result = DecodeResult;

// Runs orbisk-decode in `dir`, with no display of any kind.
Result Run(const QStringList& args, const QString& dir) {
    return RunDecoder(QString::fromUtf8(ORBISK_DECODE), args, dir);
}

QString Fixture(const QString& name) {
    return QString::fromUtf8(ORBISK_PLOT_FIXTURES) + u'/' + name;
}

// What an SVG picture holds: its texts, and the data markers (circles in a
// group drawn without an outline: the legend's markers have one) by group,
// which is one line run.
struct SvgContent {
    QString error;
    QStringList texts;
    QList<int> markersPerRun;
};

SvgContent ReadSvg(const QByteArray& svg) {
    SvgContent content;
    QXmlStreamReader xml(svg);
    QList<bool> dataGroup; // per open <g>: its circles are data markers
    QList<int> counts;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"g"_s) {
            dataGroup.append(xml.attributes().value(u"stroke"_s) == u"none"_s);
            counts.append(0);
        } else if (xml.isEndElement() && xml.name() == u"g"_s && !dataGroup.isEmpty()) {
            if (dataGroup.takeLast() && counts.last() > 0)
                content.markersPerRun.append(counts.last());
            counts.removeLast();
        } else if (xml.isStartElement() &&
                   (xml.name() == u"circle"_s || xml.name() == u"ellipse"_s) &&
                   !dataGroup.isEmpty() && dataGroup.last()) {
            ++counts.last();
        } else if (xml.isStartElement() && xml.name() == u"text"_s) {
            content.texts.append(xml.readElementText());
        }
    }
    if (xml.hasError())
        content.error = xml.errorString();
    return content;
}

// Every caption the default plot shows in its legends.
const QStringList kCaptions = {
    u"RSSI (UT1-->UT2)"_s, u"Volt Battery"_s,     u"Volt Solar Array"_s, u"Temp Battery"_s,
    u"Solar Curr +X"_s,    u"Solar Curr -X"_s,    u"Solar Curr +Y"_s,    u"Solar Curr -Y"_s,
    u"Solar Curr +Z"_s,    u"Solar Curr -Z"_s,    u"Panel Temp +X"_s,    u"Panel Temp -X"_s,
    u"Panel Temp +Y"_s,    u"Panel Temp -Y"_s,    u"Panel Temp +Z"_s,    u"Panel Temp -Z"_s,
    u"Temp FM TX"_s,       u"Temp 2nd Battery"_s, u"RSSI (UT4-->UT6)"_s};

} // namespace

class TestPlotOutput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void svgHoldsEveryLegendName();
    void unknownValueIsNoPoint();
    void pngHasTheAskedSize_data();
    void pngHasTheAskedSize();
    void goldenPng();
    void withOtherOutputs();
    void beaconNumberAxis();
    void usageErrors_data();
    void usageErrors();
    void unwritablePicture();

private:
    QTemporaryDir dir_;
};

void TestPlotOutput::initTestCase() {
    QVERIFY(dir_.isValid());
}

void TestPlotOutput::svgHoldsEveryLegendName() {
    const Result r = Run({u"--plot"_s, u"small.svg"_s, Fixture(u"small.log"_s)}, dir_.path());
    // The line of five groups and a sixth is reported and skipped; the beacon
    // without a time is left out, and said so.
    QCOMPARE(r.status, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains("small.log:9: 6 groups"), r.err.constData());
    QVERIFY2(r.err.contains("small.svg: 1 beacon without a reception time is not shown\n"),
             r.err.constData());
    QCOMPARE(r.err.count('\n'), 2);

    const SvgContent svg = ReadSvg(ReadAll(dir_.filePath(u"small.svg"_s)));
    QVERIFY2(svg.error.isEmpty(), qPrintable(svg.error));
    for (const QString& caption : kCaptions)
        QVERIFY2(svg.texts.contains(caption), qPrintable(caption));
    QVERIFY(svg.texts.contains(
        u"VE-DE telemetry: 4 beacons, 2026-12-13 07:00 to 2026-12-13 07:04 UTC"_s));
    QVERIFY(svg.texts.contains(u"1 beacon without a reception time is not shown"_s));
    QVERIFY(svg.texts.contains(u"Reception time (UTC)"_s));
}

// The battery voltage alone: known at 07:00, 07:01, 07:04, unknown at 07:02.
// Drawn, it is two runs with two and one markers; an unknown value drawn
// as a point (at 0 or at its guessed digits) would add a marker or join the
// runs.
void TestPlotOutput::unknownValueIsNoPoint() {
    const Result r = Run({u"--plot"_s, u"gap.svg"_s, u"--plot-values"_s, u"volt_battery_v"_s,
                          Fixture(u"small.log"_s)},
                         dir_.path());
    QCOMPARE(r.status, 1);
    const SvgContent svg = ReadSvg(ReadAll(dir_.filePath(u"gap.svg"_s)));
    QVERIFY2(svg.error.isEmpty(), qPrintable(svg.error));
    QCOMPARE(svg.markersPerRun, (QList<int>{2, 1}));
    QVERIFY(svg.texts.contains(u"Volt Battery"_s));
    QVERIFY(!svg.texts.contains(u"Volt Solar Array"_s));
}

void TestPlotOutput::pngHasTheAskedSize_data() {
    QTest::addColumn<QStringList>("sizeArgs");
    QTest::addColumn<QSize>("size");
    QTest::newRow("default") << QStringList() << QSize(1200, 900);
    QTest::newRow("asked") << QStringList{u"--plot-size"_s, u"800x333"_s} << QSize(800, 333);
}

void TestPlotOutput::pngHasTheAskedSize() {
    QFETCH(QStringList, sizeArgs);
    QFETCH(QSize, size);
    const QString name = u"size-%1.png"_s.arg(QLatin1String(QTest::currentDataTag()));
    const Result r =
        Run(QStringList{u"--plot"_s, name} + sizeArgs + QStringList{Fixture(u"small.log"_s)},
            dir_.path());
    QCOMPARE(r.status, 1);
    QImage image;
    QVERIFY(image.load(dir_.filePath(name), "PNG"));
    QCOMPARE(image.size(), size);
    // Not blank: a good share of pixels is not the background, and the
    // colours of several lines show.
    image = image.convertToFormat(QImage::Format_RGB32);
    qsizetype drawn = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (c != qRgb(255, 255, 255))
                ++drawn;
            colours.insert(c);
        }
    }
    QVERIFY2(drawn > image.width() * image.height() / 50, qPrintable(QString::number(drawn)));
    for (const QRgb line : {qRgb(0x1f, 0x77, 0xb4), qRgb(0xe8, 0x71, 0x0a), qRgb(0x2c, 0xa0, 0x2c)})
        QVERIFY(colours.contains(line));
}

// One picture against one made and looked at before: the same fonts
// (Liberation Sans) and size on the offscreen platform draw the same
// pixels, give or take antialiasing.
void TestPlotOutput::goldenPng() {
    const Result r =
        Run({u"--plot"_s, u"golden.png"_s, u"--plot-size"_s, u"600x450"_s, u"--plot-title"_s,
             u"Small log"_s, u"--plot-values"_s,
             u"volt_battery_v,solar_curr_plus_x_ma,solar_curr_minus_x_ma,panel_temp_plus_x_c,"
             u"rssi_ut4_ut6_dbu"_s,
             Fixture(u"small.log"_s)},
            dir_.path());
    QCOMPARE(r.status, 1);
    QImage made;
    QImage golden;
    QVERIFY(made.load(dir_.filePath(u"golden.png"_s), "PNG"));
    QVERIFY(golden.load(Fixture(u"golden.png"_s), "PNG"));
    made = made.convertToFormat(QImage::Format_RGB32);
    golden = golden.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(made.size(), golden.size());
    qsizetype off = 0;
    for (int y = 0; y < made.height(); ++y) {
        for (int x = 0; x < made.width(); ++x) {
            const QRgb a = made.pixel(x, y);
            const QRgb b = golden.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            if (d > 24)
                ++off;
        }
    }
    if (off > made.width() * made.height() / 500)
        made.save(QDir::current().filePath(u"golden-made.png"_s), "PNG");
    QVERIFY2(off <= made.width() * made.height() / 500,
             qPrintable(u"%1 pixels differ; the picture made is golden-made.png"_s.arg(off)));
}

// --plot with --format and -o: both in one run, the CSV as without --plot.
void TestPlotOutput::withOtherOutputs() {
    const QString log = Fixture(u"small.log"_s);
    const Result plain = Run({u"--format"_s, u"csv"_s, log}, dir_.path());
    const Result both =
        Run({u"--plot"_s, u"both.png"_s, u"--format"_s, u"csv"_s, log}, dir_.path());
    QCOMPARE(both.status, 1);
    QVERIFY(!plain.out.isEmpty());
    QCOMPARE(both.out, plain.out);
    QVERIFY(QFile::exists(dir_.filePath(u"both.png"_s)));

    const Result file = Run({u"--plot"_s, u"file.svg"_s, u"-o"_s, u"out.tlm"_s, log}, dir_.path());
    QCOMPARE(file.status, 1);
    QVERIFY(file.out.isEmpty());
    QCOMPARE(ReadAll(dir_.filePath(u"out.tlm"_s)), Run({log}, dir_.path()).out);
    QVERIFY(QFile::exists(dir_.filePath(u"file.svg"_s)));
}

// Without any reception time the x axis is the beacon number, and says so;
// a good log leaves standard error empty.
void TestPlotOutput::beaconNumberAxis() {
    QVERIFY(WriteFile(dir_.filePath(u"untimed.log"_s),
                      "37B4EE 67880081 647B86 0DF400 689766898B\n"
                      "37B527 67880094 657C87 0FF200 6896678986\n"
                      "37B560 67880065 6.7B86 0FF000 6896668A75\n"));
    const Result r = Run({u"--plot"_s, u"untimed.svg"_s, u"untimed.log"_s}, dir_.path());
    QCOMPARE(r.status, 0);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, QByteArray());
    const SvgContent svg = ReadSvg(ReadAll(dir_.filePath(u"untimed.svg"_s)));
    QVERIFY2(svg.error.isEmpty(), qPrintable(svg.error));
    QVERIFY(svg.texts.contains(u"Beacon number (the log has no reception times)"_s));
    QVERIFY(svg.texts.contains(u"VE-DE telemetry: 3 beacons, without reception times"_s));
    for (const QString& tick : {u"1"_s, u"2"_s, u"3"_s})
        QVERIFY2(svg.texts.contains(tick), qPrintable(tick));
}

void TestPlotOutput::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("other ending") << QStringList{u"--plot"_s, u"x.jpg"_s}
                                  << QByteArray("the plot file 'x.jpg' must end in .svg or .png");
    QTest::newRow("no ending") << QStringList{u"--plot"_s, u"plot"_s}
                               << QByteArray("must end in .svg or .png");
    QTest::newRow("size not WxH") << QStringList{u"--plot"_s, u"x.png"_s, u"--plot-size"_s,
                                                 u"1200*900"_s}
                                  << QByteArray("bad plot size '1200*900'");
    QTest::newRow("size too small")
        << QStringList{u"--plot"_s, u"x.png"_s, u"--plot-size"_s, u"20x10"_s}
        << QByteArray("bad plot size '20x10'");
    QTest::newRow("unknown name")
        << QStringList{u"--plot"_s, u"x.png"_s, u"--plot-values"_s, u"volt_battery_v,antenna"_s}
        << QByteArray("unknown plot value 'antenna' (choose from rssi_ut1_ut2_dbu, "
                      "volt_battery_v, volt_solar_array_v, temp_battery_c,");
    QTest::newRow("plot option without --plot")
        << QStringList{u"--plot-title"_s, u"T"_s} << QByteArray("--plot-title needs --plot");
}

void TestPlotOutput::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    const Result r = Run(args + QStringList{Fixture(u"small.log"_s)}, dir_.path());
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains(message), r.err.constData());
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFile::exists(dir_.filePath(u"x.png"_s)));
}

// A picture that cannot be written: exit 2 with the file and the reason,
// before anything else is written; an old picture stays as it was.
void TestPlotOutput::unwritablePicture() {
    const Result r = Run(
        {u"--plot"_s, u"no/such/folder/x.png"_s, u"-o"_s, u"never.csv"_s, Fixture(u"small.log"_s)},
        dir_.path());
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.startsWith("orbisk-decode: cannot write no/such/folder/x.png: "),
             r.err.constData());
    QVERIFY(!QFile::exists(dir_.filePath(u"never.csv"_s)));

    QVERIFY(WriteFile(dir_.filePath(u"old.png"_s), "old picture"));
    const Result unreadable = Run({u"--plot"_s, u"old.png"_s, u"no-such.log"_s}, dir_.path());
    QCOMPARE(unreadable.status, 2);
    QCOMPARE(ReadAll(dir_.filePath(u"old.png"_s)), QByteArray("old picture"));
}

QTEST_GUILESS_MAIN(TestPlotOutput)
#include "tst_plot_output.moc"
