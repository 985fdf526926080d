// SPDX-License-Identifier: GPL-3.0-or-later
#include "entry_guard.h"

#include <QLineEdit>

#include <algorithm>

namespace orbisk {

// Repairs an edit in place, text first and caret second, and never refuses one.
EntryGuard::EntryGuard(QLineEdit* box) : QValidator(box), box_(box) {
    box->setValidator(this);
}

QValidator::State EntryGuard::validate(QString& text, int& caret) const {
    const qsizetype length = box_->maxLength();
    if (text.size() > length)
        text.truncate(length);
    // Uses the size after the cut: maximum 7, text 8 and caret 8 give caret 7.
    caret = std::clamp(caret, 0, static_cast<int>(text.size()));
    return Acceptable;
}

} // namespace orbisk
