// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The CW decoder: mono samples in, transmissions and beacons out.
//
// A Listener takes the samples of one recording in blocks of any size and,
// as it goes, hands out what it has copied, in time order: each transmission
// (a row of Morse words between pauses) as text, and the beacons found in it.
// It keeps a bounded amount of the recording, whatever its length.

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orbisk::audio {

// The groups UT2 to UT6 as they are sent: 6, 8, 6, 6 and 10 hex digits.
inline constexpr std::array<int, 5> kBeaconGroupLengths{6, 8, 6, 6, 10};

struct HeardBeacon {
    // Seconds from the first sample to where UT2 began (worked out from the
    // other groups and the speed when UT2 was not copied). May be negative
    // for a beacon cut off by the start of the recording.
    double offset = 0;
    // UT2 to UT6: upper-case hex digits, '.' for a digit not copied or not
    // sure. A group not heard at all is dots of its length; groups after
    // the end of the recording are left out (groupCount below).
    std::array<std::string, 5> groups;
    int groupCount = 0;
    double toneHz = 0;     // at UT2
    double wpm = 0;        // speed (PARIS)
    double snrDb = 0;      // key-down power against noise in 2,500 Hz
    double confidence = 0; // 0..1: the share of digits copied for sure
};

struct HeardTransmission {
    double offset = 0;                // seconds from the first sample to its first mark
    double end = 0;                   // ... to the end of its last mark
    std::string text;                 // capitals, one blank between words, '?' unreadable
    std::vector<HeardBeacon> beacons; // in time order
};

struct ListenerOptions {
    double sampleRate = 48000; // of the samples pushed; 8 kHz to 192 kHz
    // 1: all the work on the caller's thread. 2: each transmission heard is
    // decoded on a second thread while the caller's goes on following the
    // tone; the same transmissions come out, some calls of take() later
    // (all of them once finish() was called).
    int threads = 1;
};

class Listener {
public:
    explicit Listener(const ListenerOptions& options);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // The next block of samples. Any value is taken (NaN and infinities are
    // read as silence); any block size, empty too.
    void push(std::span<const float> samples);
    // The recording ended: what is still held is decoded.
    void finish();

    // What has been copied since the last call, in time order. A
    // transmission is given once nothing more can come that begins before
    // its end: up to a few minutes after it was heard, where another
    // signal keeps a tone finder's transmission open.
    std::vector<HeardTransmission> take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace orbisk::audio
