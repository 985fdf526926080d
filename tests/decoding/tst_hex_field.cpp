// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/hex_field.h"

#include <QTest>

using namespace orbisk;
using namespace Qt::StringLiterals;

// Checks two steps of decoding a group: FieldText cuts a field out of the text by 1-based position
// and width, and ParseHex turns hex digits into an int. Qt Test calls each _data slot first to
// fill a table, then runs the slot of the same name once per row, which fetches the columns by
// name. No state passes from one row to the next.
class TestHexField : public QObject {
    Q_OBJECT
private slots:
    void parseHex_data();
    void parseHex();
    void fieldText_data();
    void fieldText();
};

void TestHexField::parseHex_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("1F") << u"1F"_s << 31;
    QTest::newRow("0x1f") << u"0x1f"_s << 31;
    QTest::newRow("0X1F") << u"0X1F"_s << 31;
    QTest::newRow("&h1F") << u"&h1F"_s << 31;
    QTest::newRow("&H prefix") << u"&HFF"_s << 255;
    QTest::newRow("f") << u"f"_s << 15;
    QTest::newRow("7.") << u"7."_s << 7;
    QTest::newRow("7_") << u"7_"_s << 7;
    QTest::newRow(".") << u"."_s << 0;
    QTest::newRow("_") << u"_"_s << 0;
    // Reading stops at the first character that is not a hex digit, so the 5 is never reached.
    QTest::newRow("_5") << u"_5"_s << 0;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("0x") << u"0x"_s << 0;
    QTest::newRow("00FFFF") << u"00FFFF"_s << 65535;
    QTest::newRow("FFFFFF") << u"FFFFFF"_s << 16777215;
    QTest::newRow("digits stop at a blank") << u"12 34"_s << 18;
    QTest::newRow("prefix alone is not a digit") << u"&"_s << 0;
    QTest::newRow("non-ASCII digit lookalike") << u"\uFF11"_s << 0;
    QTest::newRow("largest 32-bit value") << u"7FFFFFFF"_s << 2147483647;
    // 0x80000000 is 2147483648, one above the largest int; the result is 0, not a wrapped negative
    // number.
    QTest::newRow("beyond 32 bits gives 0") << u"80000000"_s << 0;
    // 21 digits but a small value, so overflow has to be judged by value and not by length.
    QTest::newRow("long run of zeros") << u"000000000000000000001"_s << 1;
}

void TestHexField::parseHex() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    const QString before = text;
    QCOMPARE(ParseHex(text), expected);
    QCOMPARE(text, before);
}

void TestHexField::fieldText_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("expected");
    // The UT3 text "1F2": fields at 1 and 3 present, 5 and 7 absent.
    QTest::newRow("1F2 @1") << u"1F2"_s << 1 << 2 << true << u"1F"_s;
    // Position 3 is the last character, so a width of 2 yields just one; the field still counts as
    // present.
    QTest::newRow("1F2 @3 cut short") << u"1F2"_s << 3 << 2 << true << u"2"_s;
    QTest::newRow("1F2 @5") << u"1F2"_s << 5 << 2 << false << QString();
    QTest::newRow("1F2 @7") << u"1F2"_s << 7 << 2 << false << QString();
    QTest::newRow("empty @1") << QString() << 1 << 1 << false << QString();
    QTest::newRow("width 1 in a longer text") << u"123456"_s << 4 << 1 << true << u"4"_s;
    QTest::newRow("last field of UT6") << u"0123456789"_s << 9 << 2 << true << u"89"_s;
}

void TestHexField::fieldText() {
    QFETCH(QString, group);
    QFETCH(int, position);
    QFETCH(int, width);
    QFETCH(bool, present);
    QFETCH(QString, expected);
    const auto text = FieldText(group, Field{position, width});
    QCOMPARE(text.has_value(), present);
    // An empty optional must not be dereferenced.
    if (present)
        QCOMPARE(text->toString(), expected);
}

QTEST_GUILESS_MAIN(TestHexField)
#include "tst_hex_field.moc"
