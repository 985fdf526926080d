// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// International Morse code: the characters a CW transmission may carry and
// their elements ('.' a dit, '-' a dah). Timing, in units of one dit: a dah
// is 3, the gap between elements 1, between characters 3, between words 7.

#include <cstdint>
#include <span>
#include <string_view>

namespace orbisk::audio {

struct MorseSymbol {
    char character;        // upper case
    std::string_view code; // '.' and '-'
};

// Every character known, letters, digits, then punctuation.
std::span<const MorseSymbol> MorseAlphabet();

// The elements of `c` (either case), or empty when it has none.
std::string_view MorseCode(char c);

// The character whose elements are `code`, or 0 when none is.
char MorseCharacter(std::string_view code);

// Units a character takes from the start of its first element to the end of
// its last (no gap after it).
int MorseUnits(std::string_view code);

// Elements packed into a number: a leading 1, then a bit per element from
// the first (0 a dit, 1 a dah). Codes of up to 8 elements.
constexpr std::uint32_t PackMorse(std::string_view code) {
    std::uint32_t packed = 1;
    for (char e : code)
        packed = (packed << 1) | (e == '-' ? 1U : 0U);
    return packed;
}

} // namespace orbisk::audio
