// SPDX-License-Identifier: GPL-3.0-or-later
#include "hex_field.h"

namespace orbisk {

std::optional<QStringView> FieldText(QStringView groupText, Field field) {
    if (groupText.size() < field.position)
        return std::nullopt;
    return groupText.mid(field.position - 1, field.width);
}

std::optional<int> FieldValue(QStringView groupText, Field field) {
    const auto text = FieldText(groupText, field);
    if (!text)
        return std::nullopt;
    return ParseHex(*text);
}

bool IsStrictHex(QStringView text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (HexDigitValue(c) < 0)
            return false;
    }
    return true;
}

} // namespace orbisk
