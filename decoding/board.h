// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An in-memory readout display: entry texts, colours and readout texts kept in
// plain members. It counts every write so that callers can tell a rewrite with
// the same text from no write at all.

#include "readout.h"

#include <array>
#include <optional>

namespace orbisk {

class Board final : public Readout {
public:
    Board() = default;

    // Sets the text of entry box `index` as an edit would. Longer text is cut
    // to the group's maximum length, as an entry box does with a paste. It does
    // not run the change handler.
    void setEntryText(int index, const QString& text);

    QString entryText(int index) const override;
    int entryMaxLength(int index) const override;
    void setEntryColour(int index, Rgb colour) override;
    // The colour last set, or nothing while the box still has its default.
    std::optional<Rgb> entryColour(int index) const;

    QString slotText(int slot) const override;
    void setSlotText(int slot, const QString& text) override;
    QString slotCaption(int slot) const override;
    QString slotUnit(int slot) const override;

    QString ticksText() const override;
    void setTicksText(const QString& text) override;

    int slotWrites(int slot) const;
    int ticksWrites() const { return ticksWrites_; }
    int colourWrites(int index) const;

private:
    struct Entry {
        QString text;
        std::optional<Rgb> colour;
        int colourWrites = 0;
    };
    struct SlotState {
        QString text;
        int writes = 0;
    };

    Entry& entry(int index);
    const Entry& entry(int index) const;

    std::array<Entry, kGroupCount> entries_{};
    std::array<SlotState, kSlotCount> slots_{};
    QString ticks_;
    int ticksWrites_ = 0;
};

} // namespace orbisk
