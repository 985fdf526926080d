// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse.h"

#include <array>

namespace orbisk::audio {

namespace {

// Keeps one symbol table and answers lookups in both directions from two arrays filled from it at
// compile time, one indexed by packed code, the other by character. A new row reaches both arrays,
// but a code over 7 elements or a non-ASCII character would index past the end and fail to
// compile. Durations come from the code string alone, without the table.
constexpr MorseSymbol kAlphabet[] = {
    {'A', ".-"},    {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},    {'E', "."},
    {'F', "..-."},  {'G', "--."},    {'H', "...."},   {'I', ".."},     {'J', ".---"},
    {'K', "-.-"},   {'L', ".-.."},   {'M', "--"},     {'N', "-."},     {'O', "---"},
    {'P', ".--."},  {'Q', "--.-"},   {'R', ".-."},    {'S', "..."},    {'T', "-"},
    {'U', "..-"},   {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},   {'Y', "-.--"},
    {'Z', "--.."},  {'0', "-----"},  {'1', ".----"},  {'2', "..---"},  {'3', "...--"},
    {'4', "....-"}, {'5', "....."},  {'6', "-...."},  {'7', "--..."},  {'8', "---.."},
    {'9', "----."}, {'.', ".-.-.-"}, {',', "--..--"}, {'?', "..--.."}, {'/', "-..-."},
    {'=', "-...-"}, {'+', ".-.-."},  {'-', "-....-"}, {':', "---..."}, {'\'', ".----."},
    {'(', "-.--."}, {')', "-.--.-"}, {'"', ".-..-."}, {'@', ".--.-."},
};

// Character by packed code (codes of up to 7 elements fit below 256).
constexpr std::array<char, 256> kByPacked = [] {
    // Zero-filled, so a pattern that no symbol uses reads back as 0.
    std::array<char, 256> table{};
    for (const MorseSymbol& s : kAlphabet)
        table[PackMorse(s.code)] = s.character;
    return table;
}();

constexpr std::array<std::string_view, 128> kByCharacter = [] {
    std::array<std::string_view, 128> table{};
    for (const MorseSymbol& s : kAlphabet)
        table[static_cast<unsigned char>(s.character)] = s.code;
    return table;
}();

} // namespace

std::span<const MorseSymbol> MorseAlphabet() {
    return kAlphabet;
}

std::string_view MorseCode(char c) {
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    // Unsigned, so a byte above 127 fails the range check instead of becoming a negative index.
    const auto index = static_cast<unsigned char>(c);
    return index < kByCharacter.size() ? kByCharacter[index] : std::string_view();
}

char MorseCharacter(std::string_view code) {
    // Eight elements would pack to 256 or more, past the end of kByPacked.
    if (code.empty() || code.size() > 7)
        return 0;
    for (char e : code)
        if (e != '.' && e != '-')
            return 0;
    // ".-" packs 1, 10, 101 in binary, so 'A' sits at index 5.
    return kByPacked[PackMorse(code)];
}

int MorseUnits(std::string_view code) {
    int units = 0;
    for (char e : code)
        units += e == '-' ? 3 : 1;
    // One gap fewer than elements: ".-" gives 1 + 3 + 1 = 5. Without the empty case the result
    // would be -1.
    return code.empty() ? 0 : units + static_cast<int>(code.size()) - 1;
}

} // namespace orbisk::audio
