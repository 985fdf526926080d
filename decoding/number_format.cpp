// SPDX-License-Identifier: GPL-3.0-or-later
#include "number_format.h"

#include <QLocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace orbisk {

namespace {
// How far (in tenths) a computed value may stray from a decimal half and still
// count as that half. The readout formulas carry errors near 1e-12 tenths,
// while every result that is not meant to be a half lies at least 4e-4 tenths
// away from one.
constexpr double kHalfwayTolerance = 1e-6;
} // namespace

QString RegionalDecimalSeparator() {
    return QLocale::system().decimalPoint();
}

std::int32_t RoundToTenths(double value) {
    const double scaled = value * 10.0;
    const double tenths = std::round(scaled + std::copysign(kHalfwayTolerance, scaled));
    return static_cast<std::int32_t>(std::lround(tenths));
}

namespace {

// A whole number below 10,000 without a branch on its length (readouts
// vary at random, and a mispredicted branch costs more than the digits):
// all four digits are made, and the ones that count are copied. Writes
// four bytes at `out` whatever the length.
std::size_t WriteSmall(char* out, std::uint32_t n) {
    const char digits[8] = {static_cast<char>('0' + n / 1000),
                            static_cast<char>('0' + n / 100 % 10),
                            static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
    const std::size_t length = 1u + (n >= 10) + (n >= 100) + (n >= 1000);
    std::memcpy(out, digits + 4 - length, 4);
    return length;
}

} // namespace

std::size_t WriteDecimal(char* out, std::int64_t n) {
    // Digits are produced from the right, two at a time.
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324"
                                     "25262728293031323334353637383940414243444546474849"
                                     "50515253545556575859606162636465666768697071727374"
                                     "75767778798081828384858687888990919293949596979899";
    std::uint64_t rest = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    out[0] = '-';
    const std::size_t sign = n < 0 ? 1 : 0;
    if (rest < 10000) // most readouts
        return sign + WriteSmall(out + sign, static_cast<std::uint32_t>(rest));
    char digits[20];
    char* p = digits + sizeof digits;
    while (rest >= 100) {
        const std::size_t pair = static_cast<std::size_t>(rest % 100) * 2;
        rest /= 100;
        *--p = kPairs[pair + 1];
        *--p = kPairs[pair];
    }
    if (rest >= 10) {
        *--p = kPairs[rest * 2 + 1];
        *--p = kPairs[rest * 2];
    } else {
        *--p = static_cast<char>('0' + rest);
    }
    const std::size_t count = static_cast<std::size_t>(digits + sizeof digits - p);
    std::memcpy(out + sign, p, count);
    return sign + count;
}

std::size_t WriteTenths(char* out, std::int32_t tenths, std::string_view separator) {
    const std::uint32_t n =
        tenths < 0 ? 0u - static_cast<std::uint32_t>(tenths) : static_cast<std::uint32_t>(tenths);
    char* p = out;
    *p = '-';
    p += tenths < 0 ? 1 : 0;
    const std::uint32_t whole = n / 10;
    p += whole < 10000 ? WriteSmall(p, whole) : WriteDecimal(p, whole);
    if (separator.size() == 1) {
        *p++ = separator.front();
    } else {
        std::memcpy(p, separator.data(), separator.size());
        p += separator.size();
    }
    *p++ = static_cast<char>('0' + n % 10);
    return static_cast<std::size_t>(p - out);
}

} // namespace orbisk
