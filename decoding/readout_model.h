// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The beacon groups an operator copies from a VE-DE CW beacon and the readout
// slots that the group decoders fill. Every caption, unit, length and field
// layout lives in the two tables below; the window, the report and the
// decoders all read them from here.

#include <array>
#include <span>
#include <string_view>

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

// What a slot's value is: a whole number, one of a few words, or an
// engineering value shown with one decimal.
enum class SlotKind { Count, Word, Measure };

// One readout slot: a caption label, a readout box and a unit label.
struct Slot {
    const char* caption;
    const char* unit;
    Frame frame;
    const char* tooltip; // empty when the caption label has none
    SlotKind kind;
    // The slot's name in the machine-readable outputs (CSV columns, JSON
    // keys, plot selections); empty for the two spare slots, which no output
    // carries.
    const char* name;
    // For a Word slot, its texts by value.
    std::span<const std::string_view> words = {};
};

inline constexpr int kSlotCount = 30;

namespace detail {
inline constexpr const char* kFromComms = "received from communication subsystem";
inline constexpr const char* kFromObc = "received from OBC";
// The words of the status slots, by the value of their bits.
inline constexpr std::array<std::string_view, 2> kAntennaWords{"UNDEPLOYED", "DEPLOYED"};
inline constexpr std::array<std::string_view, 4> kCwDutyWords{"NORMAL", "SMALLER", "DEFAULT",
                                                              "LARGER"};
inline constexpr std::array<std::string_view, 2> kStartCauseWords{"TIMER", "NORMAL"};
inline constexpr std::array<std::string_view, 2> kChargeStatusWords{"STOP", "QUICK"};
// The survival words show only for the all-clear code 0.
inline constexpr std::array<std::string_view, 1> kObcSurvivalWords{"ALIVE"};
inline constexpr std::array<std::string_view, 1> kTxTncSurvivalWords{"WAITING"};
inline constexpr std::array<Slot, kSlotCount> kSlots{{
    {"Uplink Counter", "", Frame::Status, "", SlotKind::Count, "uplink_counter"},            // 0
    {"Camera Counter", "", Frame::Status, "", SlotKind::Count, "camera_counter"},            // 1
    {"SEL Counter", "", Frame::Status, "", SlotKind::Count, "sel_counter"},                  // 2
    {"Antenna", "", Frame::Status, "", SlotKind::Word, "antenna", kAntennaWords},            // 3
    {"CW Duty", "", Frame::Status, "", SlotKind::Word, "cw_duty", kCwDutyWords},             // 4
    {"Start Cause", "", Frame::Status, "", SlotKind::Word, "start_cause", kStartCauseWords}, // 5
    {"Charge Status", "", Frame::Status, "", SlotKind::Word, "charge_status",
     kChargeStatusWords},                                                                       // 6
    {"OBC Survival", "", Frame::Status, "", SlotKind::Word, "obc_survival", kObcSurvivalWords}, // 7
    {"TX TNC Survival", "", Frame::Status, "", SlotKind::Word, "tx_tnc_survival",
     kTxTncSurvivalWords},                                                                // 8
    {"RSSI (UT1-->UT2)", "dBu", Frame::Power, "", SlotKind::Measure, "rssi_ut1_ut2_dbu"}, // 9
    {"Volt Battery", "V", Frame::Power, "", SlotKind::Measure, "volt_battery_v"},         // 10
    {"Volt Solar Array", "V", Frame::Power, "", SlotKind::Measure, "volt_solar_array_v"}, // 11
    {"Temp Battery", "C", Frame::Temperature, kFromComms, SlotKind::Measure,
     "temp_battery_c"},                                                                        // 12
    {"Solar Curr +X", "mA", Frame::Power, "", SlotKind::Measure, "solar_curr_plus_x_ma"},      // 13
    {"Solar Curr -X", "mA", Frame::Power, "", SlotKind::Measure, "solar_curr_minus_x_ma"},     // 14
    {"Solar Curr +Y", "mA", Frame::Power, "", SlotKind::Measure, "solar_curr_plus_y_ma"},      // 15
    {"Solar Curr -Y", "mA", Frame::Power, "", SlotKind::Measure, "solar_curr_minus_y_ma"},     // 16
    {"Solar Curr +Z", "mA", Frame::Power, "", SlotKind::Measure, "solar_curr_plus_z_ma"},      // 17
    {"Solar Curr -Z", "mA", Frame::Power, "", SlotKind::Measure, "solar_curr_minus_z_ma"},     // 18
    {"Panel Temp +X", "C", Frame::Temperature, "", SlotKind::Measure, "panel_temp_plus_x_c"},  // 19
    {"Panel Temp -X", "C", Frame::Temperature, "", SlotKind::Measure, "panel_temp_minus_x_c"}, // 20
    {"Panel Temp +Y", "C", Frame::Temperature, "", SlotKind::Measure, "panel_temp_plus_y_c"},  // 21
    {"Panel Temp -Y", "C", Frame::Temperature, "", SlotKind::Measure, "panel_temp_minus_y_c"}, // 22
    {"Panel Temp +Z", "C", Frame::Temperature, "", SlotKind::Measure, "panel_temp_plus_z_c"},  // 23
    {"Panel Temp -Z", "C", Frame::Temperature, "", SlotKind::Measure, "panel_temp_minus_z_c"}, // 24
    {"Temp FM TX", "C", Frame::Temperature, "", SlotKind::Measure, "temp_fm_tx_c"},            // 25
    {"Volt Battery", "V", Frame::None, kFromObc, SlotKind::Measure, ""}, // 26: spare, never written
    {"Volt Solar Array", "V", Frame::None, kFromObc, SlotKind::Measure,
     ""}, // 27: spare, never written
    {"Temp 2nd Battery", "C", Frame::Temperature, kFromObc, SlotKind::Measure,
     "temp_2nd_battery_c"},                                                               // 28
    {"RSSI (UT4-->UT6)", "dBu", Frame::Power, "", SlotKind::Measure, "rssi_ut4_ut6_dbu"}, // 29
}};
} // namespace detail

constexpr const Slot& SlotAt(int slot) {
    return detail::kSlots.at(static_cast<std::size_t>(slot));
}

// The machine-readable names of the time ticks readout: the tick count as a
// whole number, and its days-and-clock text.
inline constexpr const char* kTicksCountName = "obc_ticks";
inline constexpr const char* kTicksTimeName = "obc_time";

} // namespace orbisk
