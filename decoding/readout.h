// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the change handler, the group decoders and the report need of a display
// of the beacon groups and readouts. The main window implements it over its
// widgets; Board keeps it in memory for tests and headless tools.

#include "readout_model.h"

#include <QString>

namespace orbisk {

class Readout {
public:
    virtual ~Readout() = default;

    // Entry boxes, index 1 to 5.
    virtual QString entryText(int index) const = 0;
    virtual int entryMaxLength(int index) const = 0;
    virtual void setEntryColour(int index, Rgb colour) = 0;

    // Readout slots, 0 to 29.
    virtual QString slotText(int slot) const = 0;
    virtual void setSlotText(int slot, const QString& text) = 0;
    virtual QString slotCaption(int slot) const = 0;
    virtual QString slotUnit(int slot) const = 0;

    // The time ticks readout.
    virtual QString ticksText() const = 0;
    virtual void setTicksText(const QString& text) = 0;

protected:
    Readout() = default;
    Readout(const Readout&) = default;
    Readout& operator=(const Readout&) = default;
};

} // namespace orbisk
