// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats.h"

#include "decoding/number_format.h"
#include "decoding/ticks.h"
#include "report/report.h"

#include <array>
#include <cstring>

namespace orbisk {

namespace {

constexpr std::size_t kFirstGroupColumn = 1; // after time_utc
constexpr std::size_t kGroupColumns = kGroupCount;

constexpr std::size_t CountNamedSlots() {
    std::size_t n = 0;
    for (int slot = 0; slot < kSlotCount; ++slot)
        n += *SlotAt(slot).name != '\0' ? 1 : 0;
    return n;
}

// time_utc, the groups, the two ticks columns, the named slots.
constexpr std::size_t kColumnCount = 1 + kGroupColumns + 2 + CountNamedSlots();

struct Columns {
    std::array<std::string_view, kColumnCount> names{};
    std::array<std::string, kGroupColumns> groupNames{}; // "ut2" to "ut6"
    std::array<int, kColumnCount> slot{};                // the slot of a slot column, else -1

    Columns() {
        std::size_t i = 0;
        slot.fill(-1);
        names[i++] = "time_utc";
        for (int index = kFirstGroup; index <= kLastGroup; ++index) {
            std::string& name = groupNames[static_cast<std::size_t>(index - kFirstGroup)];
            for (const char* c = GroupAt(index).caption; *c != '\0'; ++c)
                name += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
            names[i++] = name;
        }
        names[i++] = kTicksCountName;
        names[i++] = kTicksTimeName;
        for (int s = 0; s < kSlotCount; ++s) {
            if (*SlotAt(s).name == '\0')
                continue;
            slot[i] = s;
            names[i++] = SlotAt(s).name;
        }
    }
};

const Columns& TheColumns() {
    static const Columns columns;
    return columns;
}

// One cell of a row: nothing, a number, or a text.
struct Cell {
    enum class Type { Null, Number, Text };
    Type type = Type::Null;
    std::string_view text;
};

// The cells of one beacon. Numbers and fixed texts are formatted into
// `scratch`, which must hold kColumnCount * kMaxReadingText bytes.
void FillCells(std::array<Cell, kColumnCount>& cells, char* scratch, const BeaconLine& line,
               const BeaconReading& reading) {
    const Columns& columns = TheColumns();
    const auto put = [&](std::size_t i, Cell::Type type, std::size_t length) {
        cells[i] = {type, std::string_view(scratch, length)};
        scratch += length;
    };
    std::size_t i = 0;
    cells[i++] = line.hasTime ? Cell{Cell::Type::Text, line.time.view()} : Cell{};
    for (std::size_t g = 0; g < kGroupColumns; ++g, ++i) {
        cells[i] = static_cast<int>(g) < line.groupCount
                       ? Cell{Cell::Type::Text, line.groups[g].bytes}
                       : Cell{};
    }
    const TicksReading& ticks = reading.ticks;
    if (ticks.known) {
        put(i++, Cell::Type::Number, WriteDecimal(scratch, ticks.count));
        put(i++, Cell::Type::Text, WriteTicksTime(scratch, ticks.count));
    } else {
        cells[i++] = {};
        cells[i++] = {};
    }
    for (; i < kColumnCount; ++i) {
        const int slot = columns.slot[i];
        const SlotReading& r = reading.slot(slot);
        if (!r.known) {
            cells[i] = {};
            continue;
        }
        const Cell::Type type =
            SlotAt(slot).kind == SlotKind::Word ? Cell::Type::Text : Cell::Type::Number;
        put(i, type, WriteSlotText(scratch, slot, r, "."));
    }
}

// A row is built in a buffer on the stack and appended whole.
class Row {
public:
    // Large enough for every column at its longest: quoted and escaped
    // groups of ten characters, numbers, names.
    static constexpr std::size_t kCapacity = 8192;

    void put(char c) { *end_++ = c; }
    void put(std::string_view text) {
        char* e = end_;           // a local pointer: the bytes written cannot move it
        for (const char c : text) // short texts: a loop beats a call
            *e++ = c;
        end_ = e;
    }
    std::size_t size() const { return static_cast<std::size_t>(end_ - data_); }
    void resize(std::size_t size) { end_ = data_ + size; }
    void appendTo(std::string& out) const {
        out.append(data_, static_cast<std::size_t>(end_ - data_));
    }

private:
    char data_[kCapacity];
    char* end_ = data_;
};

// A text as it stands when it needs no quotes, otherwise quoted. Only the
// groups as copied can hold a character that needs them.
void PutCsvField(Row& row, std::string_view text) {
    bool plain = true;
    for (std::size_t i = 0; plain && i < text.size(); ++i)
        plain = text[i] != ',' && text[i] != '"' && text[i] != '\r' && text[i] != '\n';
    if (plain) {
        row.put(text);
        return;
    }
    row.put('"');
    for (const char c : text) {
        if (c == '"')
            row.put('"');
        row.put(c);
    }
    row.put('"');
}

void PutJsonString(Row& row, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    row.put('"');
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            row.put('\\');
            row.put(c);
        } else if (b < 0x20) {
            row.put("\\u00");
            row.put(kHex[b >> 4]);
            row.put(kHex[b & 0xF]);
        } else {
            row.put(c);
        }
    }
    row.put('"');
}

void AppendCsvRow(std::string& out, const std::array<Cell, kColumnCount>& cells) {
    Row row;
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        if (i > 0)
            row.put(',');
        if (i >= kFirstGroupColumn && i < kFirstGroupColumn + kGroupColumns)
            PutCsvField(row, cells[i].text);
        else
            row.put(cells[i].text); // empty for a null
    }
    row.put("\r\n");
    row.appendTo(out);
}

void AppendJsonObject(std::string& out, const std::array<Cell, kColumnCount>& cells) {
    const Columns& columns = TheColumns();
    Row row;
    row.put('{');
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        if (i > 0)
            row.put(',');
        row.put('"');
        row.put(columns.names[i]); // plain lower-case ASCII
        row.put("\":");
        switch (cells[i].type) {
        case Cell::Type::Null:
            row.put("null");
            break;
        case Cell::Type::Number:
            row.put(cells[i].text);
            break;
        case Cell::Type::Text:
            PutJsonString(row, cells[i].text);
            break;
        }
    }
    row.put("}\n");
    row.appendTo(out);
}

} // namespace

std::optional<Format> FormatNamed(std::string_view name) {
    if (name == "report")
        return Format::Report;
    if (name == "csv")
        return Format::Csv;
    if (name == "jsonl")
        return Format::Jsonl;
    return std::nullopt;
}

std::span<const std::string_view> ColumnNames() {
    return TheColumns().names;
}

BeaconReading ReadBeacon(const BeaconLine& line) {
    BeaconReading reading;
    for (int g = 0; g < line.groupCount; ++g)
        ReadGroup(reading, kFirstGroup + g, line.groups[static_cast<std::size_t>(g)].view());
    return reading;
}

void AppendHeader(std::string& out, Format format) {
    if (format != Format::Csv)
        return;
    const auto names = ColumnNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += ',';
        out += names[i];
    }
    out += "\r\n";
}

void AppendBeacon(std::string& out, Format format, const BeaconLine& line,
                  const BeaconReading& reading, std::string_view separator) {
    if (format == Format::Report) {
        AppendReport(out, reading, separator);
        return;
    }
    std::array<Cell, kColumnCount> cells;
    char scratch[kColumnCount * kMaxReadingText];
    FillCells(cells, scratch, line, reading);
    if (format == Format::Csv)
        AppendCsvRow(out, cells);
    else
        AppendJsonObject(out, cells);
}

} // namespace orbisk
