// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: a line of a beacon log, arbitrary bytes. The parser must
// never crash or hang, every beacon it accepts must come out well formed in
// every output format, with no CSV cell that a spreadsheet would run, and the
// log format must read back to the same beacon.

#include "batch/beacon_line.h"
#include "batch/formats.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace orbisk;

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A spreadsheet runs a cell that begins with one of these as a formula.
bool RunsAsFormula(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// A number as the readouts are written: "-" or not, digits, and a point
// with one digit or not.
bool IsNumber(std::string_view cell) {
    if (!cell.empty() && cell.front() == '-')
        cell.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < cell.size() && IsDigit(cell[digits]))
        ++digits;
    cell.remove_prefix(digits);
    return digits > 0 && (cell.empty() || (cell.size() == 2 && cell[0] == '.' && IsDigit(cell[1])));
}

// The number of fields of one RFC 4180 row ending in CR LF, or -1. Aborts
// when a field would run as a formula in a spreadsheet: only a number may
// begin with "-", and it stands unquoted.
int CsvFields(std::string_view row) {
    if (row.size() < 2 || row.substr(row.size() - 2) != "\r\n")
        return -1;
    row.remove_suffix(2);
    int fields = 1;
    bool quoted = false;
    const auto check = [row](std::size_t start) {
        const std::size_t text = start < row.size() && row[start] == '"' ? start + 1 : start;
        if (text < row.size() && RunsAsFormula(row[text]))
            Require(text == start && IsNumber(row.substr(start, row.find(',', start) - start)));
    };
    check(0);
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (c == '"') {
            quoted = !quoted; // a doubled quote toggles twice
        } else if (!quoted && c == ',') {
            ++fields;
            check(i + 1);
        } else if (!quoted && (c == '\r' || c == '\n')) {
            return -1;
        }
    }
    return quoted ? -1 : fields;
}

// UT2 as the satellite sends it: six hex digits.
bool IsWholeUt2(std::string_view text) {
    if (text.size() != 6)
        return false;
    for (const char c : text) {
        if (!IsDigit(c) && !(c >= 'A' && c <= 'F') && !(c >= 'a' && c <= 'f'))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (line.find('\n') != std::string_view::npos)
        return 0; // the reader splits lines at LF before they get here
    BeaconLine parsed;
    ParseBeaconLine(line, parsed);
    if (parsed.kind == BeaconLine::Kind::Malformed) {
        Require(!parsed.reason.empty());
        for (const char c : parsed.reason) // copied text is escaped
            Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        return 0;
    }
    if (parsed.kind == BeaconLine::Kind::NoBeacon)
        return 0;

    Require(parsed.groupCount >= 1 && parsed.groupCount <= kGroupCount);
    for (int g = 0; g < parsed.groupCount; ++g) {
        const CopiedGroup& group = parsed.groups[static_cast<std::size_t>(g)];
        Require(!group.bytes.empty() && group.length >= 1);
        Require(group.length <= GroupAt(kFirstGroup + g).maxLength);
        Require(group.bytes.find_first_of(" \t") == std::string_view::npos);
    }
    if (parsed.hasTime) {
        const std::string_view t = parsed.time.view();
        Require(t.size() >= 20 && t[4] == '-' && t[10] == 'T' && t.back() == 'Z');
    }

    const BeaconReading reading = ReadBeacon(parsed);
    std::string out;
    AppendBeacon(out, Format::Csv, parsed, reading, ".");
    Require(CsvFields(out) == static_cast<int>(ColumnNames().size()));

    out.clear();
    AppendBeacon(out, Format::Jsonl, parsed, reading, ".");
    Require(out.front() == '{' && out.substr(out.size() - 2) == "}\n");
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        Require(static_cast<unsigned char>(out[i]) >= 0x20);
    // The tick count is given for a whole UT2 only.
    const std::size_t ticks = out.find("\"obc_ticks\":");
    Require(ticks != std::string::npos);
    Require((out.compare(ticks + 12, 4, "null") == 0) != IsWholeUt2(parsed.groups[0].bytes));

    out.clear();
    AppendBeacon(out, Format::Report, parsed, reading, ",");
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = out.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    Require(lines == 24 && out.substr(out.size() - 2) == "\r\n");

    out.clear();
    AppendBeacon(out, Format::Log, parsed, reading, ".");
    Require(out.back() == '\n' && out.find('\n') == out.size() - 1);
    BeaconLine again;
    ParseBeaconLine(std::string_view(out).substr(0, out.size() - 1), again);
    Require(again.kind == BeaconLine::Kind::Beacon && again.hasTime == parsed.hasTime &&
            again.groupCount == parsed.groupCount && again.time.view() == parsed.time.view());
    for (int g = 0; g < parsed.groupCount; ++g) {
        const auto i = static_cast<std::size_t>(g);
        Require(again.groups[i].bytes == parsed.groups[i].bytes);
    }

    out.clear();
    AppendBeacon(out, Format::Text, parsed, reading, ".");
    Require(out.find(" | ") != std::string::npos && out.find('\n') == out.size() - 1);
    for (const char c : out.substr(out.find(" | ") + 3, out.size() - out.find(" | ") - 4))
        Require(c == ' ' || c == '?' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    return 0;
}
