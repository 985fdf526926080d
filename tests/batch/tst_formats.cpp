// SPDX-License-Identifier: GPL-3.0-or-later
// The cells of the machine formats, beacon by beacon: texts a spreadsheet
// would run, numbers, and the tick columns of a UT2 cut short.

#include "batch/beacon_line.h"
#include "batch/formats.h"

#include <QByteArrayList>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <utility>

using namespace orbisk;
using namespace Qt::StringLiterals;

class TestFormats : public QObject {
    Q_OBJECT
private slots:
    void formulaCells_data();
    void formulaCells();
    void numbersStayAsTheyAre_data();
    void numbersStayAsTheyAre();
    void shortUt2_data();
    void shortUt2();
};

namespace {

// A beacon of these groups, as the parser would give it but without its
// rules: a group may hold a tab here, which a log line cannot carry. The
// views point into `groups`.
BeaconLine LineOf(const QByteArrayList& groups) {
    BeaconLine line;
    line.kind = BeaconLine::Kind::Beacon;
    line.groupCount = static_cast<int>(groups.size());
    for (qsizetype g = 0; g < groups.size(); ++g) {
        CopiedGroup& copied = line.groups[static_cast<std::size_t>(g)];
        copied.bytes =
            std::string_view(groups[g].constData(), static_cast<std::size_t>(groups[g].size()));
        const QString text = QString::fromUtf8(groups[g]);
        for (qsizetype i = 0; i < text.size(); ++i)
            copied.text[static_cast<std::size_t>(i)] = text.at(i).unicode();
        copied.length = static_cast<int>(text.size());
    }
    return line;
}

// The views of the beacon point into `line`, which must outlive it.
BeaconLine Parse(const QByteArray& line) {
    BeaconLine parsed;
    ParseBeaconLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())),
                    parsed);
    return parsed;
}

QByteArray Write(Format format, const BeaconLine& line) {
    std::string out;
    AppendBeacon(out, format, line, ReadBeacon(line), ".");
    return QByteArray::fromStdString(out);
}

// The cells of one CSV row ending in CR LF, as written: quotes and all.
QByteArrayList RawCells(QByteArray row) {
    row.chop(2);
    QByteArrayList cells{QByteArray()};
    bool quoted = false;
    for (const char c : std::as_const(row)) {
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted)
            cells << QByteArray();
        else
            cells.last() += c;
    }
    return cells;
}

qsizetype Column(std::string_view name) {
    const auto names = ColumnNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<qsizetype>(i);
    }
    return -1;
}

constexpr qsizetype kFirstGroupColumn = 1; // ut2, after time_utc

} // namespace

// A group that begins with "=", "+", "-", "@", a tab or a CR is written in
// CSV with an apostrophe before it, in every group column, quoted or not;
// the same characters inside a group, and other first characters, leave it
// as it is. JSON keeps every group as copied.
void TestFormats::formulaCells_data() {
    QTest::addColumn<QByteArrayList>("groups");
    QTest::addColumn<QByteArrayList>("cells"); // ut2 to ut6 as CSV writes them

    // Groups at their full lengths, with `c` first or second.
    const auto groups = [](char c, bool first) {
        QByteArrayList g;
        for (const QByteArray& rest :
             {"12345"_ba, "A525008"_ba, "80FF6"_ba, "12345"_ba, "888888888"_ba})
            g << (first ? c + rest : rest.left(1) + c + rest.mid(1));
        return g;
    };
    const auto quotedIf = [](bool quote, const QByteArray& cell) {
        return quote ? '"' + cell + '"' : cell;
    };
    const std::pair<char, const char*> formulas[] = {{'=', "="}, {'+', "+"},    {'-', "-"},
                                                     {'@', "@"}, {'\t', "tab"}, {'\r', "CR"}};
    for (const auto& [c, name] : formulas) {
        const bool quote = c == '\r';
        QByteArrayList guarded;
        QByteArrayList inside;
        for (const QByteArray& g : groups(c, true))
            guarded << quotedIf(quote, '\'' + g);
        for (const QByteArray& g : groups(c, false))
            inside << quotedIf(quote, g);
        QTest::addRow("%s first", name) << groups(c, true) << guarded;
        QTest::addRow("%s inside", name) << groups(c, false) << inside;
    }
    // Characters a spreadsheet does not run: the cell stands as it is.
    for (const char c : {'\'', '#', '_', '.', 'x', '%', '|', '!'})
        QTest::addRow("%c first", c) << groups(c, true) << groups(c, true);
    QTest::newRow("quote first, quoted, no apostrophe")
        << QByteArrayList{"\"1"_ba} << QByteArrayList{R"("""1")"_ba};
    QTest::newRow("= with a comma: apostrophe inside the quotes")
        << QByteArrayList{"=1,2"_ba, "-1\"2"_ba}
        << QByteArrayList{R"("'=1,2")"_ba, R"("'-1""2")"_ba};
    QTest::newRow("a group that reads as a negative number is still a group")
        << QByteArrayList{"-12.5"_ba, "-1"_ba} << QByteArrayList{"'-12.5"_ba, "'-1"_ba};
    QTest::newRow("non-ASCII first")
        << QByteArrayList{"\xc3\xa9=1"_ba} << QByteArrayList{"\xc3\xa9=1"_ba};
}

void TestFormats::formulaCells() {
    QFETCH(QByteArrayList, groups);
    QFETCH(QByteArrayList, cells);
    const BeaconLine line = LineOf(groups);

    const QByteArrayList csv = RawCells(Write(Format::Csv, line));
    QCOMPARE(csv.size(), static_cast<qsizetype>(ColumnNames().size()));
    for (qsizetype g = 0; g < kGroupCount; ++g) {
        const QByteArray expected = g < cells.size() ? cells[g] : QByteArray();
        QCOMPARE(csv[kFirstGroupColumn + g], expected);
    }
    // Only the groups change: no other cell gets an apostrophe.
    for (qsizetype i = 0; i < csv.size(); ++i) {
        if (i < kFirstGroupColumn || i >= kFirstGroupColumn + kGroupCount)
            QVERIFY2(!csv[i].startsWith('\''), ColumnNames()[static_cast<std::size_t>(i)].data());
    }

    QJsonParseError error{};
    const QJsonObject json = QJsonDocument::fromJson(Write(Format::Jsonl, line), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const QString name = QString::fromLatin1(ColumnNames()[1 + static_cast<std::size_t>(g)]);
        QCOMPARE(json.value(name).toString(), QString::fromUtf8(groups[g]));
    }
}

// Numbers are not texts: a negative readout stays as it is, in CSV and JSON.
void TestFormats::numbersStayAsTheyAre_data() {
    QTest::addColumn<QByteArray>("column");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("temp_battery_c") << "temp_battery_c"_ba
                                    << "-77.1"_ba;
    QTest::newRow("panel_temp_plus_x_c") << "panel_temp_plus_x_c"_ba
                                         << "-77.2"_ba;
    QTest::newRow("panel_temp_plus_y_c") << "panel_temp_plus_y_c"_ba
                                         << "-78.6"_ba;
    QTest::newRow("temp_fm_tx_c") << "temp_fm_tx_c"_ba
                                  << "-77.0"_ba;
    QTest::newRow("temp_2nd_battery_c") << "temp_2nd_battery_c"_ba
                                        << "-77.1"_ba;
    QTest::newRow("a zero") << "volt_battery_v"_ba
                            << "0.0"_ba;
}

void TestFormats::numbersStayAsTheyAre() {
    QFETCH(QByteArray, column);
    QFETCH(QByteArray, value);
    const QByteArray text = "FFFFFF 00C00001 000000 FFFFFF 0000000000"_ba;
    const BeaconLine line = Parse(text);
    QCOMPARE(line.kind, BeaconLine::Kind::Beacon);
    const qsizetype c = Column(column.toStdString());
    QVERIFY(c >= 0);
    QCOMPARE(RawCells(Write(Format::Csv, line))[c], value);
    QVERIFY(Write(Format::Jsonl, line).contains('"' + column + "\":" + value + ','));
}

// The satellite always sends UT2 as six digits: a shorter one is a copy cut
// short, and the machine formats give no tick count or time for it. The
// report, like the window, shows the count as read.
void TestFormats::shortUt2_data() {
    QTest::addColumn<QByteArray>("ut2");
    QTest::addColumn<QByteArray>("ticks"); // CSV; empty for none
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QByteArray>("shown"); // the report's (and the window's) ticks text
    const QByteArray unreadable = "?d ??:??:??"_ba;
    QTest::newRow("six digits") << "123456"_ba
                                << "1193046"_ba
                                << "13d 19:24:06"_ba
                                << "1193046:  13d 19:24:06"_ba;
    QTest::newRow("six, the highest") << "FFFFFF"_ba
                                      << "16777215"_ba
                                      << "194d 04:20:15"_ba
                                      << "16777215:  194d 04:20:15"_ba;
    QTest::newRow("six, lower case") << "abcdef"_ba
                                     << "11259375"_ba
                                     << "130d 07:36:15"_ba
                                     << "11259375:  130d 07:36:15"_ba;
    QTest::newRow("six zeros") << "000000"_ba
                               << "0"_ba
                               << "0d 00:00:00"_ba
                               << "0:  0d 00:00:00"_ba;
    QTest::newRow("five digits") << "12345"_ba
                                 << ""_ba
                                 << ""_ba
                                 << "74565:  0d 20:42:45"_ba;
    QTest::newRow("four digits") << "FFFF"_ba
                                 << ""_ba
                                 << ""_ba
                                 << "65535:  0d 18:12:15"_ba;
    QTest::newRow("five zeros") << "00000"_ba
                                << ""_ba
                                << ""_ba
                                << "0:  0d 00:00:00"_ba;
    QTest::newRow("one digit") << "1"_ba
                               << ""_ba
                               << ""_ba
                               << "1:  0d 00:00:01"_ba;
    QTest::newRow("six, one unknown") << "12.456"_ba
                                      << ""_ba
                                      << ""_ba
                                      << "18:  "_ba + unreadable;
    QTest::newRow("five, one unknown") << "1234_"_ba
                                       << ""_ba
                                       << ""_ba
                                       << "4660:  "_ba + unreadable;
}

void TestFormats::shortUt2() {
    QFETCH(QByteArray, ut2);
    QFETCH(QByteArray, ticks);
    QFETCH(QByteArray, time);
    QFETCH(QByteArray, shown);
    const QByteArray text = ut2 + " A5250080 80FF6C"_ba;
    const BeaconLine line = Parse(text);
    QCOMPARE(line.kind, BeaconLine::Kind::Beacon);

    const QByteArrayList csv = RawCells(Write(Format::Csv, line));
    QCOMPARE(csv[Column(kTicksCountName)], ticks);
    QCOMPARE(csv[Column(kTicksTimeName)], time);

    const QByteArray json = Write(Format::Jsonl, line);
    const QByteArray expected =
        ticks.isEmpty() ? R"("obc_ticks":null,"obc_time":null,)"_ba
                        : R"("obc_ticks":)"_ba + ticks + R"(,"obc_time":")"_ba + time + "\","_ba;
    QVERIFY2(json.contains(expected), json.constData());

    // The report's first line is the window's time ticks readout.
    const QByteArray report = Write(Format::Report, line);
    QCOMPARE(report.left(report.indexOf("\r\n")), "VE-DE OBC Time      : "_ba + shown);
    // The rest of the beacon does not depend on how much of UT2 was copied.
    const QByteArray whole = "123456 A5250080 80FF6C"_ba;
    QCOMPARE(csv.mid(Column(kTicksTimeName) + 1),
             RawCells(Write(Format::Csv, Parse(whole))).mid(Column(kTicksTimeName) + 1));
}

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
