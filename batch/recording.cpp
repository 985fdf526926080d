// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace orbisk {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// `value` with `digits` digits after the point; "." whatever the locale.
void AppendFixed(std::string& out, double value, int digits) {
    // A value whose text does not fit makes to_chars fail, and then nothing is appended: 1e300
    // would need 301 digits.
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    out.append(text, r.ec == std::errc() ? r.ptr : text);
}

// "+12.34" or "-0.50": seconds into the recording.
void AppendOffset(std::string& out, double offset) {
    if (!std::isfinite(offset)) {
        out += '?';
        return;
    }
    // Rounded first, so that -0.001 is "+0.00", not "-0.00".
    const double rounded = std::round(offset * 100) / 100;
    // The sign is written by hand so that positive offsets carry one too; fabs then keeps a minus
    // from appearing twice. A negative zero left by the rounding compares as not below zero and
    // gets "+".
    out += rounded < 0 ? '-' : '+';
    AppendFixed(out, std::fabs(rounded), 2);
}

// ParseReceptionTime returns an empty text on success, so anything else in it means that there is
// no time.
std::optional<ReceptionTime> TimeOf(const std::string& text) {
    ReceptionTime time;
    if (!ParseReceptionTime(text, time).empty())
        return std::nullopt;
    return time;
}

// The first "YYYY-MM-DDTHH-MM-SS" in `name` that is a time, with no digit
// right before or after it.
std::optional<ReceptionTime> TimeInName(std::string_view name) {
    static constexpr std::string_view kPattern = "dddd-dd-ddTdd-dd-dd";
    for (std::size_t at = 0; at + kPattern.size() <= name.size(); ++at) {
        // The neighbours are tested so that a longer run of digits is not cut into a date: in
        // "12024-05-01T12-30-00" the match at index 1 is refused because a digit stands before it.
        bool match = (at == 0 || !IsDigit(name[at - 1])) &&
                     (at + kPattern.size() == name.size() || !IsDigit(name[at + kPattern.size()]));
        for (std::size_t i = 0; match && i < kPattern.size(); ++i)
            match = kPattern[i] == 'd' ? IsDigit(name[at + i]) : name[at + i] == kPattern[i];
        if (!match)
            continue;
        // Only the two dashes of the clock part become colons: "2024-05-01T12-30-00" is parsed as
        // "2024-05-01T12:30:00Z". Text of the right shape that is no valid time, such as one with
        // month 13, does not end the search; a later match can still be taken.
        std::string text(name.substr(at, kPattern.size()));
        text[13] = ':';
        text[16] = ':';
        if (auto time = TimeOf(text + 'Z'))
            return time;
    }
    return std::nullopt;
}

} // namespace

// The first source that yields a time wins: the given start, then the file name, then the
// origination in the header. Only the part after the last slash is searched, so a date in a
// directory name does not count. With none of them the result is empty, and callers must do
// without absolute times.
std::optional<ReceptionTime> RecordingStart(const std::optional<ReceptionTime>& given,
                                            std::string_view path,
                                            const audio::RecordingInfo& info) {
    if (given)
        return given;
    const std::size_t slash = path.rfind('/');
    if (auto time = TimeInName(slash == std::string_view::npos ? path : path.substr(slash + 1)))
        return time;
    if (const auto& o = info.origination) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", o->year, o->month,
                      o->day, o->hour, o->minute, o->second);
        // The header's numbers are not checked here; a date that does not parse gives no start.
        return TimeOf(text);
    }
    return std::nullopt;
}

// Builds a log line: the time if there is one, then the groups in capitals with one blank between
// them. Every group is written at its full nominal length, with "." for each character that is not
// a hex digit, so the positions of the digits are kept.
std::string HeardBeaconLine(const std::optional<ReceptionTime>& start,
                            const audio::HeardBeacon& beacon) {
    std::string line;
    ReceptionTime time;
    // When the shift fails, the line is written without a time rather than with a wrong one.
    if (start && ShiftReceptionTime(*start, beacon.offset, kHeardTimeDigits, time)) {
        line += time.view();
        line += ' ';
    }
    // The clamp keeps the index inside the table of group lengths whatever count the beacon
    // carries.
    const int groups =
        std::clamp(beacon.groupCount, 0, static_cast<int>(audio::kBeaconGroupLengths.size()));
    for (int g = 0; g < groups; ++g) {
        const std::string& heard = beacon.groups[static_cast<std::size_t>(g)];
        const auto length =
            static_cast<std::size_t>(audio::kBeaconGroupLengths[static_cast<std::size_t>(g)]);
        if (g > 0)
            line += ' ';
        for (std::size_t i = 0; i < length; ++i) {
            // If the heard length differs from the nominal one, it is unknown which positions the
            // characters belong to, so the whole group becomes dots: three characters heard for a
            // group of four give "....".
            const char c = heard.size() == length ? heard[i] : '.';
            line += IsHexDigit(c) ? static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c) : '.';
        }
    }
    return line;
}

void AppendHeardComment(std::string& out, bool withOffset, const audio::HeardBeacon& beacon) {
    out += "# ";
    if (withOffset) {
        AppendOffset(out, beacon.offset);
        out += " s: ";
    }
    out += "tone ";
    // Rounded to a whole number: 699.6 is written as "700".
    AppendFixed(out, beacon.toneHz, 0);
    out += " Hz, ";
    AppendFixed(out, beacon.wpm, 1);
    out += " WPM, SNR ";
    AppendFixed(out, beacon.snrDb, 1);
    out += " dB, confidence ";
    AppendFixed(out, beacon.confidence, 2);
    out += '\n';
}

// The line starts with the absolute time when the start is known and can be shifted, otherwise
// with the offset into the recording, as in "+12.34 | ".
void AppendHeardText(std::string& out, const std::optional<ReceptionTime>& start,
                     const audio::HeardTransmission& transmission) {
    ReceptionTime time;
    if (start && ShiftReceptionTime(*start, transmission.offset, kHeardTimeDigits, time))
        out += time.view();
    else
        AppendOffset(out, transmission.offset);
    out += " | ";
    // One line whatever the decoder hands over: no control characters.
    for (const char c : transmission.text)
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    out += '\n';
}

} // namespace orbisk
