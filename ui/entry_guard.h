// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one guard every edit of an entry box passes. A QLineEdit hands each
// change of its text to its validator before it shows the text or announces
// it (textChanged), whatever made the change: typing, paste, cut, delete,
// undo and redo from the keyboard or the context menu, drag and drop. The
// guard keeps the box to its group: never more characters than the box's
// maximum length, and the caret within the text.
//
// Why the caret: Qt 6.4's line edit records the caret of an undo step one
// place too far when a paste or a typed character follows a paste, and a
// redo that ends on that step leaves the caret past the end of the text. The
// next paste or typed character is then inserted there: QString pads the gap
// with a blank, and the paste, cut to the room the box had before the blank,
// overfills it ("5B" after a redo, then a paste of "EEEBFEED", gives the
// seven characters "5B EEEB"). With the caret put back at the end of the
// text, the redo leaves the box as a working line edit would, and every edit
// after it behaves as usual.
//
// On every other path the guard changes nothing: a text within the length
// with the caret inside it passes as it is, so the box edits, undoes and
// signals exactly as before. Should any path still overfill a box, the text
// is cut to the length before anyone sees it; the box then starts a new undo
// history, as it does when its text is set.

#include <QValidator>

class QLineEdit;

namespace orbisk {

class EntryGuard final : public QValidator {
    Q_OBJECT
public:
    // Guards `box`, which owns it, and installs itself as its validator.
    explicit EntryGuard(QLineEdit* box);

    // Cuts `text` to the box's maximum length and puts `caret` within it;
    // every text that is left is acceptable.
    State validate(QString& text, int& caret) const override;

private:
    const QLineEdit* box_;
};

} // namespace orbisk
