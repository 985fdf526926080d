// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Part of following the tone: a ground station that corrects Doppler in
// steps (often once a second) leaves a sawtooth: the tone drifts between
// corrections and jumps back at each one, at the same times all through the
// pass. Where the tone stands out, the tracker places it frame by frame and
// the jumps show; in a fade it falls back on a line through the blocks
// around, which cuts across the sawtooth (10 to 50 Hz off near a jump), and
// the mix of the tone down turns within a unit and from unit to unit.
//
// `CorrectionSteps` learns the steps' grid (period and phase) from the jumps
// of the tone placed clearly, keeps it while the jumps go on fitting it, and
// where the tone of the last three seconds is a sawtooth on that grid (its
// places fit one drift since the last step far better than a line in time),
// places the frames where the tone did not stand out on that sawtooth.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <utility>

namespace orbisk::audio {

class CorrectionSteps {
public:
    // One block's tone, in bins, frame by frame from `firstFrame` (frames
    // counted from the recording's start); `clear` tells the frames placed
    // where the tone stood out. Learns from those, then places the others
    // on the sawtooth when one is held (within `reach` bins of where they
    // were).
    void place(std::int64_t firstFrame, std::span<double> bins, std::span<const char> clear,
               double reach);
    // The tone now follows another signal: the jumps and the tone learnt
    // are not its. The grid stays (a ground station's steps come for every
    // signal it hears) until the new signal's jumps contradict it, and is
    // used only where its tone fits a sawtooth on it.
    void forget();

    // The grid held: frames from step to step (0: none), and where one step
    // fell.
    double period() const { return period_; }
    double phase() const { return phase_; }

    static constexpr double kJumpBins = 0.45;     // a step: the tone moves this far (14 Hz)
    static constexpr int kJumpSpan = 10;          // in at most this many frames
    static constexpr double kJumpMemory = 4000;   // frames of jumps weighed (20 s)
    static constexpr std::size_t kMostJumps = 64; // and at most this many
    static constexpr double kOnGrid = 10;         // frames a jump may lie off the grid
    static constexpr double kPhaseReach = 8;      // frames the fit may move the grid's steps
    static constexpr double kShortest = 80;       // frames between steps, at least (0.4 s)
    static constexpr double kLongest = 1200;      // and at most (6 s)
    static constexpr std::int64_t kFitSpan = 600; // frames of tone the sawtooth is fitted to
    static constexpr int kFitFrames = 40;         // clear frames it needs
    static constexpr double kFitGain = 0.5;       // its squared error against a line's, at most
    static constexpr double kLeastJump = 0.3;     // bins the drift between steps must add up to

private:
    void learnGrid();
    void refinePhase();
    // Frames from the grid's last step before `at` to it.
    double sinceStep(std::int64_t at) const;

    std::deque<double> jumps_; // where the clearly placed tone jumped, frames
    std::deque<std::pair<std::int64_t, double>> placed_; // the clear frames of the fit span
    std::int64_t lastAt_ = -1;                           // the last clear frame
    double lastBin_ = 0;
    double period_ = 0;
    double phase_ = 0;
};

} // namespace orbisk::audio
