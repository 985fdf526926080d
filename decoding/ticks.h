// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The on-board time tick count of group UT2.

#include "readout.h"

#include <QString>
#include <cstdint>

namespace orbisk {

// A count of seconds as "<days>d HH:MM:SS"; exact for every 32-bit count
// (a negative count gives negative days and a time of day from 00:00:00).
QString FormatTicks(std::int32_t ticks);

// What the time part of the ticks readout shows when the UT2 text holds a
// character that is not a hex digit (a "." or "_" typed for an uncopied digit,
// or anything pasted): the time cannot be read, so its digits stay unknown.
inline constexpr const char* kUnreadableTime = "?d ??:??:??";

// Writes the time ticks readout from the UT2 text: the count (ParseHex of the
// text) in decimal, ":  ", then the time. An empty text writes nothing.
void DecodeUT2(Readout& readout, const QString& groupText);

} // namespace orbisk
