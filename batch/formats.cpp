// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats.h"

#include "decoding/number_format.h"
#include "decoding/ticks.h"
#include "report/report.h"

#include <array>
#include <cstring>
#include <stdexcept>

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

// The machine-format text ("." as the decimal separator) of every value a
// slot can show, made once from the reading of every field value: writing a
// value is then a copy. A field holds a byte at most.
class ValueTexts {
public:
    ValueTexts() {
        for (int slot = 0; slot < kSlotCount; ++slot) {
            for (int v = 0; v < 256; ++v) {
                const SlotReading r = ReadSlotValue(slot, v);
                Text& t = texts_[static_cast<std::size_t>(slot)][static_cast<std::size_t>(v)];
                char buffer[kMaxReadingText + 8];
                const std::size_t n = r.written ? WriteSlotText(buffer, slot, r, ".") : 0;
                if (n > sizeof t.bytes)
                    throw std::logic_error("a readout text longer than its table cell");
                std::memcpy(t.bytes, buffer, n);
                t.length = static_cast<std::uint8_t>(n);
            }
        }
    }

    // Writes the text of a known reading of `slot` (16 bytes at `out`).
    std::size_t write(char* out, int slot, const SlotReading& r) const {
        const Text& t = texts_[static_cast<std::size_t>(slot)][r.fieldValue];
        std::memcpy(out, t.bytes, sizeof t.bytes);
        return t.length;
    }

private:
    struct Text {
        char bytes[15];
        std::uint8_t length;
    };
    std::array<std::array<Text, 256>, kSlotCount> texts_{};
};

// Made on first use: it reads the decoding's own tables, which are ready by
// then whatever the order in which the program's files start.
const ValueTexts& TheValueTexts() {
    static const ValueTexts texts;
    return texts;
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
    // Lets `write(char*)` write in place; it returns the length written.
    template <class Write> void write(Write&& write) { end_ += write(end_); }
    std::size_t size() const { return static_cast<std::size_t>(end_ - data_); }
    void resize(std::size_t size) { end_ = data_ + size; }
    void appendTo(std::string& out) const {
        out.append(data_, static_cast<std::size_t>(end_ - data_));
    }

private:
    char data_[kCapacity];
    char* end_ = data_;
};

// A spreadsheet runs a cell that begins with one of these as a formula
// (OWASP: CSV injection).
constexpr bool RunsAsFormula(char first) {
    return first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' ||
           first == '\r';
}

// What CSV writes before a text cell that would run as a formula: OWASP's
// apostrophe, which makes the spreadsheet take the cell as text.
constexpr char kFormulaGuard = '\'';

constexpr bool NoWordRunsAsFormula() {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        for (const std::string_view word : SlotAt(slot).words) {
            if (word.empty() || RunsAsFormula(word.front()))
                return false;
        }
    }
    return true;
}
static_assert(NoWordRunsAsFormula(), "a status word that a spreadsheet would run");

// Walks the columns of one beacon in order and hands each to the sink:
//   null(i)              no value
//   copied(i, text)      a group as copied: any text, which may begin as a
//                        formula
//   plain(i, text)       a time: a text that needs no escaping and begins
//                        with the year's first digit
//   formatted(i, isText, write)
//                        a value that write(char*) writes in place: a
//                        number, or a text that needs no escaping and never
//                        begins as a formula (a status word, checked above;
//                        the days of obc_time, at most six hex digits' worth,
//                        never negative)
template <class Sink>
void VisitCells(const BeaconLine& line, const BeaconReading& reading, Sink& sink) {
    const Columns& columns = TheColumns();
    const ValueTexts& texts = TheValueTexts();
    std::size_t i = 0;
    if (line.hasTime)
        sink.plain(i++, line.time.view());
    else
        sink.null(i++);
    for (std::size_t g = 0; g < kGroupColumns; ++g, ++i) {
        if (static_cast<int>(g) < line.groupCount)
            sink.copied(i, line.groups[g].bytes);
        else
            sink.null(i);
    }
    const TicksReading& ticks = reading.ticks;
    if (ticks.complete) {
        sink.formatted(i++, false, [&](char* out) { return WriteDecimal(out, ticks.count); });
        sink.formatted(i++, true, [&](char* out) { return WriteTicksTime(out, ticks.count); });
    } else {
        sink.null(i++);
        sink.null(i++);
    }
    for (; i < kColumnCount; ++i) {
        const int slot = columns.slot[i];
        const SlotReading& r = reading.slot(slot);
        if (!r.known) {
            sink.null(i);
            continue;
        }
        sink.formatted(i, SlotAt(slot).kind == SlotKind::Word,
                       [&](char* out) { return texts.write(out, slot, r); });
    }
}

class CsvRow {
public:
    void null(std::size_t i) { separate(i); }
    void copied(std::size_t i, std::string_view text) {
        separate(i);
        const bool guard = !text.empty() && RunsAsFormula(text.front());
        // As it stands when it needs no quotes, otherwise quoted.
        bool plain = true;
        for (std::size_t k = 0; plain && k < text.size(); ++k)
            plain = text[k] != ',' && text[k] != '"' && text[k] != '\r' && text[k] != '\n';
        if (plain) {
            if (guard)
                row_.put(kFormulaGuard);
            row_.put(text);
            return;
        }
        row_.put('"');
        if (guard)
            row_.put(kFormulaGuard);
        for (const char c : text) {
            if (c == '"')
                row_.put('"');
            row_.put(c);
        }
        row_.put('"');
    }
    // The time and the texts of VisitCells never begin as a formula (see
    // there): they stand as written, and so do the numbers ("-0.5").
    void plain(std::size_t i, std::string_view text) {
        separate(i);
        row_.put(text);
    }
    template <class Write> void formatted(std::size_t i, bool, Write&& write) {
        separate(i);
        row_.write(write);
    }
    void end(std::string& out) {
        row_.put("\r\n");
        row_.appendTo(out);
    }

private:
    void separate(std::size_t i) {
        if (i > 0)
            row_.put(',');
    }
    Row row_;
};

class JsonObject {
public:
    JsonObject() { row_.put('{'); }
    void null(std::size_t i) {
        name(i);
        row_.put("null");
    }
    void copied(std::size_t i, std::string_view text) {
        static constexpr char kHex[] = "0123456789abcdef";
        name(i);
        row_.put('"');
        for (const char c : text) {
            const auto b = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                row_.put('\\');
                row_.put(c);
            } else if (b < 0x20) {
                row_.put("\\u00");
                row_.put(kHex[b >> 4]);
                row_.put(kHex[b & 0xF]);
            } else {
                row_.put(c);
            }
        }
        row_.put('"');
    }
    void plain(std::size_t i, std::string_view text) {
        name(i);
        row_.put('"');
        row_.put(text);
        row_.put('"');
    }
    template <class Write> void formatted(std::size_t i, bool isText, Write&& write) {
        name(i);
        if (isText)
            row_.put('"');
        row_.write(write);
        if (isText)
            row_.put('"');
    }
    void end(std::string& out) {
        row_.put("}\n");
        row_.appendTo(out);
    }

private:
    void name(std::size_t i) {
        if (i > 0)
            row_.put(',');
        row_.put('"');
        row_.put(TheColumns().names[i]); // plain lower-case ASCII
        row_.put("\":");
    }
    Row row_;
};

void AppendLogLine(std::string& out, const BeaconLine& line) {
    if (line.hasTime) {
        out += line.time.view();
        // A first group that starts with "|" would be read as the bar
        // between time and groups: an explicit bar keeps it a group.
        const bool bar = line.groupCount > 0 && line.groups[0].bytes.front() == '|';
        out += bar ? " | " : " ";
    }
    for (int g = 0; g < line.groupCount; ++g) {
        if (g > 0)
            out += ' ';
        out += line.groups[static_cast<std::size_t>(g)].bytes;
    }
    // A CR at the end would be taken for half of a CR LF line end: a blank
    // after it keeps it in the group.
    if (out.back() == '\r')
        out += ' ';
    out += '\n';
}

void AppendTextLine(std::string& out, const BeaconLine& line) {
    out += line.hasTime ? line.time.view() : std::string_view("-");
    out += " | ";
    for (int g = 0; g < line.groupCount; ++g) {
        if (g > 0)
            out += ' ';
        const CopiedGroup& group = line.groups[static_cast<std::size_t>(g)];
        for (int i = 0; i < group.length; ++i) {
            const char16_t c = group.text[static_cast<std::size_t>(i)];
            if (c >= 0xDC00 && c <= 0xDFFF)
                continue; // the second half of a character
            if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
                out += static_cast<char>(c);
            else if (c >= 'a' && c <= 'f')
                out += static_cast<char>(c - 'a' + 'A');
            else
                out += '?';
        }
    }
    out += '\n';
}

} // namespace

std::optional<Format> FormatNamed(std::string_view name) {
    if (name == "report")
        return Format::Report;
    if (name == "csv")
        return Format::Csv;
    if (name == "jsonl")
        return Format::Jsonl;
    if (name == "log")
        return Format::Log;
    if (name == "text")
        return Format::Text;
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
    switch (format) {
    case Format::Report:
        AppendReport(out, reading, separator);
        return;
    case Format::Log:
        AppendLogLine(out, line);
        return;
    case Format::Text:
        AppendTextLine(out, line);
        return;
    case Format::Csv:
    case Format::Jsonl:
        break;
    }
    if (format == Format::Csv) {
        CsvRow row;
        VisitCells(line, reading, row);
        row.end(out);
    } else {
        JsonObject object;
        VisitCells(line, reading, object);
        object.end(out);
    }
}

} // namespace orbisk
