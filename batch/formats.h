// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The outputs of orbisk-decode, one beacon at a time:
//   report  the bytes Save writes for a freshly started window that had the
//           beacon's groups pasted in, one report after the other;
//   csv     RFC 4180 (CR LF row ends), a header row, numbers with "."; a
//           text cell that a spreadsheet would run as a formula (one that
//           begins with "=", "+", "-", "@", a tab or a CR) gets a leading
//           apostrophe, as OWASP advises against CSV injection;
//   jsonl   one JSON object per line, the same names in the same order,
//           every text as it is.
//   log     the beacon as a log line: its time normalised, then its groups
//           as copied, one blank between them; it reads back the same;
//   text    "<time> | <GROUPS>": the groups in capitals, one blank between
//           them, "?" for what is not a hex digit; "-" for no time.
// The columns: time_utc, ut2 to ut6 (the groups as copied), obc_ticks,
// obc_time, then every readout slot that carries a value, in slot order,
// by its name in the slot table. A value that is unknown (computed from a
// digit that could not be copied, or from a field or a UT2 that the copy
// cut short) or that the window would leave empty is an empty cell or null.

#include "beacon_line.h"
#include "decoding/reading.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orbisk {

enum class Format { Report, Csv, Jsonl, Log, Text };

// The format named `name` ("report", "csv", "jsonl", "log", "text").
std::optional<Format> FormatNamed(std::string_view name);

// The names of the columns, in order.
std::span<const std::string_view> ColumnNames();

// The reading of a whole beacon line.
BeaconReading ReadBeacon(const BeaconLine& line);

// What comes before the first beacon (the CSV header row).
void AppendHeader(std::string& out, Format format);

// One beacon. `separator` is the decimal separator of the report format.
void AppendBeacon(std::string& out, Format format, const BeaconLine& line,
                  const BeaconReading& reading, std::string_view separator);

} // namespace orbisk
