// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats.h"

#include "decoding/number_format.h"
#include "decoding/ticks.h"
#include "report/report.h"

#include <array>
#include <cstdio>

namespace orbisk {

namespace {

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

void AppendCsvField(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendCsvRow(std::string& out, const std::array<Cell, kColumnCount>& cells) {
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        if (i > 0)
            out += ',';
        if (cells[i].type != Cell::Type::Null)
            AppendCsvField(out, cells[i].text);
    }
    out += "\r\n";
}

void AppendJsonObject(std::string& out, const std::array<Cell, kColumnCount>& cells) {
    const Columns& columns = TheColumns();
    out += '{';
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        if (i > 0)
            out += ',';
        out += '"';
        out += columns.names[i]; // plain lower-case ASCII
        out += "\":";
        switch (cells[i].type) {
        case Cell::Type::Null:
            out += "null";
            break;
        case Cell::Type::Number:
            out += cells[i].text;
            break;
        case Cell::Type::Text:
            AppendJsonString(out, cells[i].text);
            break;
        }
    }
    out += "}\n";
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
