// SPDX-License-Identifier: GPL-3.0-or-later
#include "key_filter.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace orbisk {

namespace {

// Gives each key press a character code and decides from it whether the press passes, changes or
// ends here. eventFilter returns false to let the box handle the press itself and true to stop it;
// for a lower-case hex letter it stops the press and sends a new one with the capital.
constexpr int kBackspace = 8;
constexpr int kTab = 9;
constexpr int kEnter = 13;
constexpr int kCtrlV = 22;
constexpr int kEscape = 27;
constexpr int kCtrlBackspace = 127;
constexpr int kNoCharacter = -1;
constexpr int kDropped = 0;

} // namespace

int CharacterCode(const QKeyEvent& event) {
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    // Ctrl with Alt does not count as Ctrl, because AltGr can arrive as that pair and must still
    // type its character.
    const bool ctrl = mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::AltModifier);

    switch (key) {
    case Qt::Key_Backspace:
        return ctrl ? kCtrlBackspace : kBackspace;
    case Qt::Key_Tab:
        return kTab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return kEnter;
    case Qt::Key_Escape:
        return kEscape;
    case Qt::Key_Delete:
        return kNoCharacter; // edits, but types no character
    default:
        break;
    }
    // Ctrl+V gives 86 - 65 + 1 = 22, which is kCtrlV.
    if (ctrl && key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;

    const QString text = event.text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return kNoCharacter;
    return static_cast<int>(text.at(0).unicode());
}

int FilterCharacter(int code) {
    switch (code) {
    case kBackspace:
    case kTab:
    case kCtrlV:
    case '.':
    case '_':
    case kCtrlBackspace:
        return code;
    default:
        break;
    }
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'F'))
        return code;
    // 'c' is 99; less 32 that gives 67, 'C'.
    if (code >= 'a' && code <= 'f')
        return code - ('a' - 'A');
    return kDropped;
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (forwarding_ || event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int code = CharacterCode(*key);
    if (code == kNoCharacter)
        return false;
    const int filtered = FilterCharacter(code);
    if (filtered == code)
        return false;
    if (filtered == kDropped)
        return true;

    // The box goes on with the replaced character, as if it had been typed.
    const QChar character(filtered);
    // The code also serves as the key, since Qt::Key_A to Qt::Key_F equal 'A' to 'F'.
    QKeyEvent replacement(QEvent::KeyPress, filtered, key->modifiers() & ~Qt::ShiftModifier,
                          QString(character), key->isAutoRepeat());
    // sendEvent runs this filter again before it returns; the flag lets the replacement through
    // unexamined.
    forwarding_ = true;
    QCoreApplication::sendEvent(watched, &replacement);
    forwarding_ = false;
    return true;
}

} // namespace orbisk
