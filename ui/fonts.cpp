// SPDX-License-Identifier: GPL-3.0-or-later
#include "fonts.h"

#include <QStringList>

namespace orbisk {

using namespace Qt::StringLiterals;

namespace {
// Builds each font from a classic family name, a style hint, a size and a weight. The substitutes
// are registered before a font is made here, so they are in place when Qt resolves the family.
constexpr double kSmallPointSize = 8.25;
constexpr double kEntryPointSize = 12;
} // namespace

void InstallFontFallbacks() {
    // The static initialiser runs on the first call only; later calls skip the registration.
    static const bool installed = [] {
        // Qt tries these in list order, so the narrow families come first.
        QFont::insertSubstitutions(u"MS Sans Serif"_s,
                                   QStringList{u"Liberation Sans Narrow"_s, u"Arial Narrow"_s,
                                               u"DejaVu Sans Condensed"_s, u"Liberation Sans"_s});
        QFont::insertSubstitutions(u"Courier New"_s, QStringList{u"Liberation Mono"_s, u"Courier"_s,
                                                                 u"DejaVu Sans Mono"_s});
        return true;
    }();
    (void)installed;
}

QFont SansFont(double pointSize, bool bold) {
    InstallFontFallbacks();
    QFont font(u"MS Sans Serif"_s);
    font.setStyleHint(QFont::SansSerif);
    // The floating-point setter keeps the quarter point of 8.25.
    font.setPointSizeF(pointSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

QFont SansFont(bool bold) {
    return SansFont(kSmallPointSize, bold);
}

QFont EntryFont() {
    InstallFontFallbacks();
    QFont font(u"Courier New"_s);
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(kEntryPointSize);
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace orbisk
