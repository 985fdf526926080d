// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The on-board time tick count of group UT2.

#include <QString>
#include <cstddef>
#include <cstdint>

namespace orbisk {

// A count of seconds as "<days>d HH:MM:SS"; exact for every 32-bit count
// (a negative count gives negative days and a time of day from 00:00:00).
QString FormatTicks(std::int32_t ticks);

// FormatTicks into `out` (at least 24 bytes); returns the length.
std::size_t WriteTicksTime(char* out, std::int32_t ticks);

// What the time part of the ticks readout shows when the UT2 text holds a
// character that is not a hex digit (a "." or "_" typed for an uncopied digit,
// or anything pasted): the time cannot be read, so its digits stay unknown.
inline constexpr const char* kUnreadableTime = "?d ??:??:??";

} // namespace orbisk
