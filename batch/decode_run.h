// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One run of orbisk-decode: read the logs line by line, decode every beacon,
// write the chosen format, report the lines that are not beacons.

#include "beacon_line.h"
#include "decoding/reading.h"
#include "formats.h"

#include <QString>
#include <QStringList>
#include <string>

namespace orbisk {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitSkippedLines = 1; // some lines were not beacons
inline constexpr int kExitFailure = 2;      // unreadable input, unwritable output, bad option

// Lines longer than this are no beacon; they are reported without being
// held in memory whole.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

// Something else that takes every decoded beacon (the plot).
class BeaconConsumer {
public:
    virtual ~BeaconConsumer() = default;
    virtual void take(const BeaconLine& line, const BeaconReading& reading) = 0;
    // After the last beacon, before a named output file is put in place:
    // false fails the run (exit status 2) and leaves that file as it was.
    virtual bool finish() { return true; }

protected:
    BeaconConsumer() = default;
    BeaconConsumer(const BeaconConsumer&) = default;
    BeaconConsumer& operator=(const BeaconConsumer&) = default;
};

struct DecodeRun {
    QStringList inputs; // empty or "-": standard input
    bool writeFormat = true;
    Format format = Format::Report;
    QString output; // empty or "-": standard output
    std::string separator = ".";
    BeaconConsumer* consumer = nullptr;
};

// Runs it, with messages on standard error; returns the exit status. On
// failure a named output file is left as it was.
int RunDecode(const DecodeRun& run);

} // namespace orbisk
