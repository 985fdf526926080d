// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The group decoders: each reads the text of its own entry box and writes the
// readouts of that group's present fields, and nothing else.
//   UT2: the time ticks readout.
//   UT3: counters, state words and the first link's signal strength (slots 0 to 9).
//   UT4: voltages and the battery temperature (slots 10 to 12).
//   UT5: the six solar panel currents (slots 13 to 18).
//   UT6: temperatures and the second link's signal strength (19 to 25, 28, 29).

#include "readout.h"

#include <QString>

namespace orbisk {

// An empty UT2 text writes nothing.
void DecodeUT2(Readout& readout, const QString& groupText);
void DecodeUT3(Readout& readout, const QString& groupText, const QString& decimalSeparator);
void DecodeUT4(Readout& readout, const QString& groupText, const QString& decimalSeparator);
void DecodeUT5(Readout& readout, const QString& groupText, const QString& decimalSeparator);
void DecodeUT6(Readout& readout, const QString& groupText, const QString& decimalSeparator);

} // namespace orbisk
