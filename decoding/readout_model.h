// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The beacon groups an operator copies from a VE-DE CW beacon and the readout
// slots that the group decoders fill. Every caption, unit, length and field
// layout lives in the two tables below; the window, the report and the
// decoders all read them from here.

#include <array>
#include <span>

namespace orbisk {

// A background colour as red, green and blue components (0 to 255).
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// Completeness colours of an entry box.
inline constexpr Rgb kLightGreen{192, 255, 192}; // the group holds its maximum length
inline constexpr Rgb kLightRed{255, 192, 192};   // the group is shorter

// A hex field: `width` characters (1 or 2) starting at `position` (1-based)
// of a group text. The first character of a two-character field is its high
// digit.
struct Field {
    int position = 1;
    int width = 1;
};

// One beacon group, entered into entry box `index` (1 to 5).
struct Group {
    const char* caption;
    int maxLength;
    std::span<const Field> fields; // empty for UT2: the whole text is one number
};

inline constexpr int kFirstGroup = 1;
inline constexpr int kLastGroup = 5;
inline constexpr int kGroupCount = 5;

namespace detail {
inline constexpr std::array<Field, 4> kUT3Fields{{{1, 2}, {3, 2}, {5, 2}, {7, 2}}};
inline constexpr std::array<Field, 3> kUT4Fields{{{1, 2}, {3, 2}, {5, 2}}};
inline constexpr std::array<Field, 6> kUT5Fields{{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}};
inline constexpr std::array<Field, 9> kUT6Fields{
    {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 2}}};
inline constexpr std::array<Group, kGroupCount> kGroups{{
    {"UT2", 6, {}},
    {"UT3", 8, kUT3Fields},
    {"UT4", 6, kUT4Fields},
    {"UT5", 6, kUT5Fields},
    {"UT6", 10, kUT6Fields},
}};
} // namespace detail

// The group of entry box `index` (1 to 5).
constexpr const Group& GroupAt(int index) {
    return detail::kGroups.at(static_cast<std::size_t>(index - kFirstGroup));
}

// The frame of the main window that shows a slot; `None` for the two spare
// slots that sit outside every frame.
enum class Frame { None, Status, Power, Temperature };

// One readout slot: a caption label, a readout box and a unit label.
struct Slot {
    const char* caption;
    const char* unit;
    Frame frame;
    const char* tooltip; // empty when the caption label has none
};

inline constexpr int kSlotCount = 30;

namespace detail {
inline constexpr const char* kFromComms = "received from communication subsystem";
inline constexpr const char* kFromObc = "received from OBC";
inline constexpr std::array<Slot, kSlotCount> kSlots{{
    {"Uplink Counter", "", Frame::Status, ""},               // 0
    {"Camera Counter", "", Frame::Status, ""},               // 1
    {"SEL Counter", "", Frame::Status, ""},                  // 2
    {"Antenna", "", Frame::Status, ""},                      // 3
    {"CW Duty", "", Frame::Status, ""},                      // 4
    {"Start Cause", "", Frame::Status, ""},                  // 5
    {"Charge Status", "", Frame::Status, ""},                // 6
    {"OBC Survival", "", Frame::Status, ""},                 // 7
    {"TX TNC Survival", "", Frame::Status, ""},              // 8
    {"RSSI (UT1-->UT2)", "dBu", Frame::Power, ""},           // 9
    {"Volt Battery", "V", Frame::Power, ""},                 // 10
    {"Volt Solar Array", "V", Frame::Power, ""},             // 11
    {"Temp Battery", "C", Frame::Temperature, kFromComms},   // 12
    {"Solar Curr +X", "mA", Frame::Power, ""},               // 13
    {"Solar Curr -X", "mA", Frame::Power, ""},               // 14
    {"Solar Curr +Y", "mA", Frame::Power, ""},               // 15
    {"Solar Curr -Y", "mA", Frame::Power, ""},               // 16
    {"Solar Curr +Z", "mA", Frame::Power, ""},               // 17
    {"Solar Curr -Z", "mA", Frame::Power, ""},               // 18
    {"Panel Temp +X", "C", Frame::Temperature, ""},          // 19
    {"Panel Temp -X", "C", Frame::Temperature, ""},          // 20
    {"Panel Temp +Y", "C", Frame::Temperature, ""},          // 21
    {"Panel Temp -Y", "C", Frame::Temperature, ""},          // 22
    {"Panel Temp +Z", "C", Frame::Temperature, ""},          // 23
    {"Panel Temp -Z", "C", Frame::Temperature, ""},          // 24
    {"Temp FM TX", "C", Frame::Temperature, ""},             // 25
    {"Volt Battery", "V", Frame::None, kFromObc},            // 26: spare, never written
    {"Volt Solar Array", "V", Frame::None, kFromObc},        // 27: spare, never written
    {"Temp 2nd Battery", "C", Frame::Temperature, kFromObc}, // 28
    {"RSSI (UT4-->UT6)", "dBu", Frame::Power, ""},           // 29
}};
} // namespace detail

constexpr const Slot& SlotAt(int slot) {
    return detail::kSlots.at(static_cast<std::size_t>(slot));
}

} // namespace orbisk
