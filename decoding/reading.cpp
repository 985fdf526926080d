// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading.h"

#include "hex_field.h"
#include "number_format.h"
#include "ticks.h"

#include <cstring>
#include <span>

namespace orbisk {

namespace {

// How a slot's number comes from the value v of its field.
enum class Rule {
    Bits,     // (v & mask) >> shift: a count, or the index of a word
    AllClear, // word 0, written only when v is 0
    Linear,   // (factor * v) / divisor - offset, in double precision and in
              // that order, then rounded to tenths
};

struct SlotRule {
    int slot;
    int group; // entry box index, 2 to 5
    int field; // index into the group's fields
    Rule rule;
    int mask = 0;
    int shift = 0;
    double factor = 0;
    double offset = 0;
    double divisor = 1;
};

constexpr SlotRule Bits(int slot, int field, int mask, int shift) {
    return {slot, 2, field, Rule::Bits, mask, shift};
}
constexpr SlotRule AllClear(int slot, int field) {
    return {slot, 2, field, Rule::AllClear};
}
constexpr SlotRule Linear(int slot, int group, int field, double factor, double offset = 0,
                          double divisor = 1) {
    return {slot, group, field, Rule::Linear, 0, 0, factor, offset, divisor};
}

// Every decoded slot, in the order of the fields of each group. Bits 6 and 7
// of the second status byte are free of the counters, the antenna and the
// CW duty code; they carry the start cause and the charge status.
constexpr SlotRule kRules[] = {
    // UT3: status bytes and the first link's signal strength.
    Bits(0, 0, 0x1F, 0),                // Uplink Counter
    Bits(1, 0, 0xE0, 5),                // Camera Counter
    Bits(2, 1, 0x07, 0),                // SEL Counter
    Bits(3, 1, 0x08, 3),                // Antenna
    Bits(4, 1, 0x30, 4),                // CW Duty
    Bits(5, 1, 0x40, 6),                // Start Cause
    Bits(6, 1, 0x80, 7),                // Charge Status
    AllClear(7, 2),                     // OBC Survival
    AllClear(8, 2),                     // TX TNC Survival
    Linear(9, 2, 3, 4.8011718, 0, 255), // RSSI (UT1-->UT2)
    // UT4: voltages and the battery temperature.
    Linear(10, 3, 0, 0.077358),      // Volt Battery
    Linear(11, 3, 1, 0.077277),      // Volt Solar Array
    Linear(12, 3, 2, 0.70902, 77.1), // Temp Battery
    // UT5: solar panel currents.
    Linear(13, 4, 0, 32.5), // Solar Curr +X
    Linear(14, 4, 1, 22),   // Solar Curr -X
    Linear(15, 4, 2, 15.8), // Solar Curr +Y
    Linear(16, 4, 3, 30.2), // Solar Curr -Y
    Linear(17, 4, 4, 20.9), // Solar Curr +Z
    Linear(18, 4, 5, 23.3), // Solar Curr -Z
    // UT6: temperatures and the second link's signal strength. The seventh
    // digit is the second battery, the eighth the FM transmitter.
    Linear(19, 5, 0, 11.24444, 77.2), // Panel Temp +X
    Linear(20, 5, 1, 11.31111, 77.2), // Panel Temp -X
    Linear(21, 5, 2, 11.2625, 78.6),  // Panel Temp +Y
    Linear(22, 5, 3, 11.36666, 77.1), // Panel Temp -Y
    Linear(23, 5, 4, 11.175, 76.7),   // Panel Temp +Z
    Linear(24, 5, 5, 11.4, 77.5),     // Panel Temp -Z
    Linear(28, 5, 6, 11.35, 77.1),    // Temp 2nd Battery
    Linear(25, 5, 7, 11.3875, 77),    // Temp FM TX
    Linear(29, 5, 8, 19.5, 0, 255),   // RSSI (UT4-->UT6)
};

// The rules of group `index`: they stand together in the table.
constexpr std::span<const SlotRule> RulesOf(int index) {
    std::size_t first = 0;
    while (first < std::size(kRules) && kRules[first].group != index)
        ++first;
    std::size_t last = first;
    while (last < std::size(kRules) && kRules[last].group == index)
        ++last;
    return std::span<const SlotRule>(kRules).subspan(first, last - first);
}

constexpr bool RulesStandTogether() {
    std::size_t total = 0;
    for (int index = kFirstGroup; index <= kLastGroup; ++index)
        total += RulesOf(index).size();
    return total == std::size(kRules);
}
static_assert(RulesStandTogether(), "the rules of a group must stand together");

struct GroupRules {
    std::array<std::span<const SlotRule>, kGroupCount + 1> byGroup{};
    constexpr GroupRules() {
        for (int index = kFirstGroup; index <= kLastGroup; ++index)
            byGroup[static_cast<std::size_t>(index)] = RulesOf(index);
    }
};
constexpr GroupRules kGroupRules;

// A complete field of hex digits only.
bool FieldKnown(QStringView fieldText, Field field) {
    if (fieldText.size() != field.width)
        return false;
    for (const QChar c : fieldText) {
        if (HexDigitValue(c) < 0)
            return false;
    }
    return true;
}

// The readouts of every linear rule for every value its field can hold (a
// byte at most), worked out once, so that decoding needs no floating point.
class LinearTenths {
public:
    static constexpr int kValues = 256;

    LinearTenths() {
        for (std::size_t i = 0; i < std::size(kRules); ++i) {
            if (kRules[i].rule != Rule::Linear)
                continue;
            for (int v = 0; v < kValues; ++v)
                tenths_[i][static_cast<std::size_t>(v)] = Compute(kRules[i], v);
        }
    }

    static std::int32_t Compute(const SlotRule& rule, int v) {
        return RoundToTenths((rule.factor * v) / rule.divisor - rule.offset);
    }

    std::int32_t of(const SlotRule& rule, int v) const {
        if (v < 0 || v >= kValues)
            return Compute(rule, v);
        const auto i = static_cast<std::size_t>(&rule - std::begin(kRules));
        return tenths_[i][static_cast<std::size_t>(v)];
    }

private:
    std::array<std::array<std::int32_t, kValues>, std::size(kRules)> tenths_{};
};

// Worked out when the program starts (a few microseconds), so that no
// decode has to ask whether it was.
const LinearTenths kLinearTenths;

SlotReading ReadSlot(const SlotRule& rule, int v, bool fieldKnown) {
    SlotReading r;
    switch (rule.rule) {
    case Rule::Bits:
        r.number = (v & rule.mask) >> rule.shift;
        r.written = true;
        break;
    case Rule::AllClear:
        r.number = 0;
        r.written = v == 0;
        break;
    case Rule::Linear:
        r.number = kLinearTenths.of(rule, v);
        r.written = true;
        break;
    }
    r.known = r.written && fieldKnown;
    r.fieldValue = static_cast<std::uint8_t>(v);
    return r;
}

std::size_t CopyText(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return text.size();
}

} // namespace

void ReadGroup(BeaconReading& reading, int index, QStringView groupText) {
    if (index == 1) {
        TicksReading& t = reading.ticks;
        t.written = !groupText.isEmpty();
        t.count = t.written ? ParseHex(groupText) : 0;
        t.known = IsStrictHex(groupText);
        t.complete = t.known && groupText.size() == GroupAt(index).maxLength;
        return;
    }
    if (index < kFirstGroup || index > kLastGroup)
        return;
    // Each field is read once, whatever number of slots it feeds.
    const auto fields = GroupAt(index).fields;
    struct FieldReading {
        bool present = false;
        int value = 0;
        bool known = false;
    };
    std::array<FieldReading, 10> read{};
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (const auto text = FieldText(groupText, fields[f]))
            read[f] = {true, ParseHex(*text), FieldKnown(*text, fields[f])};
    }
    for (const SlotRule& rule : kGroupRules.byGroup[static_cast<std::size_t>(index)]) {
        const FieldReading& field = read[static_cast<std::size_t>(rule.field)];
        reading.slotReadings[static_cast<std::size_t>(rule.slot)] =
            field.present ? ReadSlot(rule, field.value, field.known) : SlotReading{};
    }
}

SlotReading ReadSlotValue(int slot, int fieldValue) {
    for (const SlotRule& rule : kRules) {
        if (rule.slot == slot)
            return ReadSlot(rule, fieldValue, true);
    }
    return SlotReading{};
}

std::size_t WriteSlotText(char* out, int slot, const SlotReading& reading,
                          std::string_view separator) {
    const Slot& s = SlotAt(slot);
    switch (s.kind) {
    case SlotKind::Count:
        return WriteDecimal(out, reading.number);
    case SlotKind::Word:
        return CopyText(out, s.words[static_cast<std::size_t>(reading.number)]);
    case SlotKind::Measure:
        return WriteTenths(out, reading.number, separator);
    }
    return 0;
}

std::size_t WriteTicksText(char* out, const TicksReading& reading) {
    std::size_t n = WriteDecimal(out, reading.count);
    out[n++] = ':';
    out[n++] = ' ';
    out[n++] = ' ';
    if (reading.known)
        n += WriteTicksTime(out + n, reading.count);
    else
        n += CopyText(out + n, kUnreadableTime);
    return n;
}

} // namespace orbisk
