// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The typed decode of a beacon: every readout as a number with two flags,
// before it becomes text. The window's readouts, the report and the
// machine-readable outputs are all formatted from it, so they cannot
// disagree.

#include "readout_model.h"

#include <QStringView>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orbisk {

// What one readout slot reads from its group.
struct SlotReading {
    // Count: the count. Word: the index into the slot's words. Measure: the
    // value in tenths, rounded as the readout shows it.
    std::int32_t number = 0;
    // The value of the slot's field as ParseHex read it (a byte at most):
    // `number` follows from it alone.
    std::uint8_t fieldValue = 0;
    // The window writes the slot for this group text: its field is present
    // (and, for the survival words, holds the all-clear code).
    bool written = false;
    // Written, and computed from a complete field of hex digits only. A field
    // with a character that is not a hex digit ("." or "_" for a digit that
    // could not be copied), or cut short by the end of the group, is read by
    // the window as if the digit were 0; its value is then unknown.
    bool known = false;
};

// What the time ticks readout reads from the UT2 text.
struct TicksReading {
    std::int32_t count = 0; // ParseHex of the text
    bool written = false;   // the text is not empty
    bool known = false;     // the text is hex digits only, so the time can be read
    // Known, and the text holds all six digits of UT2: the count is the
    // satellite's. The satellite always sends six, so a shorter text is a
    // copy cut short, whose count the window shows as read but the machine
    // formats leave unknown.
    bool complete = false;
};

struct BeaconReading {
    std::array<SlotReading, kSlotCount> slotReadings{};
    TicksReading ticks;

    const SlotReading& slot(int index) const {
        return slotReadings.at(static_cast<std::size_t>(index));
    }
};

// Reads the text of group `index` (1 to 5) into `reading`: the ticks for
// UT2, the slots of that group otherwise. Nothing else in `reading` changes.
// Any other index does nothing.
void ReadGroup(BeaconReading& reading, int index, QStringView groupText);

// The reading of `slot` from a complete field of hex digits whose value is
// `fieldValue` (0 to 255); not written for a spare slot.
SlotReading ReadSlotValue(int slot, int fieldValue);

// The longest decimal separator, in UTF-8 bytes, that the formatting below
// takes; no locale's is near it.
inline constexpr std::size_t kMaxSeparatorBytes = 16;

// The longest text any readout or the time ticks readout can need, before
// the decimal separator's own length.
inline constexpr std::size_t kMaxReadingText = 48;

// Writes the readout text of a written slot to `out` (at least
// kMaxReadingText + separator.size() bytes) as UTF-8 and returns its length.
// `separator` is the decimal separator of Measure slots, UTF-8.
std::size_t WriteSlotText(char* out, int slot, const SlotReading& reading,
                          std::string_view separator);

// Writes the text of the time ticks readout (count, ":  ", time) of a
// written reading and returns its length.
std::size_t WriteTicksText(char* out, const TicksReading& reading);

} // namespace orbisk
