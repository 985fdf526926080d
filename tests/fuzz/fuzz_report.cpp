// SPDX-License-Identifier: GPL-3.0-or-later
// The report layout over any readout texts: one text per line of input, the
// slots 0 to 29 and then the time ticks (CR is dropped: no readout shows a
// line break). Every report has 24 lines, each ended by CR LF and holding no
// other line break; every readout stands at its column, and the colons stand
// at columns 18 and 58 wherever the texts before them fit their width.
// Columns count UTF-16 code units, as the layout does.

#include "decoding/board.h"
#include "fuzz_input.h"
#include "report/report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>
#include <vector>

using namespace orbisk;
using namespace orbisk::fuzz;
using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kCaptionWidth = 18;
constexpr qsizetype kTextWidth = 8;
const QString kColon = u" :  "_s;

// One cell of a report line: a slot and the width its unit is padded to
// (0: not padded).
struct Cell {
    int slot;
    qsizetype unitWidth;
};
// The report, line by line; an empty row is a line of its own kind (first
// three lines and the blank ones), checked apart.
const std::array<std::vector<Cell>, 24> kRows{{
    {},
    {},
    {},
    {{13, 10}, {19, 4}},
    {{14, 10}, {20, 4}},
    {{15, 10}, {21, 4}},
    {{16, 10}, {22, 4}},
    {{17, 10}, {23, 4}},
    {{18, 10}, {24, 4}},
    {},
    {{9, 10}, {29, 4}},
    {{10, 10}, {11, 4}},
    {{12, 10}, {28, 10}},
    {{25, 10}},
    {},
    {{0, 0}},
    {{1, 0}},
    {{2, 0}},
    {{3, 0}},
    {{4, 0}},
    {{5, 0}},
    {{6, 0}},
    {{7, 0}},
    {{8, 0}},
}};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void CheckCells(const Board& board, const QString& line, const std::vector<Cell>& cells) {
    qsizetype at = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& cell = cells[i];
        const QString caption = board.slotCaption(cell.slot);
        const QString text = board.slotText(cell.slot);
        const QString unit = board.slotUnit(cell.slot);
        ORBISK_FUZZ_CHECK(caption.size() <= kCaptionWidth, caption);
        ORBISK_FUZZ_CHECK(line.mid(at, caption.size()) == caption, line);
        ORBISK_FUZZ_CHECK(line.mid(at + kCaptionWidth, kColon.size()) == kColon, line);
        if (i == 1 && cells[0].unitWidth >= board.slotUnit(cells[0].slot).size() &&
            board.slotText(cells[0].slot).size() <= kTextWidth)
            ORBISK_FUZZ_CHECK(at == 40, line); // second colon at column 58
        at += kCaptionWidth + kColon.size();
        ORBISK_FUZZ_CHECK(line.mid(at, text.size()) == text, line);
        at += std::max(text.size(), kTextWidth);
        ORBISK_FUZZ_CHECK(line.mid(at, unit.size()) == unit, line);
        at += std::max(unit.size(), cell.unitWidth);
    }
    ORBISK_FUZZ_CHECK(line.size() == at, line); // nothing after the last cell
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The report goes to "orbisk.tlm" in the current folder: a folder of the
    // fuzzer's own for the moment of the Save, removed at exit. Save syncs the
    // file to disk; in memory (/dev/shm) that costs nothing, on a disk it would
    // be most of the time.
    static QTemporaryDir folder(
        (QFileInfo(u"/dev/shm"_s).isWritable() ? u"/dev/shm"_s : QDir::tempPath()) +
        u"/orbisk-fuzz-XXXXXX"_s);
    ORBISK_FUZZ_CHECK(folder.isValid(), folder.errorString());

    Board board;
    const QList<QByteArrayView> pieces = Lines(data, size);
    for (qsizetype i = 0; i < pieces.size() && i <= kSlotCount; ++i) {
        const QString text = DecodeText(pieces[i]).remove(u'\r');
        if (i < kSlotCount)
            board.setSlotText(static_cast<int>(i), text);
        else
            board.setTicksText(text);
    }

    const QStringList lines = ReportLines(board);
    ORBISK_FUZZ_CHECK(lines.size() == 24, QString::number(lines.size()));
    ORBISK_FUZZ_CHECK(lines[0] == u"VE-DE OBC Time      : "_s + board.ticksText(), lines[0]);
    ORBISK_FUZZ_CHECK(lines[1] == QString(71, u'='), lines[1]);
    for (int row : {2, 9, 14})
        ORBISK_FUZZ_CHECK(lines[row].isEmpty(), lines[row]);
    for (std::size_t row = 0; row < kRows.size(); ++row) {
        if (!kRows[row].empty())
            CheckCells(board, lines[static_cast<qsizetype>(row)], kRows[row]);
    }

    // The file: the lines in UTF-8, each ended by CR LF, and no other CR or LF.
    const QString previous = QDir::currentPath();
    ORBISK_FUZZ_CHECK(QDir::setCurrent(folder.path()), folder.path());
    const SaveResult saved = SaveReport(board);
    ORBISK_FUZZ_CHECK(QDir::setCurrent(previous), previous);
    ORBISK_FUZZ_CHECK(saved.ok, saved.message);
    const QByteArray bytes = ReadAll(saved.path);
    QByteArray expected;
    for (const QString& line : lines)
        expected += line.toUtf8() + "\r\n";
    ORBISK_FUZZ_CHECK(bytes == expected, QString::fromUtf8(bytes));
    ORBISK_FUZZ_CHECK(bytes.count('\n') == 24 && bytes.count('\r') == 24 &&
                          bytes.count("\r\n") == 24,
                      QString::fromUtf8(bytes));
    return 0;
}
