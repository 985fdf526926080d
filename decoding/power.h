// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The analogue housekeeping groups: UT4 (voltages, battery temperature), UT5
// (solar panel currents) and UT6 (temperatures, second link's signal
// strength). Each field converts linearly into one readout slot.

#include "readout.h"

#include <QString>

namespace orbisk {

void DecodeUT4(Readout& readout, const QString& groupText, const QString& decimalSeparator);
void DecodeUT5(Readout& readout, const QString& groupText, const QString& decimalSeparator);
void DecodeUT6(Readout& readout, const QString& groupText, const QString& decimalSeparator);

} // namespace orbisk
