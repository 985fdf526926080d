// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one-decimal format of every engineering readout, and the plain
// decimal numbers of the others.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orbisk {

// The decimal separator of the user's regional settings, as Qt reads the
// system locale from the environment (LC_ALL, LC_NUMERIC, LANG).
QString RegionalDecimalSeparator();

// `value` rounded to a whole number of tenths.
//
// Half-way results: a value whose decimal form ends in 5 in the second
// decimal place (93.15, -65.75) rounds away from zero (93.2, -65.8). The
// double-precision result of such a formula may lie a hair on either side of
// the half; it is treated as the half it stands for, so the readout does not
// depend on the last bit of the binary value.
std::int32_t RoundToTenths(double value);

// Writes `n` in plain decimal (a leading "-" when negative) and returns its
// length: at most 20 bytes, but `out` must hold 24.
std::size_t WriteDecimal(char* out, std::int64_t n);

// Writes a number of tenths with one decimal: at least one digit before
// `separator`, a leading "-" when negative. Returns the length; at most 12
// bytes plus the separator's (and `out` must hold 24 plus the separator's).
std::size_t WriteTenths(char* out, std::int32_t tenths, std::string_view separator);

} // namespace orbisk
