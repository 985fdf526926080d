// SPDX-License-Identifier: GPL-3.0-or-later
// The batch decoder against the real window: for random beacons, the report
// it writes is the file Save writes after the same groups were pasted into a
// freshly started window, and every value it gives in CSV is the one the
// window shows.

#include "batch/beacon_line.h"
#include "batch/formats.h"
#include "support/files.h"
#include "support/random_beacon.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace orbisk;
using namespace orbisk::testing;
using namespace Qt::StringLiterals;

namespace {

// Sends each beacon down two paths and compares the ends. DecodeLine parses the joined groups and
// formats them as a report and a CSV row, while a new MainWindow gets the same groups by clipboard
// and writes orbisk.tlm when Print is clicked. The report must equal that file, and CSV cells are
// matched to window slots by column name. The file name is relative, so initTestCase must first
// move the process into a temporary directory. Of the 150 beacons in each data row, 50 are clean
// copies.
constexpr int kBeacons = 150;

// The fields of one RFC 4180 row (no line end).
QStringList CsvFields(const QString& row) {
    // The list starts with one empty field, so an empty row gives one field and a comma at the end
    // gives an empty last one.
    QStringList fields{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QChar c = row.at(i);
        // Inside quotes a doubled quote stands for one literal quote: "a""b" gives a"b. This case
        // must come before the plain quote below, which would otherwise close the field.
        if (quoted && c == u'"' && i + 1 < row.size() && row.at(i + 1) == u'"') {
            fields.last() += c;
            ++i;
        } else if (c == u'"') {
            // The quote itself is not stored; it only decides whether a comma splits.
            quoted = !quoted;
        } else if (c == u',' && !quoted) {
            fields << QString();
        } else {
            fields.last() += c;
        }
    }
    return fields;
}

// Clean means that the group has its full length and holds nothing but hex digits in either case.
bool IsCleanGroup(const QString& text, int index) {
    if (text.size() != GroupAt(index).maxLength)
        return false;
    for (const QChar c : text) {
        if (!QStringLiteral("0123456789ABCDEFabcdef").contains(c))
            return false;
    }
    return true;
}

// Every third beacon is copied cleanly: all five groups whole, hex digits
// only, so that every value is known.
QStringList Beacon(QRandomGenerator& rng, int n) {
    // n = 0, 3, 6 and so on take the clean path below.
    if (n % 3 != 0)
        return RandomBeacon(rng);
    QStringList groups;
    for (int index = kFirstGroup; index <= kLastGroup; ++index) {
        QString g;
        // The alphabet has 22 characters: ten digits and six letters in each case. bounded(22)
        // gives 0 to 21, so the index stays inside it.
        for (int i = 0; i < GroupAt(index).maxLength; ++i)
            g += u"0123456789ABCDEFabcdef"_s.at(rng.bounded(22));
        groups << g;
    }
    return groups;
}

struct Decoded {
    QByteArray report;
    QStringList csv; // the cells of the CSV row
};

// Returns an empty report and no cells when the line is not taken as a beacon; the caller checks
// for that. The byte arrays are named variables because the string views point into them.
Decoded DecodeLine(const QString& text, const QString& separator) {
    const QByteArray line = text.toUtf8();
    BeaconLine parsed;
    ParseBeaconLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())),
                    parsed);
    Decoded d;
    if (parsed.kind != BeaconLine::Kind::Beacon)
        return d;
    const BeaconReading reading = ReadBeacon(parsed);
    const QByteArray sep = separator.toUtf8();
    std::string out;
    AppendBeacon(out, Format::Report, parsed, reading,
                 std::string_view(sep.constData(), static_cast<std::size_t>(sep.size())));
    d.report = QByteArray::fromStdString(out);
    // AppendBeacon adds to the string, so the report must be cleared before the CSV row is
    // written.
    out.clear();
    // The CSV row is given "." whatever separator the window uses.
    AppendBeacon(out, Format::Csv, parsed, reading, ".");
    // The last two characters are the line end (CR LF), which CsvFields does not expect.
    d.csv = CsvFields(QString::fromStdString(out).chopped(2));
    return d;
}

} // namespace

class TestWindowAgreement : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void randomBeacons_data();
    void randomBeacons();

private:
    QTemporaryDir dir_;
    QString previousDir_;
};

void TestWindowAgreement::initTestCase() {
    QVERIFY(dir_.isValid());
    previousDir_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_.path())); // Save writes into the current directory
}

void TestWindowAgreement::cleanupTestCase() {
    // The temporary directory is deleted when dir_ is destroyed, after this slot, so the process
    // leaves it first.
    QVERIFY(QDir::setCurrent(previousDir_));
}

void TestWindowAgreement::randomBeacons_data() {
    QTest::addColumn<QString>("separator");
    QTest::addColumn<quint32>("seed");
    // Fixed seeds make a failure repeatable, and different ones give the two separators different
    // beacons.
    QTest::newRow("point") << u"."_s << 1312u;
    QTest::newRow("comma") << u","_s << 2612u;
}

void TestWindowAgreement::randomBeacons() {
    QFETCH(QString, separator);
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    const auto names = ColumnNames();
    // Finds a CSV column by its header, so the test does not depend on the order of the columns.
    // It gives -1 for a name that is not there.
    const auto column = [&](const char* name) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name)
                return static_cast<qsizetype>(i);
        }
        return qsizetype(-1);
    };
    for (int n = 0; n < kBeacons; ++n) {
        const QStringList groups = Beacon(rng, n);
        const QString line = groups.join(u' ');
        const Decoded decoded = DecodeLine(line, separator);
        QVERIFY2(!decoded.report.isEmpty(), qPrintable(line));

        // Readouts keep their values when a later group is shorter, so each beacon needs a new
        // window.
        MainWindow window(separator);
        window.show();
        for (int i = 0; i < groups.size(); ++i) {
            QApplication::clipboard()->setText(groups[i]);
            window.Text1[static_cast<std::size_t>(kFirstGroup + i)]->paste();
        }
        // Without this, a click that wrote nothing would be compared with the file of the previous
        // beacon.
        QFile::remove(u"orbisk.tlm"_s);
        QTest::mouseClick(window.Print, Qt::LeftButton);
        QCOMPARE(decoded.report, ReadAll(u"orbisk.tlm"_s));

        // The CSV row: the groups as copied, and every value the window
        // shows, with "." for the separator; nothing the window does not show.
        QCOMPARE(decoded.csv.size(), static_cast<qsizetype>(names.size()));
        // The groups sit in cells 1 to kGroupCount, after one leading cell. Groups the beacon does
        // not have must be empty cells.
        for (int i = 0; i < kGroupCount; ++i)
            QCOMPARE(decoded.csv[1 + i], i < groups.size() ? groups[i] : QString());
        // Worked out from the text and not from n % 3, because a random beacon can turn out clean
        // as well.
        bool clean = groups.size() == kGroupCount;
        for (int i = 0; i < groups.size(); ++i)
            clean = clean && IsCleanGroup(groups[i], kFirstGroup + i);
        for (int slot = 0; slot < kSlotCount; ++slot) {
            // A slot without a name has no column to compare, so it is skipped before c is used.
            const qsizetype c = column(SlotAt(slot).name);
            if (*SlotAt(slot).name == '\0')
                continue;
            const QString shown = window.slotText(slot);
            const QString cell = decoded.csv[c];
            // An empty cell is accepted for a beacon that is not clean, where the value may be
            // unknown. In a clean one the window must show nothing either.
            if (cell.isEmpty()) {
                // Unknown, or not shown.
                QVERIFY2(!clean || shown.isEmpty(),
                         qPrintable(line + u" slot "_s + QString::number(slot)));
                continue;
            }
            QString asShown = shown;
            // The window writes measures with its own separator, so it is turned into "." before
            // comparing. The numeric check shows that the cell is a number at all; the text
            // comparison after it also fixes the digits.
            if (SlotAt(slot).kind == SlotKind::Measure) {
                asShown.replace(separator, u"."_s);
                bool ok = false;
                QCOMPARE(cell.toDouble(&ok), asShown.toDouble());
                QVERIFY(ok);
            }
            QCOMPARE(cell, asShown);
        }
        const QString ticks = decoded.csv[column(kTicksCountName)];
        const QString time = decoded.csv[column(kTicksTimeName)];
        // The window joins count and time with a colon and two blanks, while the CSV row holds
        // them in two cells.
        if (!ticks.isEmpty())
            QCOMPARE(window.ticksText(), ticks + u":  "_s + time);
        else
            QVERIFY(!clean);
    }
}

// Widgets and the clipboard need a full QApplication.
QTEST_MAIN(TestWindowAgreement)
#include "tst_window_agreement.moc"
