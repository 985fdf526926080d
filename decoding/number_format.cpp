// SPDX-License-Identifier: GPL-3.0-or-later
#include "number_format.h"

#include <QLocale>
#include <cmath>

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

QString FormatOneDecimal(double value, const QString& separator) {
    const double scaled = value * 10.0;
    const double tenths = std::round(scaled + std::copysign(kHalfwayTolerance, scaled));
    const long long whole = std::llround(std::fabs(tenths));
    QString text;
    if (tenths < 0 && whole != 0)
        text += u'-';
    text += QString::number(whole / 10);
    text += separator;
    text += QString::number(whole % 10);
    return text;
}

} // namespace orbisk
