// SPDX-License-Identifier: GPL-3.0-or-later
// What the plot draws, before any drawing: the points and gaps of every
// readout, the x axis, and the beacons left out.

#include "batch/beacon_line.h"
#include "batch/formats.h"
#include "plot/plot_data.h"

#include <QTest>
#include <string>

using namespace orbisk;
using namespace Qt::StringLiterals;

namespace {

// Feeds every beacon line of `log` to a collector of `chosen`.
PlotCollector Collect(const QByteArray& log, const std::vector<int>& chosen) {
    // Lines go to the collector in log order, untimed beacons included; BuildPlotData, called on
    // the result, does the sorting and leaving out that the rows of build_data expect.
    PlotCollector collector(chosen);
    BeaconLine line;
    for (const QByteArray& text : log.split('\n')) {
        const std::string bytes = text.toStdString();
        ParseBeaconLine(bytes, line);
        // Comments and blank lines stop here, as does the empty last piece that split gives after
        // a final LF, so beacon numbers count beacons and not log lines.
        if (line.kind == BeaconLine::Kind::Beacon)
            collector.take(line, ReadBeacon(line));
    }
    return collector;
}

// "V: Volt Battery 0=7.7 60=7.8 | 180=7.9; C: ..." with x counted from the
// first beacon plotted on the time axis.
QString Describe(const PlotData& data) {
    QStringList panels;
    for (const PlotPanel& panel : data.panels) {
        QStringList lines;
        for (const PlotLine& line : panel.lines) {
            QStringList runs;
            for (const QList<QPointF>& run : line.runs) {
                QStringList points;
                for (const QPointF& p : run) {
                    // QString::arg prints a double with six significant digits. Seconds since 1970
                    // would all read 1.79715e+09, so the time of the first beacon is taken off to
                    // keep 60 and 60.5 apart.
                    const double x = data.axis == PlotAxis::Time ? p.x() - data.first : p.x();
                    points.append(u"%1=%2"_s.arg(x).arg(p.y()));
                }
                runs.append(points.join(u' '));
            }
            // The space after the caption is added even when there are no runs, which is why some
            // expected texts end in "Volt Battery ".
            lines.append(line.caption + u' ' + runs.join(u" | "_s));
        }
        panels.append(panel.unit + u": "_s + lines.join(u"; "_s));
    }
    return panels.join(u" / "_s);
}

// A misspelt name gives an empty choice here and no error; the row using it then fails on the
// described text.
std::vector<int> Named(const QString& names) {
    QString unknown;
    return PlotSlotsNamed(names.split(u','), &unknown).value_or(std::vector<int>{});
}

} // namespace

// Qt Test runs each private slot as a test of its own, and build once for every row that
// build_data adds. The tests go through Collect and BuildPlotData, except valueNames, which checks
// the names alone, and thinningKeepsExtremesAndGaps, which makes its points by hand.
class TestPlotData : public QObject {
    Q_OBJECT
private slots:
    void build_data();
    void build();
    void timeAxisSpan();
    void panelsFollowTheUnits();
    void valueNames();
    void thinningKeepsExtremesAndGaps();
};

// UT4 "647B00": Volt Battery 0x64 -> 7.7 V, Volt Solar Array 0x7B -> 9.5 V.
void TestPlotData::build_data() {
    // Names and types here must match the QFETCH lines of build, and each row streams its values
    // in this order.
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("values");
    QTest::addColumn<bool>("timeAxis");
    QTest::addColumn<int>("plotted");
    QTest::addColumn<int>("withoutTime");
    QTest::addColumn<QString>("lines");

    const QByteArray head = "2026-12-13T07:00:00Z 000000 00000000 ";
    QTest::newRow("every value known: one run")
        << QByteArray("2026-12-13T07:00:00Z 000000 00000000 647B00\n"
                      "2026-12-13T07:01:00.5Z 000000 00000000 657B00\n"
                      "2026-12-13T07:02:00Z 000000 00000000 667B00\n")
        << u"volt_battery_v"_s << true << 3 << 0 << u"V: Volt Battery 0=7.7 60.5=7.8 120=7.9"_s;
    // The unknown digit of "6.7B00" spoils only the battery byte. 7B is still whole, so the solar
    // array keeps its point at 60 while the battery line breaks between 0 and 120.
    QTest::newRow("an unknown digit is a gap in its line only")
        << QByteArray("2026-12-13T07:00:00Z 000000 00000000 647B00\n"
                      "2026-12-13T07:01:00Z 000000 00000000 6.7B00\n"
                      "2026-12-13T07:02:00Z 000000 00000000 667B00\n")
        << u"volt_battery_v,volt_solar_array_v"_s << true << 3 << 0
        << u"V: Volt Battery 0=7.7 | 120=7.9; Volt Solar Array 0=9.5 60=9.5 120=9.5"_s;
    // The battery is known at 60, 180 and 300 only, and each point becomes a run of its own. All
    // seven beacons still count as plotted, since that count does not depend on the chosen value
    // being known.
    QTest::newRow("unknown first and last, a field cut short, a group not copied")
        << QByteArray("2026-12-13T07:00:00Z 000000 00000000 _47B00\n"
                      "2026-12-13T07:01:00Z 000000 00000000 647B00\n"
                      "2026-12-13T07:02:00Z 000000 00000000 6\n"
                      "2026-12-13T07:03:00Z 000000 00000000 657B00\n"
                      "2026-12-13T07:04:00Z 000000 00000000\n"
                      "2026-12-13T07:05:00Z 000000 00000000 667B00\n"
                      "2026-12-13T07:06:00Z 000000 00000000 6_7B00\n")
        << u"volt_battery_v"_s << true << 7 << 0 << u"V: Volt Battery 60=7.7 | 180=7.8 | 300=7.9"_s;
    QTest::newRow("every value unknown: a line without points")
        << QByteArray("2026-12-13T07:00:00Z 000000 00000000 ..7B00\n") << u"volt_battery_v"_s
        << true << 1 << 0 << u"V: Volt Battery "_s;
    QTest::newRow("no times at all: the beacon number")
        << QByteArray("# a comment\n000000 00000000 647B00\n000000 00000000 6.7B00\n\n"
                      "000000 00000000 667B00\n")
        << u"volt_battery_v"_s << false << 3 << 0 << u"V: Volt Battery 1=7.7 | 3=7.9"_s;
    // One timed beacon is enough to choose the time axis. The untimed beacon between the two timed
    // ones makes no gap: 0 and 60 stay in one run.
    QTest::newRow("beacons without a time are left out and counted")
        << QByteArray("000000 00000000 607B00\n"
                      "2026-12-13T07:00:00Z 000000 00000000 647B00\n"
                      "000000 00000000 617B00\n"
                      "2026-12-13T07:01:00Z 000000 00000000 657B00\n")
        << u"volt_battery_v"_s << true << 2 << 2 << u"V: Volt Battery 0=7.7 60=7.8"_s;
    // 08:00+01:00 is the same moment as 07:00Z, so two points share x = 0 and keep their log
    // order, 7.7 before 7.8. The first line of the log is a day later and comes last, after a
    // break.
    QTest::newRow("times out of order are put in order")
        << QByteArray("2026-12-14T07:00:00Z 000000 00000000 667B00\n"
                      "2026-12-13T07:00:00Z 000000 00000000 647B00\n"
                      "2026-12-13 08:00:00+01:00 000000 00000000 657B00\n")
        << u"volt_battery_v"_s << true << 3 << 0 << u"V: Volt Battery 0=7.7 0=7.8 | 86400=7.9"_s;
    // The pauses are 1800 and 1801 seconds: the first is still joined and the second is broken,
    // which pins the limit to the second.
    QTest::newRow("passes apart: no line through the pause between them")
        << QByteArray("2026-12-13T07:00:00Z 000000 00000000 647B00\n"
                      "2026-12-13T07:30:00Z 000000 00000000 657B00\n"
                      "2026-12-13T08:00:01Z 000000 00000000 667B00\n")
        << u"volt_battery_v"_s << true << 3 << 0 << u"V: Volt Battery 0=7.7 1800=7.8 | 3601=7.9"_s;
    QTest::newRow("no beacons") << QByteArray("# nothing\n") << u"volt_battery_v"_s << false << 0
                                << 0 << u"V: Volt Battery "_s;
    // Values of one unit share a panel, as the two temperatures do; " / " parts the panels in the
    // expected text.
    QTest::newRow("solar currents, temperatures and signals in their units")
        << head + "000000 012345 1234567890\n"
        << u"solar_curr_minus_x_ma,panel_temp_plus_y_c,temp_2nd_battery_c,rssi_ut4_ut6_dbu"_s
        << true << 1 << 0
        << u"mA: Solar Curr -X 0=22 / C: Panel Temp +Y 0=-44.8; Temp 2nd Battery 0=2.4 / "
           u"dBu: RSSI (UT4-->UT6) 0=11"_s;
}

void TestPlotData::build() {
    QFETCH(QByteArray, log);
    QFETCH(QString, values);
    QFETCH(bool, timeAxis);
    QFETCH(int, plotted);
    QFETCH(int, withoutTime);
    QFETCH(QString, lines);

    const PlotData data = BuildPlotData(Collect(log, Named(values)));
    QCOMPARE(data.axis == PlotAxis::Time, timeAxis);
    QCOMPARE(data.plotted, static_cast<std::size_t>(plotted));
    QCOMPARE(data.withoutTime, static_cast<std::size_t>(withoutTime));
    QCOMPARE(Describe(data), lines);
}

void TestPlotData::timeAxisSpan() {
    // The untimed beacon comes first and the later time before the earlier one, so neither end of
    // the span can be taken from log order.
    const QByteArray log = "000000 00000000 647B00\n"
                           "2026-12-13T07:36:02.25Z 000000 00000000 647B00\n"
                           "2026-12-13T07:30:00Z 000000 00000000 647B00\n";
    const PlotData data = BuildPlotData(Collect(log, Named(u"volt_battery_v"_s)));
    QCOMPARE(data.first, 1797147000.0); // 2026-12-13T07:30:00Z
    // 07:36:02.25 is 362.25 seconds after the first. QCOMPARE allows doubles a relative difference
    // of about 1e-12, some 0.002 seconds here, so a lost quarter second would fail.
    QCOMPARE(data.last, 1797147362.25);
    QCOMPARE(data.panels.at(0).lines.at(0).runs.at(0).at(1).x(), 1797147362.25);
}

void TestPlotData::panelsFollowTheUnits() {
    const QByteArray log = "2026-12-13T07:00:00Z 000000 00000000 647B00 123456 1234567890\n";
    QStringList units;
    QStringList captions;
    // The loop keeps the whole temporary PlotData alive because it binds to a member of it; going
    // through a function that returns a reference would not.
    for (const PlotPanel& panel : BuildPlotData(Collect(log, PlottableSlots())).panels) {
        units.append(panel.unit);
        for (const PlotLine& line : panel.lines)
            captions.append(line.caption);
    }
    QCOMPARE(units, (QStringList{u"V"_s, u"mA"_s, u"C"_s, u"dBu"_s}));
    QCOMPARE(captions.size(), 19);
    QCOMPARE(captions.first(), u"Volt Battery"_s);
    QVERIFY(captions.contains(u"Panel Temp +X"_s));
    QVERIFY(captions.contains(u"RSSI (UT1-->UT2)"_s));

    // A panel without a chosen readout is left out; the order stays.
    units.clear();
    // The names are given in the reverse of the panel order, so the result cannot simply follow
    // the request.
    for (const PlotPanel& panel :
         BuildPlotData(Collect(log, Named(u"rssi_ut1_ut2_dbu,temp_fm_tx_c,volt_battery_v"_s)))
             .panels)
        units.append(panel.unit);
    QCOMPARE(units, (QStringList{u"V"_s, u"C"_s, u"dBu"_s}));
}

void TestPlotData::valueNames() {
    const QStringList names = PlotValueNames();
    QCOMPARE(names.size(), 19);
    // Every name is a CSV column, and the counts and words are not among them.
    for (const QString& name : names) {
        bool isColumn = false;
        // A string_view need not end in a zero byte, so the size is passed along.
        for (const std::string_view column : ColumnNames())
            isColumn = isColumn || name == QLatin1String(column.data(), column.size());
        QVERIFY2(isColumn, qPrintable(name));
    }
    QVERIFY(!names.contains(u"uplink_counter"_s));
    QVERIFY(!names.contains(u"antenna"_s));

    QString unknown;
    // The repeated name counts once, and the slots come back in rising order.
    const auto twice =
        PlotSlotsNamed({u"temp_fm_tx_c"_s, u"volt_battery_v"_s, u"temp_fm_tx_c"_s}, &unknown);
    QVERIFY(twice.has_value());
    QCOMPARE(*twice, (std::vector<int>{10, 25}));
    // One unknown name refuses the whole list, even after a known one, and is handed back for the
    // message.
    QVERIFY(!PlotSlotsNamed({u"volt_battery_v"_s, u"antenna"_s}, &unknown));
    QCOMPARE(unknown, u"antenna"_s);
    // Splitting an empty text at commas gives one empty name, which must be refused too.
    QVERIFY(!PlotSlotsNamed({u""_s}, &unknown));
}

void TestPlotData::thinningKeepsExtremesAndGaps() {
    PlotData data;
    data.axis = PlotAxis::BeaconNumber;
    data.first = 1;
    data.last = 2000;
    PlotLine line;
    QList<QPointF> first;
    QList<QPointF> second;
    // The peak and the dip are neighbours, far outside the 0 to 6 of the rest. With ten columns
    // over 1 to 2000, each about 200 wide, both fall in the same column, so it must keep its
    // lowest and its highest point.
    for (int x = 1; x <= 1000; ++x)
        first.append(QPointF(x, x == 437 ? 99.0 : (x == 438 ? -99.0 : x % 7)));
    for (int x = 1001; x <= 2000; ++x)
        second.append(QPointF(x, x % 5));
    line.runs = {first, second};
    data.panels = {PlotPanel{u"V"_s, {line}}};

    ThinPlotData(data, 10);
    const auto& runs = data.panels[0].lines[0].runs;
    QCOMPARE(runs.size(), std::size_t{2}); // the gap stays
    QVERIFY(runs[0].size() <= 2 * 6);      // columns 0 to 4 and the shared column 5 at most
    QVERIFY(runs[1].size() <= 2 * 6);
    QVERIFY(runs[0].contains(QPointF(437, 99)));
    QVERIFY(runs[0].contains(QPointF(438, -99)));
    // The break lies between 1000 and 1001; no point may move across it into the other run.
    QCOMPARE(runs[0].last().x() < 1001, true);
    QCOMPARE(runs[1].first().x() >= 1001, true);
    for (const auto& run : runs) {
        // Strictly rising x means that the kept points stay in drawing order and that none is kept
        // twice.
        for (qsizetype i = 1; i < run.size(); ++i)
            QVERIFY(run[i - 1].x() < run[i].x());
    }

    // Runs with fewer points than twice the columns are left as they are.
    const PlotData before = data;
    // The runs hold at most 12 points by now, far below 2 * 1000, so this second call must change
    // nothing.
    ThinPlotData(data, 1000);
    QCOMPARE(data.panels[0].lines[0].runs, before.panels[0].lines[0].runs);
}

// The guiless main creates a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestPlotData)
#include "tst_plot_data.moc"
