// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What happens after the text of an entry box changed.

#include "readout.h"

#include <QString>

namespace orbisk {

// The completeness colour of a group text: light green at the box's maximum
// length, light red otherwise.
Rgb CompletenessColour(int length, int maxLength);

// Called after the text of entry box `index` (1 to 5) changed: sets the box's
// completeness colour, then runs that group's decoder, and only that one, on
// the box's current text. Any other index does nothing.
void HandleGroupChange(Readout& readout, int index, const QString& decimalSeparator);

} // namespace orbisk
