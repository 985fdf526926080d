// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The report that the Save command writes: the readouts as they stand, laid
// out in 24 fixed-width lines, into the file "orbisk.tlm" in the current
// directory. Nothing here decodes; every text comes through the Readout
// interface.

#include "decoding/reading.h"
#include "decoding/readout.h"

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

namespace orbisk {

// The file name the reports go to. Empty until the first Save, which sets it
// to "orbisk.tlm"; nothing else ever changes it. A relative name, resolved
// against the current directory at the moment of each Save.
QString ReportPath();

// `text` followed by spaces up to `width` characters. Text that is already as
// wide or wider is returned unchanged, never shortened.
QString PadRight(const QString& text, qint16 width);

// The 24 lines of the report, without line ends.
QStringList ReportLines(const Readout& readout);

// Appends to `out` the bytes of the report file that Save writes for a
// freshly started window after the groups of `reading` were entered: the
// readouts the reading writes, all others empty. `separator` is the decimal
// separator, UTF-8, at most kMaxSeparatorBytes long (the rest is cut).
void AppendReport(std::string& out, const BeaconReading& reading, std::string_view separator);

struct SaveResult {
    bool ok = false;
    QString path;    // absolute path of the report file
    QString message; // why the report could not be written; empty when ok
};

// Writes the report of `readout` to ReportPath(): UTF-8, every line ended by
// CR LF. The new report is written beside the old one and replaces it in one
// step, so the file always holds either the previous or the new complete
// report. Reads the readouts only.
SaveResult SaveReport(const Readout& readout);

} // namespace orbisk
