// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Third stage: finds the keyed tone in the spectra and follows it through
// Doppler drift, then gives for every frame the power at the tone.
//
// Spectra are taken in blocks of a quarter second. In each block, a bin's
// score is how far its mean power stands above the noise in the bins beside
// it, against the same ratio in the typical bin: a keyed tone scores high
// and noise about zero. A steady carrier stands out too, but its own noise
// floor (a low percentile over the last two seconds) is itself: it scores
// below zero. A bin's score is lowered by the score held over the last
// second at half and a third of its frequency, so the harmonics of a tone
// never win over the tone. A Viterbi search over the blocks picks the path
// of bins with the highest score (each block's counting up to a sure tone),
// a bin's move from block to block bounded and paid for; it decides a block
// ten seconds after it was heard. Within the block, the tone is placed frame
// by frame where it stands out; elsewhere on a line through the blocks
// around, or, where a Doppler corrected in steps leaves a sawtooth, on it
// (`CorrectionSteps`).

#include "correction_steps.h"

#include <complex>
#include <cstdint>
#include <deque>
#include <limits>
#include <span>
#include <vector>

namespace orbisk::audio {

struct EnvelopeFrame {
    float level = 0;    // power at the tone over the noise floor there
    float toneHz = 0;   // the tone followed
    float presence = 0; // the tone's power over the noise there, less one: zero without it
    // The samples at the frame's centre (kHop of them) mixed down by the
    // tone and summed: the tone's complex amplitude there, for filters
    // matched to a unit.
    std::complex<float> baseband;
    // Another keyed signal shares the tone's bins: one that was there
    // before the tone came near (a station the drifting tone crosses).
    bool crowded = false;
    // The tone finder left the signal it followed for another one here.
    bool switched = false;
};

class ToneTracker {
public:
    ToneTracker();

    // One spectrum (kBins powers) and the samples at its centre. Decided
    // frames are appended to `out`, one for every spectrum pushed, in
    // order, a fixed time late.
    void push(std::span<const float> power, std::span<const float> centre,
              std::vector<EnvelopeFrame>& out);
    // The bin the best path ends in now (not yet decided).
    int leadingBin() const { return leading_; }
    // No more spectra: the frames still held are decided and appended.
    void finish(std::vector<EnvelopeFrame>& out);

    static constexpr int kBlock = 50;               // spectra in a block (0.25 s)
    static constexpr int kLag = 40;                 // blocks between hearing and deciding
    static constexpr int kLowBin = 6;               // 187.5 Hz
    static constexpr int kHighBin = 100;            // 3,125 Hz
    static constexpr int kFloorBlocks = 8;          // the noise floor's memory
    static constexpr int kMaxMove = 1;              // bins a path may move per block
    static constexpr std::size_t kSmoothBlocks = 4; // blocks either side that place a tone

private:
    void closeBlock(int frames);
    void decide(std::int64_t block, std::span<const int> path, std::vector<EnvelopeFrame>& out);
    double peak(std::int64_t block, int tracked) const;
    struct Tone {
        double bin = 0;   // at the block's middle
        double slope = 0; // bins per block
    };
    Tone smoothTone(std::int64_t block, std::span<const int> path);
    // The tone, in bins, at each of a block's frames.
    // `clear` tells the frames placed where the tone stood out (the others
    // are on the line).
    // `others` are the centres of other stations nearby (see otherStations),
    // whose peaks do not place the tone.
    std::vector<double> fineTones(const float* spectra, int frames, const Tone& placed, float noise,
                                  std::vector<char>& clear, std::span<const double> others) const;
    // The centres (in bins) of the other stations within reach of the tone
    // at bin `tone`: runs of bins that held keyed signal while the tone kept
    // well away from them for a while.
    std::vector<double> otherStations(double tone) const;
    std::size_t slot(std::int64_t block) const {
        return static_cast<std::size_t>(block % (kLag + 1));
    }

    static constexpr int kTracked = kHighBin - kLowBin + 1;

    // The tone (in bins) the mixing oscillator last stepped at, and its
    // turn per sample and per four samples there.
    double turnBin_ = std::numeric_limits<double>::quiet_NaN();
    std::complex<double> turn_;
    std::complex<double> turns_;

    std::vector<float> frames_;                   // the spectra of the blocks held, kBins each
    std::vector<float> centres_;                  // their centre samples, kHop each
    double phase_ = 0;                            // of the mixing oscillator, in turns
    std::deque<std::pair<double, float>> recent_; // the last tones decided, and their weights
    int inBlock_ = 0;                             // spectra in the open block
    std::int64_t blocks_ = 0;                     // blocks closed
    std::int64_t decided_ = 0;                    // blocks decided and given out
    std::vector<int> blockFrames_;                // spectra in each block held
    std::vector<float> mean_;                     // per block held: mean power per bin
    std::vector<float> floor_;                    // per block held: noise floor per tracked bin
    std::vector<float> score_;                    // per block held: score per tracked bin
    std::vector<float> lowHistory_;               // the last kFloorBlocks low percentiles per bin
    std::vector<double> metric_;                  // Viterbi: best path score ending in each bin
    std::vector<std::int8_t> moves_;              // per block held: the move into each bin
    std::vector<float> sustained_; // per tracked bin: its score over the last second or so
    // Per tracked bin: its score over the last ten seconds or so while the
    // tone was away from it, falling while the tone is near.
    std::vector<float> occupied_;
    // Per tracked bin: blocks on end the tone has kept well away from it
    // (frame by frame), and how many it did the last time it was away.
    std::vector<int> awayFor_;
    std::vector<int> lastAway_;
    int leading_ = kLowBin; // the bin the best path ends in
    int lastAt_ = -1;       // the tracked bin of the last block decided
    CorrectionSteps steps_; // a Doppler correction's steps, learnt from the tone placed
    static constexpr double kStepReach = 3; // bins the steps may move a tone from the line
};

} // namespace orbisk::audio
