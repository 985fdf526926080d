// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small helpers shared by Orbisk's windows for building their controls.

#include <QFont>
#include <QLabel>
#include <QRect>
#include <QString>

namespace orbisk {

// Gives `label` its object name, text, font and place, left- and top-aligned,
// and returns it.
template <typename Label>
Label* PlaceLabel(Label* label, const QString& name, const QString& text, const QFont& font,
                  const QRect& place) {
    label->setObjectName(name);
    label->setText(text);
    label->setFont(font);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace orbisk
