// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Fourth stage: cuts the followed tone's power into transmissions, the
// stretches where a keyed tone stands out, with a second and a half of quiet kept
// on either side. A transmission ends after 2 s without the tone; a very
// long one is cut where it is quietest, so that memory stays bounded. Where
// the tone finder switches to another signal, a transmission ends, and one
// that goes on begins there, both cut as at the recording's ends.

#include "tone_tracker.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace orbisk::audio {

struct Segment {
    std::int64_t firstFrame = 0; // index of level[0] among all frames
    std::vector<float> level;
    std::vector<float> tone;
    std::vector<std::complex<float>> baseband;
    std::vector<bool> crowded; // see EnvelopeFrame
    bool atStart = false;      // begins with the recording (or a switch of signal)
    bool atEnd = false;        // ends with the recording (or a switch of signal)
};

class Segmenter {
public:
    // Presence (the followed tone's power over the noise, less one),
    // averaged over two seconds either side, at or above which a frame
    // counts as holding the tone: a keyed tone at -15 dB in 2,500 Hz
    // reaches it, noise stays near zero.
    static constexpr float kPresent = 0.3F;
    // Once open, a transmission holds on to weaker presence (a fade).
    static constexpr float kStillPresent = 0.15F;
    static constexpr int kReach = 400;
    static constexpr int kPad = 300;      // frames of quiet kept on either side
    static constexpr int kEndQuiet = 400; // frames of quiet that end a transmission
    static constexpr int kMaxFrames = 200 * 240;

    // A transmission needs `clearer` times the presences below.
    explicit Segmenter(float clearer = 1) : clearer_(clearer) {}

    // Appends the segments the frames complete.
    void push(std::span<const EnvelopeFrame> frames, std::vector<Segment>& out);
    void finish(std::vector<Segment>& out);
    // No segment given from now on begins before this frame.
    std::int64_t settledUntil() const { return heldFirst_; }

private:
    void release(std::vector<Segment>& out);
    // Takes every frame waiting for its average, over the frames there are.
    void releaseAll(std::vector<Segment>& out);
    void take(const EnvelopeFrame& f, std::vector<Segment>& out);
    void close(std::size_t end, bool atEnd, std::vector<Segment>& out);

    float clearer_ = 1;
    std::deque<EnvelopeFrame> ahead_; // frames waiting for their average
    std::size_t aheadFirst_ = 0;      // the next frame to take, in ahead_
    double sum_ = 0;                  // presence over the window around it
    std::vector<EnvelopeFrame> held_; // from held_[0] = frame heldFirst_
    std::int64_t heldFirst_ = 0;
    bool open_ = false;
    bool startsCut_ = false;     // the next segment begins at a switch of signal
    std::size_t lastActive_ = 0; // in held_
};

} // namespace orbisk::audio
