// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/board.h"
#include "decoding/change_handler.h"
#include "report/report.h"
#include "support/context_menu.h"
#include "support/samples.h"
#include "ui/caption_frame.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QValidator>

using namespace orbisk;
using namespace orbisk::testing;
using namespace Qt::StringLiterals;

namespace {

// Types `keys` into `widget`: tokens separated by blanks. A token of one
// character types that character; any other token is a key name as
// QKeySequence reads it ("Backspace", "Ctrl+V", "Shift+End"); "Blank" is the
// space bar.
void Type(QWidget* widget, const QString& keys) {
    // Events go straight to the widget, so the keys arrive even while another widget holds the
    // focus. Two blanks in a row yield no empty token, because empty parts are skipped.
    for (const QString& token : keys.split(u' ', Qt::SkipEmptyParts)) {
        if (token.size() == 1) {
            const QChar c = token.at(0);
            // Qt numbers the letter keys by their capitals, so "a" becomes 0x41, the code of
            // Key_A, while its text stays "a". Other ASCII characters stand for themselves, as "_"
            // does, and characters from 128 up get Key_unknown and are known by their text alone.
            const int key = c.isLetterOrNumber() && c.unicode() < 128
                                ? static_cast<int>(c.toUpper().unicode())
                                : (c.unicode() < 128 ? static_cast<int>(c.unicode())
                                                     : static_cast<int>(Qt::Key_unknown));
            // The event carries the character exactly as written and no modifier, even for "G" or
            // "_". Any capitalising seen in a box is therefore the window's work.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, token);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, token);
            QApplication::sendEvent(widget, &press);
            QApplication::sendEvent(widget, &release);
            continue;
        }
        if (token == u"Blank"_s) {
            QTest::keyClick(widget, Qt::Key_Space);
            continue;
        }
        // Only the first chord of the name counts: "Ctrl+V" gives Key_V with the Control modifier.
        const QKeyCombination combination = QKeySequence::fromString(token)[0];
        // A misspelt key name fails here with the token as the message. A failing QVERIFY returns
        // from this helper only; the calling test is marked as failed but runs on.
        QVERIFY2(combination.key() != Qt::Key_unknown, qPrintable(token));
        QTest::keyClick(widget, combination.key(), combination.keyboardModifiers());
    }
}

// "1F" as the keys "1 F".
QString Keys(const QString& text) {
    QStringList keys;
    for (const QChar c : text)
        keys << QString(c);
    return keys.join(u' ');
}

// Base is the palette role a line edit fills its background with, so this reads the colour set on
// the box without grabbing pixels.
QColor BaseColour(const QWidget* w) {
    return w->palette().color(QPalette::Base);
}

// Drags `text` from another program onto `box` and drops it right of the
// box's last character.
void Drop(QLineEdit* box, const QString& text) {
    // Both events below hold a pointer to this object, so it has to live until the drop has been
    // delivered.
    QMimeData mime;
    mime.setText(text);
    // Four pixels from the right edge lies beyond a short text, and a line edit puts the drop at
    // the nearest caret place, which is then the end of the text.
    const QPoint at(box->width() - 4, box->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
    QVERIFY(drop.isAccepted());
}

// The edit sequence after which Qt 6.4's line edit has its caret past the
// end of its text: type 5, paste B, type 6, then Undo twice and Redo once from
// the context menu, which leaves "5B".
void UndoTwiceRedoOnce(QLineEdit* box) {
    // The paste between the two typed characters matters: the text runs "5", "5B", "5B6", back to
    // "5B" and "5", then forward to "5B".
    QApplication::clipboard()->setText(u"B"_s);
    Type(box, u"5 Ctrl+V 6"_s);
    QVERIFY(ChooseFromContextMenu(box, UndoItem()));
    QVERIFY(ChooseFromContextMenu(box, UndoItem()));
    QVERIFY(ChooseFromContextMenu(box, RedoItem()));
}

// One edit of the redo-then-edit table, with "EEEBFEED" on the clipboard.
void EditAfterRedo(QLineEdit* box, const QString& edit) {
    // Set here and not earlier, because UndoTwiceRedoOnce needs "B" on the clipboard. Eight
    // characters after "5B" would make ten, so a box of six must also cut them.
    QApplication::clipboard()->setText(u"EEEBFEED"_s);
    // Two names are handled specially; any other edit text is passed to Type as keys.
    if (edit == u"context menu Paste"_s)
        QVERIFY(ChooseFromContextMenu(box, PasteItem()));
    else if (edit == u"drop"_s)
        Drop(box, u"EEEBFEED"_s);
    else
        Type(box, edit);
}

} // namespace

// Drives a real MainWindow with key, clipboard, drop and menu events and checks its texts,
// colours, focus and geometry. Qt Test takes the rows for a test from the function of the same
// name ending in _data, and runs init and cleanup around every row, so nothing typed in one row
// reaches the next. The clipboard outlives the window, which is why the tests that paste set it
// first.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startsEmptyWithFocusInUT2();
    void keyFilter_data();
    void keyFilter();
    void pasting_data();
    void pasting();
    void entryGuard_data();
    void entryGuard();
    void redoThenEdit_data();
    void redoThenEdit();
    void copyWorksInReadoutsOnly();
    void completenessColours();
    void typedBeaconFillsReadouts();
    void rewrittenReadoutShowsItsStart_data();
    void rewrittenReadoutShowsItsStart();
    void tabOrder();
    void layout();
    void captionsFitTheirLabels();
    void accessibleNames();
    void exitClosesEverything();
    void screenshot();

private:
    // Owned by the test object: init creates it, cleanup deletes it, and it is null in between.
    MainWindow* window_ = nullptr;
};

void TestMainWindow::init() {
    // The decimal separator is fixed to a point, so that expected texts such as "2.4" hold under
    // every locale.
    window_ = new MainWindow(u"."_s);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    // Focus checks and Tab moves need an active window; being exposed is not enough, so the test
    // waits for both. If a check in init fails, Qt Test does not run the test function.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_));
}

void TestMainWindow::cleanup() {
    delete window_;
    window_ = nullptr;
}

void TestMainWindow::startsEmptyWithFocusInUT2() {
    // The boxes count from 1 but the labels from UT2, so index 1 is UT2 and index 5 is UT6.
    QCOMPARE(QApplication::focusWidget(), window_->Text1[1]);
    for (int i = kFirstGroup; i <= kLastGroup; ++i) {
        QVERIFY(window_->Text1[i]->text().isEmpty());
        QCOMPARE(BaseColour(window_->Text1[i]), QColor(Qt::white));
    }
    for (int slot = 0; slot < kSlotCount; ++slot)
        QVERIFY(window_->Text3[slot]->text().isEmpty());
    QVERIFY(window_->Text2->text().isEmpty());
}

// The column "calls" is the number of groupDecoded signals the keys should cause. It counts
// changes of the text, not keystrokes: a dropped key, a caret move or a refused character adds
// nothing.
void TestMainWindow::keyFilter_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("calls");
    QTest::newRow("3a arrives as 3A") << 1 << u"3 a"_s << u"3A"_s << 2;
    QTest::newRow("a to f capitalised") << 2 << u"a b c d e f"_s << u"ABCDEF"_s << 6;
    QTest::newRow("digits and capitals pass") << 2 << u"0 9 A F"_s << u"09AF"_s << 4;
    QTest::newRow("point and underscore pass") << 3 << u". _"_s << u"._"_s << 2;
    QTest::newRow("g dropped") << 1 << u"g"_s << QString() << 0;
    QTest::newRow("G dropped") << 1 << u"G"_s << QString() << 0;
    QTest::newRow("z and Z dropped") << 1 << u"z Z"_s << QString() << 0;
    QTest::newRow("blank dropped") << 1 << u"Blank"_s << QString() << 0;
    QTest::newRow("minus dropped") << 1 << u"-"_s << QString() << 0;
    QTest::newRow("Enter and Escape dropped") << 1 << u"Return Enter Esc"_s << QString() << 0;
    QTest::newRow("non-ASCII dropped") << 1 << u"\u00E9 \u00C4"_s << QString() << 0;
    QTest::newRow("Backspace in empty box") << 1 << u"Backspace"_s << QString() << 0;
    // Three calls: "1", "12" and "1" again. A deletion is a change like any other and has to be
    // decoded too.
    QTest::newRow("Backspace deletes") << 1 << u"1 2 Backspace"_s << u"1"_s << 3;
    QTest::newRow("Delete deletes") << 1 << u"1 2 Home Delete"_s << u"2"_s << 3;
    QTest::newRow("arrows edit as usual") << 1 << u"1 2 Left 3"_s << u"132"_s << 3;
    // Replacing the selection is one change, so "1", "12" and "A" make three calls. A separate
    // call for the emptied box would make four.
    QTest::newRow("selection replaced") << 2 << u"1 2 Home Shift+End a"_s << u"A"_s << 3;
    // The box holds six characters, so the seventh key leaves the text alone and causes no call.
    QTest::newRow("seventh character refused") << 1 << u"1 2 3 4 5 6 7"_s << u"123456"_s << 6;
    // Everything is selected when Ctrl+X arrives, so a cut that got through would empty the box,
    // and an undo would change the text or the count.
    QTest::newRow("Ctrl+C, Ctrl+X, Ctrl+Z do nothing")
        << 1 << u"1 2 Home Shift+End Ctrl+C Ctrl+X Ctrl+Z"_s << u"12"_s << 2;
    // Had Ctrl+A selected the "1", the "a" would have replaced it and left "A"; "1A" proves that
    // it did not.
    QTest::newRow("Ctrl+A dropped, so a then replaces nothing")
        << 1 << u"1 Ctrl+A a"_s << u"1A"_s << 2;
    // Unlike the other Ctrl keys here, this one is let through. It deletes the whole word "12" in
    // one change, hence three calls and not four.
    QTest::newRow("Ctrl+Backspace passes") << 5 << u"1 2 Ctrl+Backspace"_s << QString() << 3;
}

void TestMainWindow::keyFilter() {
    QFETCH(int, index);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    QFETCH(int, calls);
    // The spy has to exist before the first key, as it records only signals sent after its
    // creation.
    QSignalSpy decoded(window_, &MainWindow::groupDecoded);
    QLineEdit* entry = window_->Text1[index];
    entry->setFocus();
    Type(entry, keys);
    QCOMPARE(entry->text(), expected);
    QCOMPARE(decoded.count(), calls);
    // A right count could still come from the wrong box, so the index sent with each signal is
    // checked as well.
    for (const QList<QVariant>& call : decoded)
        QCOMPARE(call.at(0).toInt(), index);
}

void TestMainWindow::pasting_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    // Pasted text skips the key filter: the small letters stay small and the blank stays in.
    QTest::newRow("lower case and blank unfiltered")
        << 2 << u"ab cd"_s << u"Ctrl+V"_s << u"ab cd"_s;
    // Sixteen characters are cut to the six that box 1 holds.
    QTest::newRow("over-long text cut to the maximum")
        << 1 << u"0123456789ABCDEF"_s << u"Ctrl+V"_s << u"012345"_s;
    QTest::newRow("Shift+Insert pastes too") << 5 << u"0x-zz"_s << u"Shift+Ins"_s << u"0x-zz"_s;
}

void TestMainWindow::pasting() {
    QFETCH(int, index);
    QFETCH(QString, clipboard);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    QApplication::clipboard()->setText(clipboard);
    QSignalSpy decoded(window_, &MainWindow::groupDecoded);
    QLineEdit* entry = window_->Text1[index];
    entry->setFocus();
    Type(entry, keys);
    QCOMPARE(entry->text(), expected);
    // A paste is one change however many characters it brings, so the group is decoded once and
    // not once per character.
    QCOMPARE(decoded.count(), 1);
}

// Every entry box has the guard that each edit passes: it keeps the text to
// the box's length and the caret within the text, and lets everything else
// through as it is.
void TestMainWindow::entryGuard_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCaret");
    QTest::newRow("empty") << 1 << QString() << 0 << QString() << 0;
    QTest::newRow("within the length") << 1 << u"12AB"_s << 2 << u"12AB"_s << 2;
    QTest::newRow("full") << 3 << u"80FF6C"_s << 6 << u"80FF6C"_s << 6;
    QTest::newRow("pasted text kept as it is") << 2 << u"ab cd"_s << 5 << u"ab cd"_s << 5;
    // The text has two characters, so a caret at 3 is moved back to 2 and the text is left alone.
    QTest::newRow("caret past the end") << 1 << u"5B"_s << 3 << u"5B"_s << 2;
    // Seven characters lose the last one, and the caret at 7 has to follow to 6, the new end.
    QTest::newRow("over the length") << 1 << u"5B EEEB"_s << 7 << u"5B EEE"_s << 6;
    // Box 5 holds ten characters, so two of the twelve go. The caret at 1 still lies within the
    // text and stays.
    QTest::newRow("UT6 over the length") << 5 << u"0123456789AB"_s << 1 << u"0123456789"_s << 1;
}

void TestMainWindow::entryGuard() {
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, expected);
    QFETCH(int, expectedCaret);
    for (int i = kFirstGroup; i <= kLastGroup; ++i)
        QVERIFY(window_->Text1[i]->validator() != nullptr);
    const QValidator* guard = window_->Text1[index]->validator();
    // validate takes both arguments by reference and writes its corrections into them, so the two
    // comparisons below read what the guard made of the input. The answer is Acceptable even for
    // corrected input, as any other answer could make the line edit refuse or undo the edit.
    QCOMPARE(guard->validate(text, caret), QValidator::Acceptable);
    QCOMPARE(text, expected);
    QCOMPARE(caret, expectedCaret);
}

// Qt 6.4's line edit leaves its caret past the end of its text after the
// redo of UndoTwiceRedoOnce; the next paste or typed character then overfills
// the box with a blank nobody typed ("5B EEEB" on a bare line edit). The
// window's box ends as a working line edit would, and the window decodes and
// saves only that.
void TestMainWindow::redoThenEdit_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("expected");
    QTest::newRow("paste by Ctrl+V") << u"Ctrl+V"_s << u"5BEEEB"_s;
    QTest::newRow("paste by Shift+Insert") << u"Shift+Ins"_s << u"5BEEEB"_s;
    QTest::newRow("context menu Paste") << u"context menu Paste"_s << u"5BEEEB"_s;
    QTest::newRow("typed character") << u"7"_s << u"5B7"_s;
    QTest::newRow("drop") << u"drop"_s << u"5BEEEB"_s;
}

void TestMainWindow::redoThenEdit() {
    QFETCH(QString, edit);
    QFETCH(QString, expected);
    QLineEdit* ut2 = window_->Text1[1];
    // Collects the box's text at the moment of every decode, so a wrong text that was decoded and
    // then put right would still show up.
    QStringList decoded;
    connect(window_, &MainWindow::groupDecoded, this,
            [&](int index) { decoded << window_->entryText(index); });

    UndoTwiceRedoOnce(ut2);
    QCOMPARE(ut2->text(), u"5B"_s);
    // The caret has to be back at 2, the end of "5B", before the next edit; a caret at 3 is what
    // lets a blank slip in.
    QCOMPARE(ut2->cursorPosition(), 2);
    EditAfterRedo(ut2, edit);
    QCOMPARE(ut2->text(), expected);
    // One entry for each step: type 5, paste B, type 6, undo, undo, redo, and the edit under test.
    // An extra or missing decode fails here even if the final text is right.
    QCOMPARE(decoded, (QStringList{u"5"_s, u"5B"_s, u"5B6"_s, u"5B"_s, u"5"_s, u"5B"_s, expected}));

    // A board given only the final text serves as the reference: if the window kept anything from
    // the steps in between, its ticks or report lines would differ. The text must be set before
    // HandleGroupChange is called for that group.
    Board board;
    board.setEntryText(1, expected);
    HandleGroupChange(board, 1, u"."_s);
    QCOMPARE(window_->ticksText(), board.ticksText());
    QCOMPARE(ReportLines(*window_), ReportLines(board)); // what Save writes

    // The same on a bare line edit of the same length shows Qt's fault.
    QLineEdit bare;
    // The length must match the window's box for the two results to be comparable. The bare box's
    // text is only logged and not compared, so the result does not hang on what this Qt version
    // makes of it.
    bare.setMaxLength(ut2->maxLength());
    bare.show();
    UndoTwiceRedoOnce(&bare);
    EditAfterRedo(&bare, edit);
    qInfo("a bare QLineEdit holds \"%s\" (%lld characters)", qPrintable(bare.text()),
          static_cast<long long>(bare.text().size()));
}

void TestMainWindow::copyWorksInReadoutsOnly() {
    QClipboard* clipboard = QApplication::clipboard();
    // A marker text: if Ctrl+C worked in an entry box, "12" would take its place.
    clipboard->setText(u"before"_s);
    QLineEdit* entry = window_->Text1[1];
    Type(entry, u"1 2 Home Shift+End Ctrl+C"_s);
    QCOMPARE(clipboard->text(), u"before"_s);

    // The selection made above is still there, since the dropped Ctrl+C did not touch it. "before"
    // has exactly six characters, so it fits the box whole.
    Type(entry, u"Ctrl+V"_s); // replaces the selection with the clipboard
    QCOMPARE(entry->text(), u"before"_s);

    QLineEdit* readout = window_->Text2;
    QVERIFY(readout->isReadOnly());
    // A read-only box must still take the focus by Tab, or its text could not be copied with the
    // keyboard alone.
    QVERIFY(readout->focusPolicy() & Qt::TabFocus);
    readout->setFocus();
    Type(readout, u"Home Shift+End Ctrl+C"_s);
    QCOMPARE(clipboard->text(), readout->text());
    // The whole text is still selected here, so a key that got through would replace it and the
    // readout would no longer equal the copy on the clipboard.
    Type(readout, u"1"_s);
    QCOMPARE(clipboard->text(), readout->text()); // typing changes nothing
}

void TestMainWindow::completenessColours() {
    QLineEdit* ut6 = window_->Text1[5];
    // Nine of the ten characters UT6 holds: one short, so the box has the colour of an incomplete
    // group.
    Type(ut6, u"1 2 3 4 5 6 7 8 9"_s);
    QCOMPARE(BaseColour(ut6), QColor(255, 192, 192));
    // The underscore counts as the tenth character, so completeness goes by length and not by
    // whether the characters are hex digits.
    Type(ut6, u"_"_s);
    QCOMPARE(BaseColour(ut6), QColor(192, 255, 192));
    Type(ut6, u"Backspace"_s);
    QCOMPARE(BaseColour(ut6), QColor(255, 192, 192));
    QCOMPARE(BaseColour(window_->Text1[1]), QColor(Qt::white)); // untouched box
}

void TestMainWindow::typedBeaconFillsReadouts() {
    Board expected;
    for (int i = kFirstGroup; i <= kLastGroup; ++i) {
        // Typed in small letters and compared with the sample as written, so this covers the
        // capitalising as well. The sample counts from 0, the boxes from 1.
        Type(window_->Text1[i], Keys(kSampleBeacon[i - 1].toLower()));
        QCOMPARE(window_->Text1[i]->text(), kSampleBeacon[i - 1]);
        expected.setEntryText(i, kSampleBeacon[i - 1]);
        // The reference board goes through the same groups in the same order, one change per group
        // where the window sees one per key.
        HandleGroupChange(expected, i, u"."_s);
    }
    for (int slot = 0; slot < kSlotCount; ++slot)
        QCOMPARE(window_->slotText(slot), expected.slotText(slot));
    // 1193046 seconds are 13 days (1123200) with 69846 left, which is 19 hours (68400), 24 minutes
    // (1440) and 6 seconds. The fixed texts from here on would catch an error that window and
    // board share.
    QCOMPARE(window_->ticksText(), u"1193046:  13d 19:24:06"_s);
    QCOMPARE(window_->slotText(3), u"UNDEPLOYED"_s);
    QCOMPARE(window_->slotText(9), u"2.4"_s);
    QCOMPARE(window_->slotText(12), u"-0.5"_s);
    QCOMPARE(window_->slotText(16), u"120.8"_s);
    QCOMPARE(window_->slotText(25), u"14.1"_s);
    QVERIFY(window_->slotText(26).isEmpty());
    QVERIFY(window_->slotText(27).isEmpty());
}

// A keystroke that leaves a readout's text as it is still brings the readout
// back to the start of its text, as any write does.
void TestMainWindow::rewrittenReadoutShowsItsStart_data() {
    QTest::addColumn<QString>("inReadout");
    QTest::addColumn<bool>("focusBack");
    QTest::newRow("cursor left at the end") << u"End"_s << true;
    QTest::newRow("text selected, typing goes on") << u"Home Shift+End"_s << false;
}

void TestMainWindow::rewrittenReadoutShowsItsStart() {
    QFETCH(QString, inReadout);
    QFETCH(bool, focusBack);
    QLineEdit* ut3 = window_->Text1[2];
    QLineEdit* antenna = window_->Text3[3];
    Type(ut3, u"A 5 2 5"_s);
    QCOMPARE(antenna->text(), u"UNDEPLOYED"_s);

    antenna->setFocus();
    Type(antenna, inReadout);
    // Makes sure the readout really was moved away from its start; otherwise the checks at the end
    // would pass without proving anything.
    QVERIFY(antenna->cursorPosition() != 0 || antenna->hasSelectedText());
    // In the other row the focus stays in the readout while the key goes straight to UT3, so the
    // selection is not lost through a change of focus.
    if (focusBack)
        ut3->setFocus();
    // "A525" becomes "A5250": the new digit opens a third byte, so the antenna text is written
    // again unchanged.
    Type(ut3, u"0"_s); // the second status byte stays 25
    QCOMPARE(antenna->text(), u"UNDEPLOYED"_s);
    // QLineEdit::setText leaves the cursor at the end of the text, so the window has to move it
    // back to 0 itself.
    QCOMPARE(antenna->cursorPosition(), 0);
    QVERIFY(!antenna->hasSelectedText());
}

void TestMainWindow::tabOrder() {
    QList<QWidget*> expected;
    for (int i = kFirstGroup; i <= kLastGroup; ++i)
        expected << window_->Text1[i];
    expected << window_->Print;
    // The order of the slots on the Tab path is not numeric, so it is spelt out. Slots 26 and 27
    // are left out here and follow after Text2.
    for (int slot : {0,  1,  2,  7,  3, 4,  5,  6,  8,  29, 18, 17, 16, 15,
                     14, 13, 11, 10, 9, 28, 25, 24, 23, 22, 21, 20, 19, 12})
        expected << window_->Text3[slot];
    // The first box stands at the end once more, to prove that the path closes into a ring.
    expected << window_->Text2 << window_->Text3[26] << window_->Text3[27] << window_->Picture1
             << window_->Text1[1];

    QCOMPARE(QApplication::focusWidget(), expected.first());
    for (qsizetype i = 1; i < expected.size(); ++i) {
        // Tab is sent to whatever has the focus now, so the loop follows the real path and stops
        // at the first step that goes astray.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() == expected[i],
                 qPrintable(u"step %1: %2"_s.arg(i).arg(
                     QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                 : u"none"_s)));
    }
}

void TestMainWindow::layout() {
    const MainWindow& w = *window_;
    QCOMPARE(w.windowTitle(), u"  Orbisk"_s);
    QCOMPARE(w.centralWidget()->size(), QSize(439, 470));
    // Equal minimum and maximum sizes leave the user nothing to drag.
    QCOMPARE(w.minimumSize(), w.maximumSize()); // not resizable
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(w.centralWidget()->palette().color(QPalette::Window), QColor(224, 224, 224));

    // Frames, in pixels of 15 twips.
    QCOMPARE(w.Frame[1]->geometry(), QRect(8, 8, 209, 177));
    QCOMPARE(w.Frame[2]->caption(), u"Status "_s);
    QCOMPARE(w.Frame[4]->geometry(), QRect(224, 192, 209, 225));
    QCOMPARE(w.Frame[5]->geometry(), QRect(8, 424, 345, 41));
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(w.Frame[i]->captionColour(), QColor(128, 128, 128));
    QCOMPARE(w.Print->geometry(), QRect(368, 432, 65, 33));
    QCOMPARE(w.Print->text(), u"Save"_s);
    QVERIFY(!w.Print->isDefault() && !w.Print->autoDefault());

    // Entry boxes and the picture of the fixed first group.
    QCOMPARE(w.Text1[5]->geometry(), QRect(48, 144, 145, 22));
    QCOMPARE(w.Text1[5]->parentWidget(), w.Frame[1]);
    QCOMPARE(w.Text1[3]->maxLength(), 6);
    QCOMPARE(w.Text1[5]->maxLength(), 10);
    // Either the font asks for fixed pitch or the font actually found has it; the second covers a
    // family that is fixed without being marked so.
    QVERIFY(w.Text1[2]->font().fixedPitch() || QFontInfo(w.Text1[2]->font()).fixedPitch());
    QVERIFY(w.Text1[2]->font().bold());
    QCOMPARE(w.Picture1->geometry(), QRect(48, 24, 145, 17));
    QCOMPARE(w.Picture1->pixmap().size(), QSize(141, 17));

    // Readout rows: place, container, caption, unit, tooltip.
    QCOMPARE(w.Text3[29]->geometry(), QRect(112, 192, 41, 19));
    QCOMPARE(w.Text3[29]->parentWidget(), w.Frame[3]);
    QCOMPARE(w.Label3[28]->geometry(), QRect(16, 152, 97, 17));
    QCOMPARE(w.Label3[28]->parentWidget(), w.Frame[4]);
    QCOMPARE(w.Label3[28]->toolTip(), u"received from OBC"_s);
    QCOMPARE(w.Label3[12]->toolTip(), u"received from communication subsystem"_s);
    QVERIFY(w.Label3[13]->toolTip().isEmpty());
    QCOMPARE(w.Label4[21]->geometry(), QRect(168, 56, 17, 17));
    QCOMPARE(w.Label4[13]->text(), u"mA"_s);
    QCOMPARE(w.Text2->geometry(), QRect(8, 16, 329, 19));
    QVERIFY(w.Text2->font().bold());
    QVERIFY(!w.Text3[0]->font().bold());

    // Never visible: the spare slots lie right of the window, the status
    // units right of their frame.
    for (int slot : {26, 27}) {
        QCOMPARE(w.Text3[slot]->parentWidget(), w.centralWidget());
        QVERIFY(w.Text3[slot]->x() >= w.centralWidget()->width());
        QVERIFY(w.Label3[slot]->x() >= w.centralWidget()->width());
    }
    for (int slot = 0; slot <= 8; ++slot)
        QVERIFY(w.Label4[slot]->x() >= w.Frame[2]->width());

    // The menu: File > Exit, and Info as a command of its own.
    QCOMPARE(w.MnuF->title(), u"File"_s);
    // Compares the whole list, so an added entry or separator in the File menu fails as well.
    QCOMPARE(w.MnuF->actions(), QList<QAction*>{w.MnuExit});
    QCOMPARE(w.MnuExit->text(), u"Exit"_s);
    QCOMPARE(w.MenuInfo->text(), u"Info"_s);
    // With no submenu of its own, Info acts directly when it is chosen from the menu bar.
    QVERIFY(w.MenuInfo->menu() == nullptr);
    QVERIFY(w.MnuExit->shortcut().isEmpty());
}

void TestMainWindow::captionsFitTheirLabels() {
    // Measures the text in the label's own font as one line, so the result depends on the fonts of
    // the machine. A text exactly as wide as its label still fits.
    const auto fits = [](const QLabel* label) {
        return label->fontMetrics().horizontalAdvance(label->text()) <= label->width();
    };
    for (int slot = 0; slot < kSlotCount; ++slot) {
        QVERIFY2(fits(window_->Label3[slot]), qPrintable(window_->Label3[slot]->text()));
        QVERIFY2(fits(window_->Label4[slot]), qPrintable(window_->Label4[slot]->text()));
    }
    for (int i = kFirstGroup; i <= kLastGroup; ++i)
        QVERIFY(fits(window_->Label1[i]));
    QVERIFY(fits(window_->UT1));
}

void TestMainWindow::accessibleNames() {
    // The name is one ahead of the index: Text1[1] is "UT2" and Text1[5] is "UT6".
    for (int i = kFirstGroup; i <= kLastGroup; ++i)
        QCOMPARE(window_->Text1[i]->accessibleName(), u"UT%1"_s.arg(i + 1));
    for (int slot = 0; slot < kSlotCount; ++slot)
        QCOMPARE(window_->Text3[slot]->accessibleName(), window_->Label3[slot]->text());
    QCOMPARE(window_->Text2->accessibleName(), u"Time ticks"_s);
}

void TestMainWindow::exitClosesEverything() {
    // It has no parent and so is a top-level window, which would stay open if Exit closed only the
    // main window.
    QWidget other; // stands for any other window of the program
    other.show();
    window_->MnuExit->trigger();
    QVERIFY(!window_->isVisible());
    QVERIFY(!other.isVisible());
}

void TestMainWindow::screenshot() {
    // On a real X server, keep a picture of the window for people to look at.
    const QString dir = qEnvironmentVariable("ORBISK_SCREENSHOT_DIR");
    // Both conditions are needed: a folder to write to and the xcb platform. Otherwise the test
    // counts as skipped, not as failed.
    if (dir.isEmpty() || QGuiApplication::platformName() != u"xcb"_s)
        QSKIP("screenshots are taken on a real X server with ORBISK_SCREENSHOT_DIR set");
    for (int i = kFirstGroup; i <= kLastGroup; ++i)
        Type(window_->Text1[i], Keys(kSampleBeacon[i - 1]));
    // The grab below reads what is on the screen, so the window needs time to paint the typed text
    // first.
    QTest::qWait(200);
    const QPixmap shot = window_->screen()->grabWindow(window_->winId());
    QVERIFY(!shot.isNull());
    // mkpath also succeeds when the folder is already there, so repeated runs work; the picture
    // has a fixed name and replaces the last one.
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(shot.save(dir + u"/main-window.png"_s));
}

// Supplies a main with a QApplication, which widgets need, and runs the private slots as tests.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
