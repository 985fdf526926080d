// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading hexadecimal text: ParseHex and the hex fields of a group text.

#include "readout_model.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace orbisk {

// Reads a hexadecimal number. An optional "0X" or "&H" prefix (any case) is
// skipped; the longest run of hex digits after it is the value; no digits give
// 0. It never fails: a run whose value does not fit a 32-bit signed integer
// also gives 0.
std::int32_t ParseHex(QStringView text);

// The text of `field` within `groupText`, or nothing when the field is absent
// (the group text does not reach its first character). A present field is cut
// short at the end of the group text.
std::optional<QStringView> FieldText(QStringView groupText, Field field);

// ParseHex of the field's text, or nothing when the field is absent.
std::optional<int> FieldValue(QStringView groupText, Field field);

// Whether every character of `text` is a hexadecimal digit (false when empty).
bool IsStrictHex(QStringView text);

} // namespace orbisk
