// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Window geometry is laid out in twips: 1440 to the inch, 15 to a
// device-independent pixel. Qt scales those pixels on high-density screens.

#include <QRect>

namespace orbisk {

inline constexpr int kTwipsPerPixel = 15;

constexpr int Px(int twips) {
    return twips / kTwipsPerPixel;
}

constexpr QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

} // namespace orbisk
