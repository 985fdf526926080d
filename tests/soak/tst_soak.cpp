// SPDX-License-Identifier: GPL-3.0-or-later
// A long random session on the real main window: typed keys (hex digits and
// everything else), editing and cursor keys, pastes through the clipboard
// (non-ASCII and over-long text too), cuts, Undo and Redo from the entry
// boxes' context menu, across the five entry boxes, and a Save every few
// thousand steps. An in-memory board takes the same steps: after every step it
// is given the entry texts the window has, and the window must show exactly
// the board's readouts and colours. After every step each box must also hold
// at most its group's length, with its caret within the text.
//
// Redo is only offered by the context menu (the key filter drops Ctrl+Y and
// Ctrl+Shift+Z). In Qt 6.4 a redo can leave a line edit's caret past the end
// of its text, and the next paste or typed character then overfills the box
// with a blank nobody typed; the window's entry guard (ui/entry_guard.h)
// keeps its boxes from that, and this session checks it.
//
// ORBISK_SOAK_SEED repeats a session (the seed is printed at the start);
// ORBISK_SOAK_STEPS changes its length (default 100000).

#include "decoding/board.h"
#include "decoding/change_handler.h"
#include "report/report.h"
#include "support/context_menu.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <deque>
#include <random>

using namespace orbisk;
using namespace orbisk::testing;
using namespace Qt::StringLiterals;

namespace {

constexpr int kSaveEvery = 5000;
constexpr std::size_t kHistory = 16; // steps shown when a check fails

quint64 EnvironmentNumber(const char* name, quint64 otherwise) {
    bool ok = false;
    const quint64 value = qEnvironmentVariable(name).toULongLong(&ok);
    return ok ? value : otherwise;
}

// Characters a listener might type: mostly the box's own, then anything.
const QString kHexDigits = u"0123456789ABCDEFabcdef"_s;
const QString kOtherTyped = u"._ gGzZ-+,;#&xX\u00e4\u00df\u20ac\u4e2d"_s;
// Pieces of pasted text: non-ASCII (a surrogate pair too), blanks, prefixes,
// line breaks.
const QStringList kPastePieces{u"\u00e4"_s, u"\u00df"_s, u"\u20ac"_s, u"\U0001F600"_s,
                               u"\u4e2d"_s, u" "_s,      u"\t"_s,     u"\r\n"_s,
                               u"0x"_s,     u"&H"_s,     u"."_s,      u"_"_s};

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* name;
};
// Editing, cursor and selection keys, the clipboard and undo keys of the
// desktop (Shift+Del cuts, Shift+Ins pastes, F14 undoes), and control keys
// that the key filter drops.
const std::array<Key, 29> kKeys{{
    {Qt::Key_Backspace, Qt::NoModifier, "Backspace"},
    {Qt::Key_Backspace, Qt::ControlModifier, "Ctrl+Backspace"},
    {Qt::Key_Delete, Qt::NoModifier, "Del"},
    {Qt::Key_Delete, Qt::ControlModifier, "Ctrl+Del"},
    {Qt::Key_Left, Qt::NoModifier, "Left"},
    {Qt::Key_Right, Qt::NoModifier, "Right"},
    {Qt::Key_Home, Qt::NoModifier, "Home"},
    {Qt::Key_End, Qt::NoModifier, "End"},
    {Qt::Key_Left, Qt::ShiftModifier, "Shift+Left"},
    {Qt::Key_Right, Qt::ShiftModifier, "Shift+Right"},
    {Qt::Key_Home, Qt::ShiftModifier, "Shift+Home"},
    {Qt::Key_End, Qt::ShiftModifier, "Shift+End"},
    {Qt::Key_Left, Qt::ControlModifier, "Ctrl+Left"},
    {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Right"},
    {Qt::Key_Delete, Qt::ShiftModifier, "Shift+Del"},
    {Qt::Key_Insert, Qt::ShiftModifier, "Shift+Ins"},
    {Qt::Key_Insert, Qt::ControlModifier, "Ctrl+Ins"},
    {Qt::Key_F14, Qt::NoModifier, "F14"},
    {Qt::Key_V, Qt::ControlModifier, "Ctrl+V"},
    {Qt::Key_A, Qt::ControlModifier, "Ctrl+A"},
    {Qt::Key_C, Qt::ControlModifier, "Ctrl+C"},
    {Qt::Key_X, Qt::ControlModifier, "Ctrl+X"},
    {Qt::Key_Z, Qt::ControlModifier, "Ctrl+Z"},
    {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Z"},
    {Qt::Key_Y, Qt::ControlModifier, "Ctrl+Y"},
    {Qt::Key_Return, Qt::NoModifier, "Enter"},
    {Qt::Key_Escape, Qt::NoModifier, "Esc"},
    {Qt::Key_Tab, Qt::NoModifier, "Tab"},
    {Qt::Key_Space, Qt::NoModifier, "Space"},
}};

// A key press and release that types `c`, as a keyboard sends them.
void TypeCharacter(QWidget* widget, QChar c) {
    const int key = c.unicode() < 128 ? static_cast<int>(c.toUpper().unicode())
                                      : static_cast<int>(Qt::Key_unknown);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// `text` with its line breaks and other control characters shown as \uXXXX.
QString Visible(const QString& text) {
    QString shown;
    for (const QChar c : text)
        shown += c.isPrint() ? QString(c) : u"\\u%1"_s.arg(uint{c.unicode()}, 4, 16, QChar(u'0'));
    return u'"' + shown + u'"';
}

QByteArray ExpectedReport(const Readout& readout) {
    QByteArray bytes;
    for (const QString& line : ReportLines(readout))
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Session {
public:
    explicit Session(quint64 seed) : random_(seed) {}

    // One random step on box `box`; returns what it did, for the failure log.
    QString step(QLineEdit* box) {
        const int kind = pick(100);
        if (kind < 35) {
            const QChar c = kHexDigits[pick(kHexDigits.size())];
            TypeCharacter(box, c);
            return u"type %1"_s.arg(c);
        }
        if (kind < 45) {
            const QChar c = kOtherTyped[pick(kOtherTyped.size())];
            TypeCharacter(box, c);
            return u"type U+%1"_s.arg(uint{c.unicode()}, 4, 16, QChar(u'0'));
        }
        if (kind < 78) {
            const Key& k = kKeys[static_cast<std::size_t>(pick(kKeys.size()))];
            if (k.key == Qt::Key_V || k.key == Qt::Key_Insert)
                fillClipboard();
            QTest::keyClick(box, k.key, k.modifiers);
            return QString::fromLatin1(k.name);
        }
        if (kind < 85) {
            const QString text = fillClipboard();
            if (pick(2) == 0) {
                box->paste();
                return u"paste %1"_s.arg(Visible(text.left(40)));
            }
            ChooseFromContextMenu(box, PasteItem());
            return u"menu Paste %1"_s.arg(Visible(text.left(40)));
        }
        if (kind < 88) {
            box->cut();
            return u"cut"_s;
        }
        if (kind < 91)
            return ChooseFromContextMenu(box, UndoItem()) ? u"menu Undo"_s : u"menu Undo (off)"_s;
        if (kind < 95) {
            if (!ChooseFromContextMenu(box, RedoItem()))
                return u"menu Redo (off)"_s;
            ++redos_;
            return u"menu Redo"_s;
        }
        if (kind < 97) {
            box->selectAll();
            return u"select all"_s;
        }
        const int start = pick(box->text().size() + 1);
        const int length = pick(box->text().size() - start + 1) * (pick(2) == 0 ? 1 : -1);
        box->setSelection(start, length);
        return u"select %1 %2"_s.arg(start).arg(length);
    }

    int pick(qsizetype n) {
        return static_cast<int>(std::uniform_int_distribution<qsizetype>(0, n - 1)(random_));
    }

    // Redo steps that found something to redo.
    int redos() const { return redos_; }

private:
    // Puts a random text on the clipboard: hex digits mixed with anything, at
    // times far longer than any box.
    QString fillClipboard() {
        QString text;
        const int length = pick(10) == 0 ? 20 + pick(400) : pick(12);
        while (text.size() < length) {
            if (pick(4) == 0)
                text += kPastePieces[pick(kPastePieces.size())];
            else
                text += kHexDigits[pick(kHexDigits.size())];
        }
        QApplication::clipboard()->setText(text);
        return text;
    }

    std::mt19937_64 random_;
    int redos_ = 0;
};

} // namespace

class TestSoak : public QObject {
    Q_OBJECT
private slots:
    void randomSessionMatchesBoard();
};

void TestSoak::randomSessionMatchesBoard() {
    const quint64 seed = EnvironmentNumber("ORBISK_SOAK_SEED", std::random_device{}());
    const quint64 steps = EnvironmentNumber("ORBISK_SOAK_STEPS", 100000);
    qInfo("soak: %llu steps, seed %llu (ORBISK_SOAK_SEED=%llu repeats this session)", steps, seed,
          seed);

    // Save writes "orbisk.tlm" into the current directory.
    const QString previousDir = QDir::currentPath();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));
    const auto restoreDir = qScopeGuard([&] { QDir::setCurrent(previousDir); });

    MainWindow window(u"."_s);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    Board board;
    std::array<int, kGroupCount + 1> decoded{};
    connect(&window, &MainWindow::groupDecoded, this,
            [&decoded](int index) { ++decoded.at(static_cast<std::size_t>(index)); });

    Session session(seed);
    std::deque<QString> history;
    int box = 1;
    int saves = 0;
    bool nonAsciiSeen = false;
    for (quint64 n = 1; n <= steps; ++n) {
        if (session.pick(4) == 0) {
            box = kFirstGroup + session.pick(kGroupCount);
            window.Text1[box]->setFocus();
        }
        decoded.fill(0);
        history.push_back(u"%1: box %2 %3"_s.arg(n).arg(box).arg(session.step(window.Text1[box])));
        if (history.size() > kHistory)
            history.pop_front();
        QCoreApplication::processEvents();

        const auto fail = [&](const QString& what) {
            QStringList log(history.begin(), history.end());
            return u"seed %1, step %2: %3\nlast steps:\n  %4"_s.arg(seed).arg(n).arg(
                what, log.join(u"\n  "_s));
        };

        // The same step on the board: the box texts the window now has.
        for (int i = kFirstGroup; i <= kLastGroup; ++i) {
            const QString text = window.entryText(i);
            const QLineEdit* entry = window.Text1[i];
            if (text.size() > GroupAt(i).maxLength || entry->cursorPosition() > text.size())
                QFAIL(qPrintable(fail(u"box %1 holds %2 characters of %3, caret at %4: %5"_s.arg(i)
                                          .arg(text.size())
                                          .arg(GroupAt(i).maxLength)
                                          .arg(entry->cursorPosition())
                                          .arg(Visible(text)))));
            const bool changed = text != board.entryText(i);
            if (decoded[i] > 1 || (changed && decoded[i] != 1))
                QFAIL(qPrintable(fail(u"box %1 decoded %2 times"_s.arg(i).arg(decoded[i]))));
            if (changed) {
                nonAsciiSeen = nonAsciiSeen || std::any_of(text.begin(), text.end(), [](QChar c) {
                                   return c.unicode() > 127;
                               });
                board.setEntryText(i, text); // the text in full: checked above
                HandleGroupChange(board, i, u"."_s);
            }
            const Rgb c = board.entryColour(i).value_or(Rgb{255, 255, 255});
            if (window.Text1[i]->palette().color(QPalette::Base) != QColor(c.red, c.green, c.blue))
                QFAIL(qPrintable(fail(u"box %1 has the wrong colour"_s.arg(i))));
        }
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (window.slotText(slot) != board.slotText(slot))
                QFAIL(qPrintable(fail(u"slot %1 shows \"%2\", the board \"%3\""_s.arg(slot).arg(
                    window.slotText(slot), board.slotText(slot)))));
        }
        if (window.ticksText() != board.ticksText())
            QFAIL(qPrintable(fail(u"ticks show \"%1\", the board \"%2\""_s.arg(
                window.ticksText(), board.ticksText()))));

        if (n % kSaveEvery == 0 || n == steps) {
            QFile::remove(u"orbisk.tlm"_s);
            QTest::mouseClick(window.Print, Qt::LeftButton);
            if (ReadAll(u"orbisk.tlm"_s) != ExpectedReport(board))
                QFAIL(qPrintable(fail(u"the saved report differs from the board's"_s)));
            ++saves;
        }
    }
    // A long session reaches every readout, pastes non-ASCII text and redoes.
    if (steps >= kSaveEvery) {
        for (int slot = 0; slot < kSlotCount; ++slot)
            QCOMPARE(board.slotWrites(slot) > 0, slot != 26 && slot != 27);
        QVERIFY(nonAsciiSeen);
        QVERIFY(session.redos() > 0);
    }
    qInfo("soak: %llu steps (%d of them redos) and %d saves matched the board", steps,
          session.redos(), saves);
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
