// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One line of a beacon log: an optional reception time in UTC, then the
// groups UT2 to UT6 as copied, separated by blanks or tabs.
//
//   2026-12-13T07:36:02Z 123456 A5250080 80FF6C 123456 8888888888
//   2026-12-13 07:36:02 | 123456 A5250080 80FF6C
//   123456 A5250080
//
// Blank lines and lines starting with "#" carry no beacon.

#include "decoding/readout_model.h"

#include <QStringView>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbisk {

// The most digits of a fraction of a second a time may carry (nanoseconds).
inline constexpr int kMaxFractionDigits = 9;

struct ReceptionTime {
    // Normalised: "YYYY-MM-DDTHH:MM:SSZ", with a fraction of a second before
    // the "Z" as it was written ("." and up to nine digits).
    std::array<char, 32> text{};
    std::uint8_t length = 0;
    // Whole seconds since 1970-01-01T00:00:00Z, and the fraction.
    std::int64_t epochSeconds = 0;
    double fraction = 0;

    std::string_view view() const { return {text.data(), length}; }
};

struct CopiedGroup {
    std::string_view bytes;          // as copied, UTF-8
    std::array<char16_t, 10> text{}; // the same as UTF-16, as an entry box holds it
    int length = 0;                  // in UTF-16 code units

    QStringView view() const { return QStringView(text.data(), length); }
};

struct BeaconLine {
    enum class Kind { NoBeacon, Beacon, Malformed };
    Kind kind = Kind::NoBeacon;
    bool hasTime = false;
    ReceptionTime time;
    int groupCount = 0;
    std::array<CopiedGroup, kGroupCount> groups{};
    // Why a malformed line is not a beacon, naming what is wrong and where.
    std::string reason;
};

// Parses one line, without its line end (a CR before the LF is taken off
// here). `out` is overwritten; its group views point into `line`.
void ParseBeaconLine(std::string_view line, BeaconLine& out);

// Reads a whole text as a reception time, in the forms a log line's time
// takes. Returns an empty string on success, otherwise the reason.
std::string ParseReceptionTime(std::string_view text, ReceptionTime& time);

// `time` moved by `seconds` and rounded to `digits` digits after the second
// (0 to 9), which `out` then carries. False when that lies outside the years
// 0000 to 9999.
bool ShiftReceptionTime(const ReceptionTime& time, double seconds, int digits, ReceptionTime& out);

} // namespace orbisk
