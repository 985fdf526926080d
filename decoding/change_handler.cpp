// SPDX-License-Identifier: GPL-3.0-or-later
#include "change_handler.h"

#include "group_decoders.h"

namespace orbisk {

// Handles an edit through the Readout interface: the box is coloured by text length alone, then
// the same text goes to its group's decoder. Characters are not checked for the colour, so a text
// of full length with non-hex characters still turns light green.
Rgb CompletenessColour(int length, int maxLength) {
    return length == maxLength ? kLightGreen : kLightRed;
}

void HandleGroupChange(Readout& readout, int index, const QString& decimalSeparator) {
    if (index < kFirstGroup || index > kLastGroup)
        return;
    // Read once, so the colour and the decoder work from the same text.
    const QString text = readout.entryText(index);
    readout.setEntryColour(
        index, CompletenessColour(static_cast<int>(text.size()), readout.entryMaxLength(index)));
    switch (index) {
    case 1:
        DecodeUT2(readout, text);
        break;
    case 2:
        DecodeUT3(readout, text, decimalSeparator);
        break;
    case 3:
        DecodeUT4(readout, text, decimalSeparator);
        break;
    case 4:
        DecodeUT5(readout, text, decimalSeparator);
        break;
    case 5:
        DecodeUT6(readout, text, decimalSeparator);
        break;
    default:
        break;
    }
}

} // namespace orbisk
