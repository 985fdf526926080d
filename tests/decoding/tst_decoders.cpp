// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/board.h"
#include "decoding/change_handler.h"
#include "decoding/number_format.h"

#include <QMap>
#include <QTest>

using namespace orbisk;
using namespace Qt::StringLiterals;

// Expected readouts by slot; every slot not listed must stay unwritten.
using Expect = QMap<int, QString>;

// Checks the number format and the decoding of groups 2 to 5 against tables of known readouts.
// Each row of groups_data goes through one handler call on a new Board, and the test then visits
// every slot: listed ones must hold the expected text, and the others must never have been
// written. Because of that, short texts also show where decoding stops. The last test reuses one
// Board on purpose, to see what remains between edits.
class TestDecoders : public QObject {
    Q_OBJECT
private slots:
    void oneDecimal_data();
    void oneDecimal();
    void groups_data();
    void groups();
    void survivalWordsStayOnceWritten();
};

void TestDecoders::oneDecimal_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0.0 << u"."_s << u"0.0"_s;
    QTest::newRow("below 0.05") << 0.0499 << u"."_s << u"0.0"_s;
    // -0.04 rounds to zero tenths, and the minus sign has to go with it.
    QTest::newRow("small negative is not -0.0") << -0.04 << u"."_s << u"0.0"_s;
    QTest::newRow("whole number") << 330.0 << u"."_s << u"330.0"_s;
    QTest::newRow("negative") << -77.1 << u"."_s << u"-77.1"_s;
    // 0.25 is exact in binary, so this is a true half. Rounding halves to even would give 0.2.
    QTest::newRow("half rounds away from zero") << 0.25 << u"."_s << u"0.3"_s;
    QTest::newRow("negative half") << -0.25 << u"."_s << u"-0.3"_s;
    // This value is a half that arithmetic left a hair too low, and it must still round up. The
    // next row lies 0.0004 below the half and must not, so the tolerance has to stay between the
    // two.
    QTest::newRow("just below a decimal half") << 56.54999999999998 << u"."_s << u"56.6"_s;
    QTest::newRow("clearly below a half") << 56.5496 << u"."_s << u"56.5"_s;
    QTest::newRow("comma") << 487.5 << u","_s << u"487,5"_s;
    // This separator takes two bytes in UTF-8, so it cannot be handled as a single char.
    QTest::newRow("other separator") << -3.0 << u"\u066B"_s << u"-3\u066B0"_s;
}

void TestDecoders::oneDecimal() {
    QFETCH(double, value);
    QFETCH(QString, separator);
    QFETCH(QString, expected);
    // The one-decimal format: rounded to tenths, then written.
    const QByteArray sep = separator.toUtf8();
    char text[64];
    // WriteTenths returns the number of bytes written, and the text is read back by that length.
    const std::size_t n =
        WriteTenths(text, RoundToTenths(value),
                    std::string_view(sep.constData(), static_cast<std::size_t>(sep.size())));
    QCOMPARE(QString::fromUtf8(text, static_cast<qsizetype>(n)), expected);
}

void TestDecoders::groups_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<Expect>("expected");
    const QString dot = u"."_s;
    const QString comma = u","_s;

    // UT3, first status byte: uplink and camera counters.
    QTest::newRow("UT3 1F") << 2 << u"1F"_s << dot << Expect{{0, u"31"_s}, {1, u"0"_s}};
    // E0 is 1110 0000: the low five bits are 0 and the upper three are 7.
    QTest::newRow("UT3 E0") << 2 << u"E0"_s << dot << Expect{{0, u"0"_s}, {1, u"7"_s}};
    // A5 is 1010 0101: the low five bits, 00101, give 5 and the upper three, 101, give 5 as well.
    QTest::newRow("UT3 A5") << 2 << u"A5"_s << dot << Expect{{0, u"5"_s}, {1, u"5"_s}};
    QTest::newRow("UT3 FF") << 2 << u"FF"_s << dot << Expect{{0, u"31"_s}, {1, u"7"_s}};
    // A lone digit is read as the value 1, as if it were 01 and not 10.
    QTest::newRow("UT3 one digit") << 2 << u"1"_s << dot << Expect{{0, u"1"_s}, {1, u"0"_s}};
    // Second status byte: SEL counter, antenna, CW duty, start cause (bit 6),
    // charge status (bit 7).
    const auto second = [](const char* sel, const char* antenna, const char* duty,
                           const char* start, const char* charge) {
        // Slots 0 and 1 are always "0" here because the rows using this helper start with a zero
        // first byte.
        return Expect{{0, u"0"_s},
                      {1, u"0"_s},
                      {2, QString::fromLatin1(sel)},
                      {3, QString::fromLatin1(antenna)},
                      {4, QString::fromLatin1(duty)},
                      {5, QString::fromLatin1(start)},
                      {6, QString::fromLatin1(charge)}};
    };
    QTest::newRow("UT3 ..08") << 2 << u"0008"_s << dot
                              << second("0", "DEPLOYED", "NORMAL", "TIMER", "STOP");
    // 3F is 0011 1111: the low three bits give 7, bit 3 means deployed, and bits 4 and 5 together
    // are 3, LARGER.
    QTest::newRow("UT3 ..3F") << 2 << u"003F"_s << dot
                              << second("7", "DEPLOYED", "LARGER", "TIMER", "STOP");
    // 25 is 0010 0101: the counter is 5, bit 3 is clear, and bits 4 and 5 are 2, DEFAULT.
    QTest::newRow("UT3 ..25") << 2 << u"0025"_s << dot
                              << second("5", "UNDEPLOYED", "DEFAULT", "TIMER", "STOP");
    // 17 is 0001 0111: the counter is 7, bit 3 is clear, and bits 4 and 5 are 1, SMALLER.
    QTest::newRow("UT3 ..17") << 2 << u"0017"_s << dot
                              << second("7", "UNDEPLOYED", "SMALLER", "TIMER", "STOP");
    // With bit 6 set the start cause reads NORMAL, with it clear TIMER. This is the same word as
    // one of the CW duty values, but in another slot.
    QTest::newRow("UT3 ..40 start cause")
        << 2 << u"0040"_s << dot << second("0", "UNDEPLOYED", "NORMAL", "NORMAL", "STOP");
    QTest::newRow("UT3 ..80 charge status")
        << 2 << u"0080"_s << dot << second("0", "UNDEPLOYED", "NORMAL", "TIMER", "QUICK");
    QTest::newRow("UT3 ..C0 both")
        << 2 << u"00C0"_s << dot << second("0", "UNDEPLOYED", "NORMAL", "NORMAL", "QUICK");
    // Survival byte and signal strength.
    auto full = second("0", "UNDEPLOYED", "NORMAL", "TIMER", "STOP");
    // Slots 7 and 8 are filled together, and only when the survival field is zero.
    full.insert(7, u"ALIVE"_s);
    full.insert(8, u"WAITING"_s);
    // Works on a copy, so full stays without slot 9 for the row that stops before the signal
    // strength.
    const auto withRssi = [&](const char* rssi) {
        Expect e = full;
        e.insert(9, QString::fromLatin1(rssi));
        return e;
    };
    // The fifth character alone is enough: a single 0 already counts as a zero field.
    QTest::newRow("UT3 survival 0 typed alone") << 2 << u"00000"_s << dot << full;
    Expect survivalOther = second("0", "UNDEPLOYED", "NORMAL", "TIMER", "STOP");
    // Any slot not listed must be unwritten, so this row demands that 7 and 8 stay blank, not that
    // they show other words.
    QTest::newRow("UT3 survival 01 writes nothing") << 2 << u"000001"_s << dot << survivalOther;
    QTest::newRow("UT3 rssi 00") << 2 << u"00000000"_s << dot << withRssi("0.0");
    // One step is less than 0.05, so 00 and 01 both show 0.0, just as 7F and 80 both show 2.4.
    QTest::newRow("UT3 rssi 01") << 2 << u"00000001"_s << dot << withRssi("0.0");
    QTest::newRow("UT3 rssi 7F") << 2 << u"0000007F"_s << dot << withRssi("2.4");
    QTest::newRow("UT3 rssi 80") << 2 << u"00000080"_s << dot << withRssi("2.4");
    QTest::newRow("UT3 rssi FF") << 2 << u"000000FF"_s << dot << withRssi("4.8");
    QTest::newRow("UT3 rssi FF comma") << 2 << u"000000FF"_s << comma << withRssi("4,8");
    // The single 7 counts as 07, giving 0.1; read as 70 it would give more than 2.
    QTest::newRow("UT3 rssi one digit") << 2 << u"0000007"_s << dot << withRssi("0.1");
    // Because unreadable characters read as 0, this row gets the zero readouts in full, including
    // the survival words.
    QTest::newRow("UT3 unreadable fields read as 0")
        << 2 << u"._.._.._"_s << dot << withRssi("0.0");

    // UT4: voltages and battery temperature.
    QTest::newRow("UT4 000000") << 3 << u"000000"_s << dot
                                << Expect{{10, u"0.0"_s}, {11, u"0.0"_s}, {12, u"-77.1"_s}};
    QTest::newRow("UT4 FFFFFF") << 3 << u"FFFFFF"_s << dot
                                << Expect{{10, u"19.7"_s}, {11, u"19.7"_s}, {12, u"103.7"_s}};
    QTest::newRow("UT4 80") << 3 << u"80"_s << dot << Expect{{10, u"9.9"_s}};
    QTest::newRow("UT4 temp 6C") << 3 << u"00006C"_s << dot
                                 << Expect{{10, u"0.0"_s}, {11, u"0.0"_s}, {12, u"-0.5"_s}};
    // One code up from 6C the temperature moves from -0.5 to 0.2, so the pair checks both signs
    // around zero.
    QTest::newRow("UT4 temp 6D") << 3 << u"00006D"_s << dot
                                 << Expect{{10, u"0.0"_s}, {11, u"0.0"_s}, {12, u"0.2"_s}};

    // UT5: solar panel currents.
    const auto currents = [](QStringList texts) {
        // Texts fill slots 13 onwards in order. A shorter list therefore also states that the
        // remaining panels must not be written.
        Expect e;
        for (qsizetype i = 0; i < texts.size(); ++i)
            e.insert(13 + static_cast<int>(i), texts[i]);
        return e;
    };
    QTest::newRow("UT5 000000") << 4 << u"000000"_s << dot
                                << currents({u"0.0"_s, u"0.0"_s, u"0.0"_s, u"0.0"_s, u"0.0"_s,
                                             u"0.0"_s});
    QTest::newRow("UT5 FFFFFF") << 4 << u"FFFFFF"_s << dot
                                << currents({u"487.5"_s, u"330.0"_s, u"237.0"_s, u"453.0"_s,
                                             u"313.5"_s, u"349.5"_s});
    // Each panel has its own scale. With F giving 487.5 and 330.0, one step is 32.5 for the first
    // and 22.0 for the second, so the digits 1 and 2 give 32.5 and 44.0.
    QTest::newRow("UT5 123456") << 4 << u"123456"_s << dot
                                << currents({u"32.5"_s, u"44.0"_s, u"47.4"_s, u"120.8"_s,
                                             u"104.5"_s, u"139.8"_s});
    QTest::newRow("UT5 one digit") << 4 << u"F"_s << dot << currents({u"487.5"_s});
    QTest::newRow("UT5 F comma") << 4 << u"F"_s << comma << currents({u"487,5"_s});

    // UT6: temperatures in field order 19..24, 28, 25, then RSSI 29.
    const auto temps = [](QStringList texts) {
        // The seventh digit goes to slot 28 and the eighth to 25, so the slots cannot be counted
        // up. The last two digits together form slot 29.
        static constexpr int kSlots[] = {19, 20, 21, 22, 23, 24, 28, 25, 29};
        Expect e;
        for (qsizetype i = 0; i < texts.size(); ++i)
            e.insert(kSlots[i], texts[i]);
        return e;
    };
    QTest::newRow("UT6 zeros") << 5 << u"0000000000"_s << dot
                               << temps({u"-77.2"_s, u"-77.2"_s, u"-78.6"_s, u"-77.1"_s, u"-76.7"_s,
                                         u"-77.5"_s, u"-77.1"_s, u"-77.0"_s, u"0.0"_s});
    QTest::newRow("UT6 eights") << 5 << u"8888888888"_s << dot
                                << temps({u"12.8"_s, u"13.3"_s, u"11.5"_s, u"13.8"_s, u"12.7"_s,
                                          u"13.7"_s, u"13.7"_s, u"14.1"_s, u"10.4"_s});
    QTest::newRow("UT6 largest") << 5 << u"FFFFFFFFFF"_s << dot
                                 << temps({u"91.5"_s, u"92.5"_s, u"90.3"_s, u"93.4"_s, u"90.9"_s,
                                           u"93.5"_s, u"93.2"_s, u"93.8"_s, u"19.5"_s});
    // Stops before the eighth digit, so slots 25 and 29 must stay unwritten while 28 is filled.
    QTest::newRow("UT6 seven digits")
        << 5 << u"8888888"_s << dot
        << temps({u"12.8"_s, u"13.3"_s, u"11.5"_s, u"13.8"_s, u"12.7"_s, u"13.7"_s, u"13.7"_s});
    // The ninth digit without the tenth is read as 0F, that is 15, and gives 1.1 out of at most
    // 19.5.
    QTest::newRow("UT6 ninth digit alone")
        << 5 << u"00000000F"_s << dot
        << temps({u"-77.2"_s, u"-77.2"_s, u"-78.6"_s, u"-77.1"_s, u"-76.7"_s, u"-77.5"_s,
                  u"-77.1"_s, u"-77.0"_s, u"1.1"_s});
    QTest::newRow("UT6 rssi 01") << 5 << u"0000000001"_s << dot
                                 << temps({u"-77.2"_s, u"-77.2"_s, u"-78.6"_s, u"-77.1"_s,
                                           u"-76.7"_s, u"-77.5"_s, u"-77.1"_s, u"-77.0"_s,
                                           u"0.1"_s});
    // Decimal halves round away from zero, whichever side of the half the
    // double lands on: 56.55, -9.65 and 59.65 compute a hair towards zero,
    // 79.75 and -31.45 a hair away from it, -65.75 and 47.75 exactly.
    QTest::newRow("UT6 halves") << 5 << u"00C0601C"_s << dot
                                << temps({u"-77.2"_s, u"-77.2"_s, u"56.6"_s, u"-77.1"_s, u"-9.7"_s,
                                          u"-77.5"_s, u"-65.8"_s, u"59.7"_s});
    // Four digits matter here: 4 in third place gives -33.6, E in fifth 79.8, B in seventh 47.8
    // (slot 28) and 4 in eighth -31.5 (slot 25).
    QTest::newRow("UT6 more halves") << 5 << u"0040E0B4"_s << dot
                                     << temps({u"-77.2"_s, u"-77.2"_s, u"-33.6"_s, u"-77.1"_s,
                                               u"79.8"_s, u"-77.5"_s, u"47.8"_s, u"-31.5"_s});
}

void TestDecoders::groups() {
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(Expect, expected);
    Board board;
    board.setEntryText(index, text);
    HandleGroupChange(board, index, separator);
    // The write count is checked as well as the text, since a blank text alone could not tell an
    // unwritten slot from one written as empty.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (expected.contains(slot)) {
            QVERIFY2(board.slotWrites(slot) > 0, qPrintable(u"slot %1"_s.arg(slot)));
            QCOMPARE(board.slotText(slot), expected.value(slot));
        } else {
            QVERIFY2(board.slotWrites(slot) == 0,
                     qPrintable(u"slot %1 written: %2"_s.arg(slot).arg(board.slotText(slot))));
        }
    }
    // The rows use only groups 2 to 5, and none of these may touch the ticks.
    QCOMPARE(board.ticksWrites(), 0);
}

void TestDecoders::survivalWordsStayOnceWritten() {
    Board board;
    // The third text has a survival field that is not zero, and the last has none at all. Neither
    // may clear or rewrite the words.
    for (const QString& text : {u"00000"_s, u"000000"_s, u"000001"_s, u"00000"_s, u"0000"_s}) {
        board.setEntryText(2, text);
        HandleGroupChange(board, 2, u"."_s);
    }
    QCOMPARE(board.slotText(7), u"ALIVE"_s);
    QCOMPARE(board.slotText(8), u"WAITING"_s);
    QCOMPARE(board.slotWrites(7), 3); // "00000", "000000" and "00000" again
}

// Board stands in for the window, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestDecoders)
#include "tst_decoders.moc"
