// SPDX-License-Identifier: GPL-3.0-or-later
#include "board.h"

namespace orbisk {

namespace {
// Stores the display state in two arrays that the Readout calls read and write directly. Entry
// boxes are numbered from kFirstGroup and shifted down by entry(), while slots index their array
// as they are. Both lookups use at(), so a bad index throws std::out_of_range; a negative one
// turns into a huge std::size_t and is caught by the same check.
std::size_t SlotIndex(int slot) {
    return static_cast<std::size_t>(slot);
}
} // namespace

Board::Entry& Board::entry(int index) {
    return entries_.at(static_cast<std::size_t>(index - kFirstGroup));
}

const Board::Entry& Board::entry(int index) const {
    return entries_.at(static_cast<std::size_t>(index - kFirstGroup));
}

void Board::setEntryText(int index, const QString& text) {
    // The cut keeps the stored size within the group's maximum, so an overlong paste still
    // compares equal in CompletenessColour().
    entry(index).text = text.left(entryMaxLength(index));
}

QString Board::entryText(int index) const {
    return entry(index).text;
}

int Board::entryMaxLength(int index) const {
    return GroupAt(index).maxLength;
}

void Board::setEntryColour(int index, Rgb colour) {
    Entry& e = entry(index);
    e.colour = colour;
    ++e.colourWrites;
}

std::optional<Rgb> Board::entryColour(int index) const {
    return entry(index).colour;
}

int Board::colourWrites(int index) const {
    return entry(index).colourWrites;
}

QString Board::slotText(int slot) const {
    return slots_.at(SlotIndex(slot)).text;
}

void Board::setSlotText(int slot, const QString& text) {
    SlotState& s = slots_.at(SlotIndex(slot));
    s.text = text;
    ++s.writes;
}

QString Board::slotCaption(int slot) const {
    return QString::fromLatin1(SlotAt(slot).caption);
}

QString Board::slotUnit(int slot) const {
    return QString::fromLatin1(SlotAt(slot).unit);
}

int Board::slotWrites(int slot) const {
    return slots_.at(SlotIndex(slot)).writes;
}

QString Board::ticksText() const {
    return ticks_;
}

void Board::setTicksText(const QString& text) {
    ticks_ = text;
    ++ticksWrites_;
}

} // namespace orbisk
