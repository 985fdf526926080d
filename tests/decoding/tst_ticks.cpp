// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/board.h"
#include "decoding/change_handler.h"
#include "decoding/group_decoders.h"
#include "decoding/ticks.h"

#include <QTest>

using namespace orbisk;
using namespace Qt::StringLiterals;

// Follows a tick count from hex text to the readout of count, days and time of day, one tick being
// one second. FormatTicks is checked by itself, then DecodeUT2 writing to a board, then
// HandleGroupChange, which starts from the text in box 1 and ends in the same readout. Each test
// that needs a Board makes its own, so no text or write count carries over between rows.
class TestTicks : public QObject {
    Q_OBJECT
private slots:
    void formatTicks_data();
    void formatTicks();
    void decodeWholeGroup_data();
    void decodeWholeGroup();
    void followsTyping();
    void emptyTextWritesNothing();
    void unreadableDigits_data();
    void unreadableDigits();
};

void TestTicks::formatTicks_data() {
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << 0 << u"0d 00:00:00"_s;
    QTest::newRow("last second of a day") << 86399 << u"0d 23:59:59"_s;
    QTest::newRow("whole day") << 86400 << u"1d 00:00:00"_s;
    // 194 * 86400 = 16761600 leaves 15615 seconds, which is 4 h 20 min 15 s.
    QTest::newRow("largest 24-bit count") << 16777215 << u"194d 04:20:15"_s;
    QTest::newRow("largest 32-bit count") << 2147483647 << u"24855d 03:14:07"_s;
    // Days round towards minus infinity: -1 = -1 * 86400 + 86399, which keeps the time of day from
    // going negative. Plain C++ division would give 0 days and -1 second.
    QTest::newRow("negative count rounds days down") << -1 << u"-1d 23:59:59"_s;
    // Written as a subtraction because 2147483648 does not fit an int.
    QTest::newRow("smallest 32-bit count") << int(-2147483647 - 1) << u"-24856d 20:45:52"_s;
}

void TestTicks::formatTicks() {
    QFETCH(int, ticks);
    QFETCH(QString, expected);
    QCOMPARE(FormatTicks(ticks), expected);
}

void TestTicks::decodeWholeGroup_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << u"0"_s << u"0:  0d 00:00:00"_s;
    QTest::newRow("000000") << u"000000"_s << u"0:  0d 00:00:00"_s;
    QTest::newRow("3C") << u"3C"_s << u"60:  0d 00:01:00"_s;
    QTest::newRow("E10") << u"E10"_s << u"3600:  0d 01:00:00"_s;
    QTest::newRow("01517F") << u"01517F"_s << u"86399:  0d 23:59:59"_s;
    QTest::newRow("015180") << u"015180"_s << u"86400:  1d 00:00:00"_s;
    QTest::newRow("0A8C00") << u"0A8C00"_s << u"691200:  8d 00:00:00"_s;
    QTest::newRow("FFFF") << u"FFFF"_s << u"65535:  0d 18:12:15"_s;
    QTest::newRow("00FFFF") << u"00FFFF"_s << u"65535:  0d 18:12:15"_s;
    QTest::newRow("7FFFFF") << u"7FFFFF"_s << u"8388607:  97d 02:10:07"_s;
    // The top bit of the 24 is no sign: the count goes on upwards from 7FFFFF.
    QTest::newRow("800000") << u"800000"_s << u"8388608:  97d 02:10:08"_s;
    QTest::newRow("123456") << u"123456"_s << u"1193046:  13d 19:24:06"_s;
    QTest::newRow("FFFFFF") << u"FFFFFF"_s << u"16777215:  194d 04:20:15"_s;
    QTest::newRow("lower case as pasted") << u"ffffff"_s << u"16777215:  194d 04:20:15"_s;
}

void TestTicks::decodeWholeGroup() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Board board;
    DecodeUT2(board, text);
    QCOMPARE(board.ticksText(), expected);
}

void TestTicks::followsTyping() {
    Board board;
    const QStringList steps{u"1"_s, u"12"_s, u"123"_s};
    const QStringList shown{u"1:  0d 00:00:01"_s, u"18:  0d 00:00:18"_s, u"291:  0d 00:04:51"_s};
    for (qsizetype i = 0; i < steps.size(); ++i) {
        board.setEntryText(1, steps[i]);
        // The whole text is decoded afresh at each step: "123" is 0x123 = 291, or 4 min 51 s.
        HandleGroupChange(board, 1, u"."_s);
        QCOMPARE(board.ticksText(), shown[i]);
    }
}

void TestTicks::emptyTextWritesNothing() {
    Board board;
    DecodeUT2(board, u"FF"_s);
    DecodeUT2(board, QString());
    // Still 1 after two calls: the empty text neither writes nor clears, so the readout of FF
    // stays.
    QCOMPARE(board.ticksWrites(), 1);
    QCOMPARE(board.ticksText(), u"255:  0d 00:04:15"_s);
}

void TestTicks::unreadableDigits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString unknown = QString::fromLatin1(kUnreadableTime);
    // The count comes from the digits before the point, 0x12 = 18, while the time is withheld
    // because not every character is a hex digit.
    QTest::newRow("point inside") << u"12.4"_s << u"18:  "_s + unknown;
    QTest::newRow("lone point") << u"."_s << u"0:  "_s + unknown;
    QTest::newRow("underscore") << u"1_"_s << u"1:  "_s + unknown;
    QTest::newRow("pasted 0x prefix") << u"0x12"_s << u"18:  "_s + unknown;
    QTest::newRow("pasted blank") << u"1 2"_s << u"1:  "_s + unknown;
}

void TestTicks::unreadableDigits() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Board board;
    board.setEntryText(1, text);
    HandleGroupChange(board, 1, u"."_s);
    QCOMPARE(board.ticksText(), expected);
    // UT2 has a readout of its own and writes no slot, even when the text is unreadable.
    for (int slot = 0; slot < kSlotCount; ++slot)
        QCOMPARE(board.slotWrites(slot), 0);
}

QTEST_GUILESS_MAIN(TestTicks)
#include "tst_ticks.moc"
