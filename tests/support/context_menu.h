// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Choosing an item of a line edit's own context menu. A right click on a
// QLineEdit pops up the menu createStandardContextMenu() builds; a click on
// an item triggers its action. The menu is built the same way here and the
// action triggered, without popping the menu up (the offscreen platform warns
// about every popup).

#include <QLineEdit>
#include <QMenu>

#include <memory>

namespace orbisk::testing {

// Menu items by their text without the shortcut, as QLineEdit names them
// (translated like the menu itself).
inline QString UndoItem() {
    return QLineEdit::tr("&Undo");
}
inline QString RedoItem() {
    return QLineEdit::tr("&Redo");
}
inline QString PasteItem() {
    return QLineEdit::tr("&Paste");
}

// Chooses `item` from the context menu of `box`. Returns false, with the box
// unchanged, when the menu has no such item or the item is disabled (Redo
// with nothing to redo), as a click on a disabled item does nothing.
inline bool ChooseFromContextMenu(QLineEdit* box, const QString& item) {
    const std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
    for (QAction* action : menu->actions()) {
        if (action->text().section(u'\t', 0, 0) == item) {
            if (!action->isEnabled())
                return false;
            action->trigger();
            return true;
        }
    }
    return false;
}

} // namespace orbisk::testing
