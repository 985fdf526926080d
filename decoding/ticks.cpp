// SPDX-License-Identifier: GPL-3.0-or-later
#include "ticks.h"

#include "hex_field.h"

namespace orbisk {

using namespace Qt::StringLiterals;

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kSecondsPerMinute = 60;

QString TwoDigits(std::int64_t n) {
    return QString::number(n).rightJustified(2, u'0');
}

std::int64_t FloorDiv(std::int64_t n, std::int64_t d) {
    const std::int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

} // namespace

QString FormatTicks(std::int32_t ticks) {
    const std::int64_t n = ticks;
    const std::int64_t days = FloorDiv(n, kSecondsPerDay);
    const std::int64_t rest = n - kSecondsPerDay * days;
    const std::int64_t hours = rest / kSecondsPerHour;
    const std::int64_t minutes = (rest - kSecondsPerHour * hours) / kSecondsPerMinute;
    const std::int64_t seconds = rest - kSecondsPerHour * hours - kSecondsPerMinute * minutes;
    return u"%1d %2:%3:%4"_s.arg(QString::number(days), TwoDigits(hours), TwoDigits(minutes),
                                 TwoDigits(seconds));
}

void DecodeUT2(Readout& readout, const QString& groupText) {
    if (groupText.isEmpty())
        return;
    const std::int32_t count = ParseHex(groupText);
    // The time is read from the whole text as hex digits only. For such a
    // text that equals the count; for any other text there is no time.
    const QString time =
        IsStrictHex(groupText) ? FormatTicks(count) : QString::fromLatin1(kUnreadableTime);
    readout.setTicksText(QString::number(count) + u":  "_s + time);
}

} // namespace orbisk
