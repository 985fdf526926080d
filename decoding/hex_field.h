// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading hexadecimal text: ParseHex and the hex fields of a group text.

#include "readout_model.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <limits>
#include <optional>

namespace orbisk {

// The value of a hex digit of either case, or -1 for any other character.
constexpr int HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// Reads a hexadecimal number. An optional "0X" or "&H" prefix (any case) is
// skipped; the longest run of hex digits after it is the value; no digits give
// 0. It never fails: a run whose value does not fit a 32-bit signed integer
// also gives 0. (Inline: the decoders call it for every field.)
inline std::int32_t ParseHex(QStringView text) {
    if (text.size() >= 2) {
        const char16_t first = text[0].unicode();
        const char16_t second = text[1].unicode();
        if ((first == u'0' && (second == u'x' || second == u'X')) ||
            (first == u'&' && (second == u'h' || second == u'H')))
            text = text.mid(2);
    }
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

// The text of `field` within `groupText`, or nothing when the field is absent
// (the group text does not reach its first character). A present field is cut
// short at the end of the group text.
std::optional<QStringView> FieldText(QStringView groupText, Field field);

// ParseHex of the field's text, or nothing when the field is absent.
std::optional<int> FieldValue(QStringView groupText, Field field);

// Whether every character of `text` is a hexadecimal digit (false when empty).
bool IsStrictHex(QStringView text);

} // namespace orbisk
