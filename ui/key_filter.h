// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The key filter of the entry boxes. Every character typed into an entry box
// passes it before the box sees it: hexadecimal digits, "." and "_" and a few
// editing codes pass, "a" to "f" turn into capitals, everything else is
// dropped. Keys that type no character (arrows, Home, End, Delete) and text
// that arrives by pasting are not filtered.

#include <QObject>

class QKeyEvent;

namespace orbisk {

// The character code a key press types, as a desktop's character messages
// carry it: Ctrl+letter gives the control codes 1 to 26, Backspace 8,
// Ctrl+Backspace 127, Tab 9, Enter 13, Escape 27, otherwise the Unicode value
// of the typed text. -1 when the key types no character.
int CharacterCode(const QKeyEvent& event);

// The code the box receives for a typed `code`: the code itself, its capital,
// or 0 when the character is dropped.
int FilterCharacter(int code);

// Installed on each entry box: applies FilterCharacter to every typed
// character before the box handles it.
class KeyFilter final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool forwarding_ = false;
};

} // namespace orbisk
