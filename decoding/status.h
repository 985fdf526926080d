// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The status group UT3: counters, state words and the first link's signal
// strength (slots 0 to 9).

#include "readout.h"

#include <QString>

namespace orbisk {

// Bits 6 and 7 of the second status byte are free of the counters, the
// antenna and the CW duty code; they carry the start cause and the charge
// status.
inline constexpr int kStartCauseMask = 0x40;   // set: NORMAL, clear: TIMER
inline constexpr int kChargeStatusMask = 0x80; // set: QUICK, clear: STOP

// Writes the slots of every present field of the UT3 text.
void DecodeUT3(Readout& readout, const QString& groupText, const QString& decimalSeparator);

} // namespace orbisk
