// SPDX-License-Identifier: GPL-3.0-or-later
#include "group_decoders.h"

#include "reading.h"

#include <QByteArray>

namespace orbisk {

namespace {

// Reads group `index` and writes the readouts the reading says are written.
void ShowGroup(Readout& readout, int index, const QString& groupText,
               const QString& decimalSeparator) {
    // A fresh reading for each call: ReadGroup fills in only this group's part, so the other
    // groups' readouts are left alone below.
    BeaconReading reading;
    ReadGroup(reading, index, groupText);
    const QByteArray separator = decimalSeparator.toUtf8();
    // Sized in bytes, since a separator can take several in UTF-8. It may stay uninitialized
    // because show() reads only the length the writer returned, and it copies the text, so the
    // next readout can reuse the buffer.
    QByteArray text(static_cast<qsizetype>(kMaxReadingText) + separator.size(), Qt::Uninitialized);
    const auto show = [&](std::size_t length) {
        return QString::fromUtf8(text.constData(), static_cast<qsizetype>(length));
    };
    if (reading.ticks.written)
        readout.setTicksText(show(WriteTicksText(text.data(), reading.ticks)));
    // A slot not marked as written keeps its old text: slots 7 and 8 of UT3 stay unchanged when
    // the third field is absent or not 0.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const SlotReading& r = reading.slot(slot);
        if (r.written) {
            readout.setSlotText(
                slot,
                show(WriteSlotText(text.data(), slot, r,
                                   std::string_view(separator.constData(),
                                                    static_cast<std::size_t>(separator.size())))));
        }
    }
}

} // namespace

// The empty separator is never used, as ReadGroup fills only the ticks for group 1.
void DecodeUT2(Readout& readout, const QString& groupText) {
    ShowGroup(readout, 1, groupText, QString());
}

void DecodeUT3(Readout& readout, const QString& groupText, const QString& decimalSeparator) {
    ShowGroup(readout, 2, groupText, decimalSeparator);
}

void DecodeUT4(Readout& readout, const QString& groupText, const QString& decimalSeparator) {
    ShowGroup(readout, 3, groupText, decimalSeparator);
}

void DecodeUT5(Readout& readout, const QString& groupText, const QString& decimalSeparator) {
    ShowGroup(readout, 4, groupText, decimalSeparator);
}

void DecodeUT6(Readout& readout, const QString& groupText, const QString& decimalSeparator) {
    ShowGroup(readout, 5, groupText, decimalSeparator);
}

} // namespace orbisk
