// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading hexadecimal text: ParseHex and the hex fields of a group text.

#include "readout_model.h"

#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace orbisk {

namespace detail {
// The digit values of the ASCII characters, -1 for those that are no hex
// digit. A table, not comparisons: copied digits are in no order a branch
// predictor could learn.
inline constexpr auto kHexDigitValues = [] {
    std::array<signed char, 128> values{};
    for (int c = 0; c < 128; ++c) {
        values[static_cast<std::size_t>(c)] =
            static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                     : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                            : -1);
    }
    return values;
}();
} // namespace detail

// The value of a hex digit of either case, or -1 for any other character.
constexpr int HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    return u < 128 ? detail::kHexDigitValues[u] : -1;
}

// Reads a hexadecimal number. An optional "0X" or "&H" prefix (any case) is
// skipped; the longest run of hex digits after it is the value; no digits give
// 0. It never fails: a run whose value does not fit a 32-bit signed integer
// also gives 0. (Inline: the decoders call it for every field.)
inline std::int32_t ParseHex(QStringView text) {
    if (text.size() >= 2) {
        // Worked out without branches: whether a copied field starts with
        // "0" is anybody's guess.
        const unsigned first = text[0].unicode();
        const unsigned second = text[1].unicode() | 0x20u; // lower case for letters
        const bool prefix = static_cast<bool>(((first == u'0') & (second == u'x')) |
                                              ((first == u'&') & (second == u'h')));
        text = text.mid(prefix ? 2 : 0);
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
inline std::optional<QStringView> FieldText(QStringView groupText, Field field) {
    if (groupText.size() < field.position)
        return std::nullopt;
    return groupText.mid(field.position - 1, field.width);
}

// Whether every character of `text` is a hexadecimal digit (false when empty).
bool IsStrictHex(QStringView text);

} // namespace orbisk
