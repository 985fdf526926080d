// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Orbisk's pictures, drawn in code: nothing is loaded from files.

#include <QIcon>
#include <QImage>
#include <QString>

namespace orbisk {

// The program icon: 128 x 128 pixels, 24-bit colour, no transparent pixels. A
// small cube-shaped satellite on a white ground, its faces covered with solar
// cells, wire antennas sticking out.
QImage SatelliteIcon();

// SatelliteIcon as the icon of the program and its windows, drawn once.
QIcon ProgramIcon();

// The picture that stands in for the fixed first beacon group: 141 x 17
// pixels, `address` (a web address, shown without its scheme, in capitals) in
// dark letters on pale green, RGB (196, 254, 196).
QImage AddressPicture(const QString& address);

// The about box banner: 300 x 100 pixels. The satellite on the left; on the
// right its name VE-DE in large italic letters with the pronunciation in
// square brackets beneath and a horizontal line.
QImage SatelliteBanner();

} // namespace orbisk
