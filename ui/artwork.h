// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Orbisk's pictures, drawn in code: nothing is loaded from files.

#include <QIcon>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace orbisk {

// The one drawing of the program icon: a small cube-shaped satellite, its
// faces covered with solar cells, wire antennas sticking out, painted into the
// square `box` on a transparent ground. `devicePixels` is how many device
// pixels wide the box ends up: below 128 the drawing keeps a pixel of ground
// all round, and below 48 it simplifies itself (fewer, larger cells, bolder
// lines, fewer antennas) so it stays legible down to 16.
// Every picture of the icon comes from here: the window's icon and the icon
// files installed for the desktop (tools/render-icons).
void PaintSatelliteIcon(QPainter& painter, const QRectF& box, int devicePixels);

// The program icon as an image: `size` x `size` pixels (128 unless told),
// 24-bit colour, no transparent pixels: PaintSatelliteIcon on a white ground.
QImage SatelliteIcon(int size = 128);

// The square sizes, in pixels, of the icon files installed for the desktop
// (tools/render-icons): the menu entry and the larger views use these.
QList<int> IconSizes();

// The sizes, in device-independent pixels, a window's icon is shown at: title
// bar, task bar and task switcher.
QList<int> WindowIconSizes();

// The icon of the program and its windows. Each picture of it is
// SatelliteIcon drawn for the size asked for in device pixels (a 16-pixel
// title bar icon on a screen scaled by 2 is drawn at 32), never one scaled
// from another size, and only when it is first asked for: so it follows the
// device pixel ratio of whichever screen asks. Its available sizes are
// WindowIconSizes, the ones a platform that takes every size at once (X11)
// is given.
QIcon ProgramIcon();

// The picture that stands in for the fixed first beacon group: 141 x 17
// pixels, `address` (a web address, shown without its scheme, in capitals) in
// dark letters on pale green, RGB (196, 254, 196). With a `devicePixelRatio`
// above 1 the image holds that many times the pixels each way and carries the
// ratio, so a screen scaled up shows it sharp at the same 141 x 17 size.
QImage AddressPicture(const QString& address, qreal devicePixelRatio = 1.0);

// The about box banner: 300 x 100 pixels. The satellite on the left; on the
// right its name VE-DE in large italic letters with the pronunciation in
// square brackets beneath and a horizontal line. With a `devicePixelRatio`
// above 1, drawn with that many times the pixels each way, as AddressPicture.
QImage SatelliteBanner(qreal devicePixelRatio = 1.0);

} // namespace orbisk
