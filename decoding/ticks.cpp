// SPDX-License-Identifier: GPL-3.0-or-later
#include "ticks.h"

#include "number_format.h"

namespace orbisk {

namespace {

// Turns a signed count of seconds into day and clock text. The days are floored first, which keeps
// the rest within 0 to 86399, so hours, minutes and seconds each fit TwoDigits.
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kSecondsPerMinute = 60;

// Integer division truncates toward zero, so a negative inexact quotient is lowered by one: -1
// second becomes day -1, 23:59:59.
std::int64_t FloorDiv(std::int64_t n, std::int64_t d) {
    const std::int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

char* TwoDigits(char* out, std::int64_t n) {
    out[0] = static_cast<char>('0' + n / 10);
    out[1] = static_cast<char>('0' + n % 10);
    return out + 2;
}

} // namespace

std::size_t WriteTicksTime(char* out, std::int32_t ticks) {
    const std::int64_t n = ticks;
    const std::int64_t days = FloorDiv(n, kSecondsPerDay);
    const std::int64_t rest = n - kSecondsPerDay * days;
    const std::int64_t hours = rest / kSecondsPerHour;
    const std::int64_t minutes = (rest - kSecondsPerHour * hours) / kSecondsPerMinute;
    const std::int64_t seconds = rest - kSecondsPerHour * hours - kSecondsPerMinute * minutes;
    char* p = out + WriteDecimal(out, days);
    *p++ = 'd';
    *p++ = ' ';
    p = TwoDigits(p, hours);
    *p++ = ':';
    p = TwoDigits(p, minutes);
    *p++ = ':';
    p = TwoDigits(p, seconds);
    return static_cast<std::size_t>(p - out);
}

QString FormatTicks(std::int32_t ticks) {
    // The lowest count needs 16 characters, -24856d 20:45:52. No terminator follows the seconds,
    // so the returned length must bound the string.
    char text[24];
    return QString::fromLatin1(text, static_cast<qsizetype>(WriteTicksTime(text, ticks)));
}

} // namespace orbisk
