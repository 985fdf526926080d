// SPDX-License-Identifier: GPL-3.0-or-later
#include "power.h"

#include "hex_field.h"
#include "number_format.h"

#include <array>
#include <span>

namespace orbisk {

namespace {

// value = (factor * v) / divisor - offset, in double precision and in that
// order. The divisor is 1 but for the signal strength.
struct Conversion {
    int slot;
    double factor;
    double offset = 0;
    double divisor = 1;
};

constexpr std::array<Conversion, 3> kUT4{{
    {10, 0.077358},      // Volt Battery
    {11, 0.077277},      // Volt Solar Array
    {12, 0.70902, 77.1}, // Temp Battery
}};

constexpr std::array<Conversion, 6> kUT5{{
    {13, 32.5}, // Solar Curr +X
    {14, 22},   // Solar Curr -X
    {15, 15.8}, // Solar Curr +Y
    {16, 30.2}, // Solar Curr -Y
    {17, 20.9}, // Solar Curr +Z
    {18, 23.3}, // Solar Curr -Z
}};

// Field order, not slot order: the seventh digit is the second battery, the
// eighth the FM transmitter.
constexpr std::array<Conversion, 9> kUT6{{
    {19, 11.24444, 77.2}, // Panel Temp +X
    {20, 11.31111, 77.2}, // Panel Temp -X
    {21, 11.2625, 78.6},  // Panel Temp +Y
    {22, 11.36666, 77.1}, // Panel Temp -Y
    {23, 11.175, 76.7},   // Panel Temp +Z
    {24, 11.4, 77.5},     // Panel Temp -Z
    {28, 11.35, 77.1},    // Temp 2nd Battery
    {25, 11.3875, 77},    // Temp FM TX
    {29, 19.5, 0, 255},   // RSSI (UT4-->UT6)
}};

void DecodeLinearGroup(Readout& out, int groupIndex, std::span<const Conversion> conversions,
                       const QString& groupText, const QString& separator) {
    const auto fields = GroupAt(groupIndex).fields;
    for (std::size_t i = 0; i < conversions.size(); ++i) {
        const auto v = FieldValue(groupText, fields[i]);
        if (!v)
            continue;
        const Conversion& c = conversions[i];
        const double value = (c.factor * *v) / c.divisor - c.offset;
        out.setSlotText(c.slot, FormatOneDecimal(value, separator));
    }
}

} // namespace

void DecodeUT4(Readout& readout, const QString& groupText, const QString& decimalSeparator) {
    DecodeLinearGroup(readout, 3, kUT4, groupText, decimalSeparator);
}

void DecodeUT5(Readout& readout, const QString& groupText, const QString& decimalSeparator) {
    DecodeLinearGroup(readout, 4, kUT5, groupText, decimalSeparator);
}

void DecodeUT6(Readout& readout, const QString& groupText, const QString& decimalSeparator) {
    DecodeLinearGroup(readout, 5, kUT6, groupText, decimalSeparator);
}

} // namespace orbisk
