// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One run of orbisk-decode: read the logs line by line and listen to the
// recordings, decode every beacon, write the chosen format, report the lines
// that are not beacons and the recordings that are damaged.
//
// An input is a recording when it starts the way a recording does
// (audio::HasAudioSignature), whatever its name; otherwise it is a log, and
// a log with a NUL byte in its first 4 KiB is neither.

#include "beacon_line.h"
#include "decoding/reading.h"
#include "formats.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace orbisk {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitSkippedLines = 1; // some lines were not beacons, or a recording was
                                            // cut short or damaged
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
    // Recordings: 0 mixes every channel, N takes channel N only.
    int channel = 0;
    // When every recording started, in place of what its name or header says.
    std::optional<ReceptionTime> start;
    // How many inputs are decoded at once. The output and the messages are
    // the same, in the order of the inputs, for any number.
    int jobs = 1;
    // Progress on standard error when it is a terminal and the run takes
    // more than a moment.
    bool progress = true;
};

// Runs it, with messages on standard error; returns the exit status. On
// failure a named output file is left as it was.
int RunDecode(const DecodeRun& run);

} // namespace orbisk
