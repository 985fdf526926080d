// SPDX-License-Identifier: GPL-3.0-or-later
#include "hex_field.h"

#include <limits>

namespace orbisk {

namespace {

int HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// "0X" or "&H", in any case.
bool StartsWithPrefix(QStringView text) {
    if (text.size() < 2)
        return false;
    const char16_t first = text[0].unicode();
    const char16_t second = text[1].unicode();
    return (first == u'0' && (second == u'x' || second == u'X')) ||
           (first == u'&' && (second == u'h' || second == u'H'));
}

} // namespace

std::int32_t ParseHex(QStringView text) {
    if (StartsWithPrefix(text))
        text = text.mid(2);

    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (const QChar c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            break;
        value = value * 16 + digit;
        if (value > kMax)
            return 0;
    }
    return static_cast<std::int32_t>(value);
}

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
