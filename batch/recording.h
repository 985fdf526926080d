// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Recordings among the inputs of orbisk-decode: when one began, each beacon
// heard in it as the log line a listener would have typed, and what the log
// and text formats write about what was heard.
//
// A heard beacon becomes a log line that is then read like any other, so a
// beacon from a recording and the same groups typed into a log come out the
// same in every format.

#include "audio/audio_reader.h"
#include "audio/listener.h"
#include "beacon_line.h"

#include <optional>
#include <string>
#include <string_view>

namespace orbisk {

// Digits after the second of a time worked out from a recording: a tenth of
// a second, about what the start of a group can be told to at 10 to 30 WPM.
inline constexpr int kHeardTimeDigits = 1;

// The start of a recording: `given` (--start) when there is one; else the
// first "YYYY-MM-DDTHH-MM-SS" in the base name of `path`, in UTC, as SatNOGS
// names its recordings (satnogs_<observation>_<start>.ogg); else the
// origination date and time of a Broadcast WAV file, taken as UTC; else none.
std::optional<ReceptionTime> RecordingStart(const std::optional<ReceptionTime>& given,
                                            std::string_view path,
                                            const audio::RecordingInfo& info);

// A beacon heard `beacon.offset` seconds into a recording that started at
// `start`, as a log line: its time (to a tenth of a second; none without a
// start), then UT2 up to the last group heard. A digit that is not a hex
// digit, or a group of the wrong length, is written as unknown.
std::string HeardBeaconLine(const std::optional<ReceptionTime>& start,
                            const audio::HeardBeacon& beacon);

// The comment the log format writes before a heard beacon:
//   # tone 812 Hz, 20.1 WPM, SNR 6.5 dB, confidence 0.97
// with "+12.34 s: " after the "# " when the recording has no start time.
void AppendHeardComment(std::string& out, bool withOffset, const audio::HeardBeacon& beacon);

// The text format's line of a transmission: its time (as in a log line) or,
// without a start time, its offset ("+12.34"), then " | " and its text.
void AppendHeardText(std::string& out, const std::optional<ReceptionTime>& start,
                     const audio::HeardTransmission& transmission);

} // namespace orbisk
