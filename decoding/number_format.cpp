// SPDX-License-Identifier: GPL-3.0-or-later
#include "number_format.h"

#include <QByteArray>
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

std::size_t WriteDecimal(char* out, std::int64_t n) {
    char digits[20];
    std::size_t count = 0;
    // Work on the negative side so that the smallest value has no overflow.
    std::int64_t rest = n < 0 ? n : -n;
    do {
        digits[count++] = static_cast<char>('0' - rest % 10);
        rest /= 10;
    } while (rest != 0);
    std::size_t length = 0;
    if (n < 0)
        out[length++] = '-';
    while (count > 0)
        out[length++] = digits[--count];
    return length;
}

std::size_t WriteTenths(char* out, std::int32_t tenths, std::string_view separator) {
    const std::int64_t whole = std::llabs(static_cast<std::int64_t>(tenths));
    std::size_t length = 0;
    if (tenths < 0)
        out[length++] = '-';
    length += WriteDecimal(out + length, whole / 10);
    std::memcpy(out + length, separator.data(), separator.size());
    length += separator.size();
    out[length++] = static_cast<char>('0' + whole % 10);
    return length;
}

QString FormatOneDecimal(double value, const QString& separator) {
    const QByteArray sep = separator.toUtf8();
    QByteArray text(32 + sep.size(), Qt::Uninitialized);
    const std::size_t n = WriteTenths(text.data(), RoundToTenths(value),
                                      std::string_view(sep.constData(), sep.size()));
    return QString::fromUtf8(text.constData(), static_cast<qsizetype>(n));
}

} // namespace orbisk
