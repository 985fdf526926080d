// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/board.h"
#include "decoding/change_handler.h"
#include "support/samples.h"

#include "support/group_slots.h"

#include <QSet>
#include <QTest>

using namespace orbisk;
using namespace orbisk::testing;
using namespace Qt::StringLiterals;

namespace {

// Drives the change handler without a window. Edit puts text into a Board and then calls
// HandleGroupChange itself, so one Edit is one handled change. The Board keeps the colours and
// texts along with counts of writes, which lets the tests tell a readout written again with the
// same text from one left alone. BoardSnapshot holds that state for comparing before and after,
// and LoggingReadout wraps a Board where the order of the calls matters.
void Edit(Board& board, int index, const QString& text) {
    board.setEntryText(index, text);
    HandleGroupChange(board, index, u"."_s);
}

// A readout that logs the order of what the change handler does.
class LoggingReadout final : public Readout {
public:
    QStringList log;
    // Open to the test, so that it can set the entry text directly without adding to the log.
    Board board;
    QString entryText(int i) const override { return board.entryText(i); }
    int entryMaxLength(int i) const override { return board.entryMaxLength(i); }
    // Each setter logs first and then passes the call on, so reads that follow see the new state.
    void setEntryColour(int i, Rgb c) override {
        log << u"colour %1"_s.arg(i);
        board.setEntryColour(i, c);
    }
    QString slotText(int s) const override { return board.slotText(s); }
    void setSlotText(int s, const QString& t) override {
        log << u"slot %1"_s.arg(s);
        board.setSlotText(s, t);
    }
    QString slotCaption(int s) const override { return board.slotCaption(s); }
    QString slotUnit(int s) const override { return board.slotUnit(s); }
    QString ticksText() const override { return board.ticksText(); }
    void setTicksText(const QString& t) override {
        log << u"ticks"_s;
        board.setTicksText(t);
    }
};

} // namespace

class TestChangeHandler : public QObject {
    Q_OBJECT
private slots:
    void completenessColour_data();
    void completenessColour();
    void recoloursBeforeDecoding_data();
    void recoloursBeforeDecoding();
    void emptyingChangesNoReadout();
    void shortenedGroupKeepsRemovedFields();
    void groupsNeverTouchOtherReadouts();
    void singleCharacterChangesInUT6();
    void unknownIndexDoesNothing();
};

void TestChangeHandler::completenessColour_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("complete");
    QTest::newRow("UT2 six digits") << 1 << u"123456"_s << true;
    QTest::newRow("UT2 five digits") << 1 << u"12345"_s << false;
    QTest::newRow("UT3 eight") << 2 << u"12345678"_s << true;
    QTest::newRow("UT3 six") << 2 << u"123456"_s << false;
    // Nine of ten characters: one short is enough for red.
    QTest::newRow("UT6 nine") << 5 << u"123456789"_s << false;
    // Completeness goes by length alone; the underscore and the dot count like digits.
    QTest::newRow("UT6 ten with underscore") << 5 << u"12345_789."_s << true;
    QTest::newRow("empty") << 4 << QString() << false;
}

void TestChangeHandler::completenessColour() {
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(bool, complete);
    Board board;
    Edit(board, index, text);
    QCOMPARE(board.entryColour(index), complete ? kLightGreen : kLightRed);
    // The colour is set again on every change, even when it stays the same.
    HandleGroupChange(board, index, u"."_s);
    // One write comes from Edit and one from the repeated call.
    QCOMPARE(board.colourWrites(index), 2);
}

void TestChangeHandler::recoloursBeforeDecoding_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("UT2") << 1 << u"1"_s << QStringList{u"colour 1"_s, u"ticks"_s};
    // One digit already yields two readouts, since both counters share the first byte.
    QTest::newRow("UT3") << 2 << u"1"_s << QStringList{u"colour 2"_s, u"slot 0"_s, u"slot 1"_s};
    QTest::newRow("UT4") << 3 << u"1"_s << QStringList{u"colour 3"_s, u"slot 10"_s};
    // Each digit of this group is a field of its own, so two digits give two slots.
    QTest::newRow("UT5") << 4 << u"12"_s << QStringList{u"colour 4"_s, u"slot 13"_s, u"slot 14"_s};
    QTest::newRow("UT6") << 5 << u"1"_s << QStringList{u"colour 5"_s, u"slot 19"_s};
    // Emptying a group sets the colour and writes no slot.
    QTest::newRow("emptied") << 3 << QString() << QStringList{u"colour 3"_s};
}

void TestChangeHandler::recoloursBeforeDecoding() {
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    LoggingReadout readout;
    // Setting the text on the inner board leaves the log empty, so it holds only what the handler
    // does.
    readout.board.setEntryText(index, text);
    HandleGroupChange(readout, index, u"."_s);
    QCOMPARE(readout.log, expected);
}

void TestChangeHandler::emptyingChangesNoReadout() {
    Board board;
    // Groups are numbered from 1 and the sample array from 0, hence index - 1.
    for (int index = kFirstGroup; index <= kLastGroup; ++index)
        Edit(board, index, kSampleBeacon[index - 1]);
    const BoardSnapshot before(board);
    for (int index = kFirstGroup; index <= kLastGroup; ++index) {
        Edit(board, index, QString());
        QCOMPARE(board.entryColour(index), kLightRed);
    }
    const BoardSnapshot after(board);
    QCOMPARE(after.texts, before.texts);
    // Equal texts alone would not show that a readout had been written again with the same value;
    // the counts do.
    QCOMPARE(after.writes, before.writes);
    QCOMPARE(after.ticks, before.ticks);
    QCOMPARE(after.ticksWrites, before.ticksWrites);
}

void TestChangeHandler::shortenedGroupKeepsRemovedFields() {
    Board board;
    Edit(board, 3, u"FFFFFF"_s);
    // 80 reaches only the first field, which falls from 19.7 to 9.9. Slots 11 and 12 keep the
    // values of the earlier FF bytes.
    Edit(board, 3, u"80"_s);
    QCOMPARE(board.slotText(10), u"9.9"_s);
    QCOMPARE(board.slotText(11), u"19.7"_s);
    QCOMPARE(board.slotText(12), u"103.7"_s);

    Edit(board, 2, u"A5250080"_s);
    // 1F sets slot 0 to 31 (its low five bits). Slots 3 and 9 belong to later bytes, so they still
    // show what A5250080 gave.
    Edit(board, 2, u"1F"_s);
    QCOMPARE(board.slotText(0), u"31"_s);
    QCOMPARE(board.slotText(3), u"UNDEPLOYED"_s);
    QCOMPARE(board.slotText(9), u"2.4"_s);

    Edit(board, 5, u"FFFFFFFFFF"_s);
    // Six zeros cover slots 19 to 24, so slot 24 drops to -77.5. Slots 28 and 29 come from the
    // seventh character onwards and keep their values from the F digits.
    Edit(board, 5, u"000000"_s);
    QCOMPARE(board.slotText(24), u"-77.5"_s);
    QCOMPARE(board.slotText(28), u"93.2"_s);
    QCOMPARE(board.slotText(29), u"19.5"_s);
}

void TestChangeHandler::groupsNeverTouchOtherReadouts() {
    Board board;
    for (int index = kFirstGroup; index <= kLastGroup; ++index) {
        const BoardSnapshot before(board);
        const QString text = kSampleBeacon[index - 1];
        // Every prefix, as the text is typed character by character.
        for (qsizetype n = 1; n <= text.size(); ++n)
            Edit(board, index, text.left(n));
        const BoardSnapshot after(board);
        const QSet<int> own = SlotsOf(index);
        // A slot of this group must be written at least once on the way to the full text, and a
        // slot of another group not at all.
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (!own.contains(slot))
                QCOMPARE(after.writes[slot], before.writes[slot]);
            else
                QVERIFY(after.writes[slot] > before.writes[slot]);
        }
        // Only the first group may write the ticks.
        QCOMPARE(after.ticksWrites > before.ticksWrites, index == 1);
        // Earlier groups were recoloured once for each typed character, so their count equals
        // their length. Later groups have not been touched yet and stand at 0.
        for (int other = kFirstGroup; other <= kLastGroup; ++other) {
            if (other != index)
                QCOMPARE(board.colourWrites(other),
                         other < index ? int(kSampleBeacon[other - 1].size()) : 0);
        }
    }
    // No group owns slots 26 and 27, so they are still blank after the whole beacon.
    QCOMPARE(board.slotWrites(26), 0);
    QCOMPARE(board.slotWrites(27), 0);
    QVERIFY(board.slotText(26).isEmpty());
    QVERIFY(board.slotText(27).isEmpty());
}

void TestChangeHandler::singleCharacterChangesInUT6() {
    Board board;
    Edit(board, 5, u"8888888888"_s);
    const BoardSnapshot before(board);

    // Slot numbers do not follow the order of the characters here: the seventh character belongs
    // to slot 28 and the eighth to slot 25.
    Edit(board, 5, u"888888F888"_s); // seventh character: second battery
    QCOMPARE(board.slotText(28), u"93.2"_s);
    QCOMPARE(board.slotText(25), before.texts[25]);
    Edit(board, 5, u"888888FF88"_s); // eighth character: FM transmitter
    QCOMPARE(board.slotText(25), u"93.8"_s);
    QCOMPARE(board.slotText(28), u"93.2"_s);

    // Every present field is written again, with unchanged texts where its
    // digit did not change.
    const BoardSnapshot after(board);
    for (int slot : SlotsOf(5)) {
        // Two edits came after the first snapshot, so each slot gains exactly two writes, even
        // where the text stays the same.
        QCOMPARE(after.writes[slot], before.writes[slot] + 2);
        if (slot != 25 && slot != 28)
            QCOMPARE(after.texts[slot], before.texts[slot]);
    }
}

void TestChangeHandler::unknownIndexDoesNothing() {
    LoggingReadout readout;
    // 0 and 6 lie just outside the valid range of 1 to 5. The log must stay empty, so not even a
    // colour is set.
    for (int index : {-1, 0, 6, 30})
        HandleGroupChange(readout, index, u"."_s);
    QVERIFY(readout.log.isEmpty());
}

QTEST_GUILESS_MAIN(TestChangeHandler)
#include "tst_change_handler.moc"
