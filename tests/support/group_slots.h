// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which readout slots each group's decoder may write, written out by hand:
// the tests hold the decoders to it.

#include <QSet>

namespace orbisk::testing {

// The slots of entry box `index` (2 to 5); none for UT2 (it writes the time
// ticks readout) or any other index.
inline QSet<int> SlotsOf(int index) {
    switch (index) {
    case 2:
        return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    case 3:
        return {10, 11, 12};
    case 4:
        return {13, 14, 15, 16, 17, 18};
    case 5:
        return {19, 20, 21, 22, 23, 24, 25, 28, 29};
    default:
        return {};
    }
}

} // namespace orbisk::testing
