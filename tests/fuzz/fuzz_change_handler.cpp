// SPDX-License-Identifier: GPL-3.0-or-later
// The change handler over any sequence of edits on the in-memory board. One
// edit per line of input:
//   <box><op><text>
// <box> is a digit; "1" to "5" are the entry boxes, any other byte gives an
// index from -1 to 6. <op> says what happens to the box's text:
//   "=" replace it, "+" append, "i" insert at the position the first byte of
//   <text> gives, "d" delete from that position as many characters as the
//   second byte gives, "u" append <text> as raw UTF-16 code units; "s" sets
//   the decimal separator to <text> and edits nothing.
// After every edit: only the group's own readouts are written, the two spare
// slots never, the box's colour is light green exactly at its maximum length,
// fields the text does not reach are not written, and decoding the same text
// again changes no readout.

#include "decoding/board.h"
#include "decoding/change_handler.h"
#include "decoding/hex_field.h"
#include "fuzz_input.h"

#include "support/group_slots.h"

#include <QSet>

using namespace orbisk;
using namespace orbisk::testing;
using namespace orbisk::fuzz;
using namespace Qt::StringLiterals;

namespace {

struct Snapshot {
    QStringList texts;
    QList<int> writes;
    QString ticks;
    int ticksWrites = 0;
    QList<int> colourWrites;

    explicit Snapshot(const Board& b) : ticks(b.ticksText()), ticksWrites(b.ticksWrites()) {
        for (int slot = 0; slot < kSlotCount; ++slot) {
            texts << b.slotText(slot);
            writes << b.slotWrites(slot);
        }
        for (int i = kFirstGroup; i <= kLastGroup; ++i)
            colourWrites << b.colourWrites(i);
    }
};

int Position(QByteArrayView text, qsizetype at, qsizetype size) {
    if (text.size() <= at)
        return 0;
    return static_cast<std::uint8_t>(text[at]) % static_cast<int>(size + 1);
}

// The box text after the edit of `op` with argument `arg`.
QString Edited(const QString& current, char op, QByteArrayView arg) {
    switch (op) {
    case '+':
        return current + QString::fromUtf8(arg);
    case 'i': {
        const int at = Position(arg, 0, current.size());
        return QString(current).insert(at, QString::fromUtf8(arg.size() > 1 ? arg.sliced(1) : ""));
    }
    case 'd': {
        const int at = Position(arg, 0, current.size());
        const int count = Position(arg, 1, current.size() - at);
        return QString(current).remove(at, count);
    }
    case 'u':
        return current + DecodeText(QByteArray("\xFF") + arg.toByteArray());
    default:
        return QString::fromUtf8(arg);
    }
}

// How many fields of group `index` the text reaches.
int PresentFields(int index, const QString& text) {
    int present = 0;
    for (const Field& field : GroupAt(index).fields)
        present += FieldText(text, field).has_value() ? 1 : 0;
    return present;
}

void CheckEdit(Board& board, int index, const QString& separator) {
    const Snapshot before(board);
    HandleGroupChange(board, index, separator);
    const Snapshot after(board);
    const QString detail = u"box %1: \"%2\""_s.arg(index).arg(
        index >= kFirstGroup && index <= kLastGroup ? board.entryText(index) : QString());

    const QSet<int> own = SlotsOf(index);
    int written = 0;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (after.writes[slot] != before.writes[slot]) {
            ORBISK_FUZZ_CHECK(own.contains(slot), detail + u" wrote slot %1"_s.arg(slot));
            ++written;
        }
    }
    ORBISK_FUZZ_CHECK(board.slotWrites(26) == 0 && board.slotWrites(27) == 0, detail);
    ORBISK_FUZZ_CHECK(index == 1 || after.ticksWrites == before.ticksWrites, detail);

    if (index < kFirstGroup || index > kLastGroup) {
        ORBISK_FUZZ_CHECK(written == 0 && after.colourWrites == before.colourWrites, detail);
        return;
    }
    for (int i = kFirstGroup; i <= kLastGroup; ++i) {
        const int more = i == index ? 1 : 0;
        ORBISK_FUZZ_CHECK(after.colourWrites[i - 1] == before.colourWrites[i - 1] + more, detail);
    }
    const QString text = board.entryText(index);
    const bool complete = text.size() == board.entryMaxLength(index);
    ORBISK_FUZZ_CHECK(board.entryColour(index) == (complete ? kLightGreen : kLightRed), detail);

    // Readouts follow the fields the text reaches, and only those.
    if (index == 1)
        ORBISK_FUZZ_CHECK((after.ticksWrites > before.ticksWrites) == !text.isEmpty(), detail);
    else if (index == 2)
        ORBISK_FUZZ_CHECK(text.isEmpty() == (written == 0), detail);
    else
        ORBISK_FUZZ_CHECK(written == PresentFields(index, text), detail);

    // The same text decoded again shows the same readouts.
    HandleGroupChange(board, index, separator);
    const Snapshot again(board);
    ORBISK_FUZZ_CHECK(again.texts == after.texts && again.ticks == after.ticks, detail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Board board;
    QString separator = u"."_s;
    for (const QByteArrayView line : Lines(data, size)) {
        if (line.size() < 2)
            continue;
        const char box = line[0];
        const char op = line[1];
        const QByteArrayView arg = line.sliced(2);
        if (op == 's') {
            separator = QString::fromUtf8(arg);
            continue;
        }
        const int index = box >= '1' && box <= '5'
                              ? box - '0'
                              : static_cast<std::uint8_t>(box) % 8 - 1; // -1 to 6
        if (index >= kFirstGroup && index <= kLastGroup) {
            board.setEntryText(index, Edited(board.entryText(index), op, arg));
            ORBISK_FUZZ_CHECK(board.entryText(index).size() <= board.entryMaxLength(index),
                              board.entryText(index));
        }
        CheckEdit(board, index, separator);
    }
    return 0;
}
