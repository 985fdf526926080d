// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Sixth stage: from the keyed-unit likelihoods of a transmission to text and
// beacons. A search over every way the units can be read (dynamic
// programming over the unit grid) finds the likeliest reading under a small
// grammar: any Morse words, and within them beacons, whose groups UT2 to
// UT6 hold 6, 8, 6, 6 and 10 hex digits. Characters within a word are 3
// units apart, words 4 or more; the groups of a beacon 3 or more, since real
// keyers run them together. A beacon may be entered or left part of the way
// (a recording's start and end, a fade), at a price. Where the word the
// other beacons began with is known (UT1), it is a word of its own before
// UT2, read as a whole.
//
// A forward and a backward pass give every character its margin: how much
// likelier the reading is than the best one with another character there.
// Characters below the confidence margin are not trusted.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk::audio {

inline constexpr std::array<int, 5> kGroupDigits{6, 8, 6, 6, 10};
inline constexpr int kBeaconDigits = 36;
// The first digit of each group among the 36.
inline constexpr std::array<int, 5> kGroupFirstDigit{0, 6, 14, 20, 26};

// The characters of a beacon's digits, in the order of their values.
inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";
// The character of a beacon's digit not heard at all (a fade).
inline constexpr char kLostDigit = '?';
// Units from a recording's start or end within which a beacon may begin or
// end anywhere (the recording cut it, maybe within a digit).
inline constexpr int kCutReach = 12;

struct ReadCharacter {
    char character = 0;
    int unit = 0;     // first unit of its first element
    int length = 0;   // units from its first element's start to its last's end
    float margin = 0; // log-likelihood margin over any other character there
    // Digits: the margin were a reading of the stretch as text with the
    // same character here no rival (the characters are not in doubt, the
    // beacon's groups may be: where a fade takes its last one).
    float sameTextMargin = 0;
    // Digits: the margin over readings of the stretch as other digits of a
    // beacon (its groups placed otherwise, as after a fade).
    float placeMargin = 0;
    int digit = -1; // 0..35 within a beacon, -1 in free text
};

struct ReadWord {
    std::vector<ReadCharacter> characters;
};

struct ReadBeacon {
    int firstDigit = 0; // the digits the reading went through, first..last
    int lastDigit = 0;
    std::array<ReadCharacter, kBeaconDigits> digits{};
};

struct Reading {
    std::vector<ReadWord> words; // beacon groups are words too
    std::vector<ReadBeacon> beacons;
};

struct ReadOptions {
    bool cutAtStart = false; // the units begin with the recording
    bool cutAtEnd = false;   // the units end with the recording
    // What the counts of other beacons tell of UT2 (UT2 counts seconds):
    // for each unit u and j < 6, ut2[6 u + j] holds the digits that digit j
    // of a UT2 begun at unit u may be (bit d for digit d; see DigitBit), 0
    // where they do not tell. Empty: nothing is known.
    std::span<const std::uint16_t> ut2;
    // The word the beacons of this recording have been heard to begin with
    // (UT1, whatever it is), or empty: it is read as a whole where the
    // keying fits it, likelier than any other word of its length.
    std::string_view identifier;
    // The gap (units) the keyer leaves between words, where the beacons
    // read so far have told it (0: not known): a beacon's groups any other
    // gap apart cost `otherGapPrice` (natural log).
    int groupGap = 0;
    double otherGapPrice = 0;
};

// Units between two groups of a beacon, at most.
inline constexpr int kLongestGroupGap = 9;

Reading ReadUnits(std::span<const float> llr, const ReadOptions& options);

// The bit of hex digit `c` (upper case) in ReadOptions::ut2.
constexpr std::uint16_t DigitBit(char c) {
    return static_cast<std::uint16_t>(1U << (c <= '9' ? c - '0' : c - 'A' + 10));
}

// Units a hex digit takes on average, with the gap of 3 after it.
double MeanDigitUnits();

// The keying of `word` (its characters 3 units apart) that ends `gap`
// units before unit `end`, for the gap of `shortestGap` to `longestGap`
// it fits best: its log-likelihood against the same units all quiet, or
// nothing where none fits within the units.
std::optional<double> WordBefore(std::span<const float> llr, std::string_view word, int end,
                                 int shortestGap, int longestGap);

} // namespace orbisk::audio
