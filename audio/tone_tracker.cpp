// SPDX-License-Identifier: GPL-3.0-or-later
#include "tone_tracker.h"

#include "vector_clones.h"

#include "line_fit.h"
#include "select.h"
#include "sonogram.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "decimator.h"

namespace orbisk::audio {

namespace {

// How much of a bin's score each block adds to the score it holds.
constexpr float kSustain = 0.25F;

// A block's score past which a tone is there for sure: a stronger one is
// no more there. (Else a path would leave a tone for a stronger one and
// back with every pause of either.)
constexpr float kSure = 8;

// What moving by one bin from one block to the next costs, in score.
constexpr double kMoveCost = 1.5;

// How much of a bin's score each block adds to what it held before the
// tone came near, and the score held there that tells another station;
// bins nearer the tone than kApart are its own.
constexpr float kOccupy = 1.0F / 32;
constexpr float kCrowded = 2;
constexpr int kApart = 3;
// Another station beside the tone: bins that held that much while the
// tone, frame by frame, kept kAwayBins or more from them for kOtherSpell
// blocks on end (2 s). The bins a tone corrected in steps swings back to
// every second hold its own keying, but it never keeps away from them for
// so long. Such a station is looked for within kOtherReach bins of the
// tone; where the tone comes within kCrowdedBins of its centre, both are
// heard at once (crowded), and however near it is, the tone is not placed
// from peaks within kOtherPeakBins of that centre: a mark of the other
// station's, where the tone fades, stands out there more than the tone.
// (Before, the tone was crowded wherever it came within a bin of any bin
// that held that much, up to 120 Hz from the other station, where its
// units read well once the tone is not placed on the other's peaks: 240
// beacons of the hard condition at +10 dB, 4.7 to 3.7 % of the characters
// lost, at +3 dB 7.1 to 6.5 %, the digits wrong as many.)
constexpr double kAwayBins = 2.5;
constexpr int kOtherSpell = 8;
constexpr int kOtherReach = 6;
constexpr double kCrowdedBins = 2;
constexpr double kOtherPeakBins = 1.5;
// How much of the score a bin held before the tone came near (see
// occupied_) is taken off its score.
constexpr float kOccupiedWeight = 0.5F;
// Along one path the tone placed moves by three bins at most from one
// block to the next (kMaxMove on the path, and within a bin of it either
// side): where the tone decided moves by more than this, the best path is
// another one, on another signal (two stations alike take turns in it).
// Measured at 3, 5 and 8 bins (the hard condition gained alike).
constexpr int kSwitchBins = 5;

// Bins on either side of a bin (past the one next to it, which shares its
// tone) whose powers tell the noise there.
constexpr int kBeside = 10;

// A bin whose mean stands over its own floor less than this share of what
// the typical bin's does holds a steady carrier, not keying.
constexpr float kSteady = 0.5F;

// The noise beside each tracked bin: on either side, the second lowest of
// the mean powers of the kBeside bins past the one next to it (those that
// exist), so that a carrier or another station among them does not lift
// it; the higher side's (at the edge of a receiver's pass band, the other
// lies outside it). All bins side by side: a bin that does not exist
// passes down as infinity, which leaves the lowest as they are.
constexpr std::size_t kTrackedBins = ToneTracker::kHighBin - ToneTracker::kLowBin + 1;
ORBISK_VECTOR_CLONES
void NoiseBeside(const float* mean, std::array<float, kTrackedBins>& near) {
    constexpr int kPad = kBeside + 2;
    constexpr float kNone = std::numeric_limits<float>::infinity();
    std::array<float, kBins + 2 * kPad> padded;
    padded.fill(kNone);
    for (int k = 1; k < kBins; ++k)
        padded[static_cast<std::size_t>(k + kPad)] = mean[k];
    // Whole vectors of bins (those past the last tracked one are not used).
    constexpr std::size_t kTracked = (kTrackedBins + 7) / 8 * 8;
    std::array<float, kTracked> left0, left1, right0, right1;
    left0.fill(kNone);
    left1.fill(kNone);
    right0.fill(kNone);
    right1.fill(kNone);
    for (int d = 0; d < kBeside; ++d) {
        const float* below = padded.data() + (ToneTracker::kLowBin - kBeside - 1 + d + kPad);
        const float* above = padded.data() + (ToneTracker::kLowBin + 2 + d + kPad);
        for (std::size_t i = 0; i < kTracked; ++i) {
            float x = below[i];
            const float l = std::min(left0[i], x);
            x = std::max(left0[i], x);
            left0[i] = l;
            left1[i] = std::min(left1[i], x);
            float y = above[i];
            const float r = std::min(right0[i], y);
            y = std::max(right0[i], y);
            right0[i] = r;
            right1[i] = std::min(right1[i], y);
        }
    }
    for (std::size_t i = 0; i < kTrackedBins; ++i)
        near[i] = std::max(std::isfinite(left1[i]) ? left1[i] : 0.0F,
                           std::isfinite(right1[i]) ? right1[i] : 0.0F);
}

// The median of at most kTrackedBins values: the one of rank n / 2, which
// std::nth_element would place in the middle.
float Median(std::span<const float> values) {
    std::array<float, kTrackedBins> copy;
    std::array<float, kTrackedBins> spare;
    std::copy(values.begin(), values.end(), copy.begin());
    return SelectRank<float>(std::span(copy).first(values.size()), spare, values.size() / 2);
}

// Bins whose block levels are worked out together (one vector of floats
// with AVX2, two without).
constexpr int kSideBySide = 8;

// The (frames / 5)-th lowest power of bins [k, k + Width) over a block of
// spectra, their 20th percentile: the lowest powers of each bin so far are
// kept, in rising order, as the spectra go by.
template <int Width>
[[gnu::always_inline]] inline void BlockLows(const float* block, int frames, int k, float* low) {
    constexpr std::size_t kKept = ToneTracker::kBlock / 5 + 1;
    std::array<std::array<float, Width>, kKept> kept;
    for (auto& row : kept)
        row.fill(std::numeric_limits<float>::infinity());
    for (int f = 0; f < frames; ++f) {
        std::array<float, Width> x;
        std::copy_n(block + f * kBins + k, Width, x.begin());
        // Unrolled, so that the lowest powers stay in registers.
#pragma GCC unroll 16
        for (auto& row : kept) {
            for (int i = 0; i < Width; ++i) {
                const auto j = static_cast<std::size_t>(i);
                const float lower = std::min(row[j], x[j]);
                x[j] = std::max(row[j], x[j]);
                row[j] = lower;
            }
        }
    }
    for (int i = 0; i < Width; ++i)
        low[k + i] = kept[static_cast<std::size_t>(frames / 5)][static_cast<std::size_t>(i)];
}

// The block levels of bins [first, last], kSideBySide at a time.
ORBISK_VECTOR_CLONES
void AllBlockLowsByLanes(const float* block, int frames, int first, int last, float* low) {
    for (int k = first; k <= last; k += kSideBySide)
        BlockLows<kSideBySide>(block, frames, k, low);
}

#if defined(ORBISK_AVX2_FORMS)
// The same with AVX2, each frame's eight powers loaded as one vector and
// the lowest kept in registers (the loop above, vectorized by the
// compiler, goes through memory for both): minps and maxps with their
// operands so, as std::min and std::max.
__attribute__((target("avx2"))) void AllBlockLowsAvx2(const float* block, int frames, int first,
                                                      int last, float* low) {
    static_assert(kSideBySide == 8);
    constexpr std::size_t kKept = ToneTracker::kBlock / 5 + 1;
    for (int k = first; k <= last; k += kSideBySide) {
        __m256 kept[kKept];
        for (__m256& row : kept)
            row = _mm256_set1_ps(std::numeric_limits<float>::infinity());
        for (int f = 0; f < frames; ++f) {
            __m256 x = _mm256_loadu_ps(block + f * kBins + k);
#pragma GCC unroll 16
            for (__m256& row : kept) {
                const __m256 lower = _mm256_min_ps(x, row);
                x = _mm256_max_ps(x, row);
                row = lower;
            }
        }
        _mm256_storeu_ps(low + k, kept[frames / 5]);
    }
}
#endif

void AllBlockLows(const float* block, int frames, int first, int last, float* low) {
#if defined(ORBISK_AVX2_FORMS)
    if (HasAvx2()) {
        AllBlockLowsAvx2(block, frames, first, last, low);
        return;
    }
#endif
    AllBlockLowsByLanes(block, frames, first, last, low);
}

// The noise floor of each tracked bin from the low percentiles of the
// `known` blocks of `history` (kBins to a block): the (known / 4)-th lowest
// of them, never under 1e-20 (digital silence has a floor too). Each is
// passed down the lowest kFloorLows so far, in rising order: it takes its
// place among them, and the highest drops out. All bins side by side.
constexpr std::size_t kFloorLows = 3;
ORBISK_VECTOR_CLONES
void FloorsOfLows(const float* history, int known, float* floor) {
    constexpr float kNone = std::numeric_limits<float>::infinity();
    // Whole vectors of bins (those past the last tracked one are not used).
    constexpr std::size_t kTracked = (kTrackedBins + 7) / 8 * 8;
    static_assert(ToneTracker::kLowBin + kTracked <= kBins);
    std::array<float, kTracked> low0, low1, low2;
    low0.fill(kNone);
    low1.fill(kNone);
    low2.fill(kNone);
    for (int h = 0; h < known; ++h) {
        const float* low = history + static_cast<std::size_t>(h) * kBins + ToneTracker::kLowBin;
        for (std::size_t i = 0; i < kTracked; ++i) {
            float x = low[i];
            const float l0 = std::min(low0[i], x);
            x = std::max(low0[i], x);
            low0[i] = l0;
            const float l1 = std::min(low1[i], x);
            x = std::max(low1[i], x);
            low1[i] = l1;
            low2[i] = std::min(low2[i], x);
        }
    }
    static_assert(kFloorLows == 3);
    const std::array<float, kTracked>& lowest =
        known / 4 == 0 ? low0 : (known / 4 == 1 ? low1 : low2);
    for (std::size_t i = 0; i < kTrackedBins; ++i)
        floor[ToneTracker::kLowBin + static_cast<int>(i)] = std::max(lowest[i], 1e-20F);
}

// Every bin's power summed over the block's frames (in groups of eight
// bins, so that the compiler uses vector lanes).
ORBISK_VECTOR_CLONES
void SumFrames(const float* block, int frames, std::array<double, kBins>& sums) {
    constexpr std::size_t kLanes = 8;
    for (int f = 0; f < frames; ++f) {
        const float* p = block + f * kBins;
        std::size_t k = 0;
        for (; k + kLanes <= kBins; k += kLanes)
            for (std::size_t i = 0; i < kLanes; ++i)
                sums[k + i] += p[k + i];
        for (; k < kBins; ++k)
            sums[k] += p[k];
    }
}

// Eight neighbouring bins' powers summed over frames `from` to `to`, each
// in frame order, from `spectra` at the first of them.
ORBISK_VECTOR_CLONES
void SumColumns(const float* spectra, int from, int to, std::array<double, 8>& sums) {
    std::array<double, 8> s{};
    for (int g = from; g <= to; ++g) {
        const float* row = spectra + g * kBins;
        for (std::size_t d = 0; d < s.size(); ++d)
            s[d] += row[d];
    }
    sums = s;
}

// A frame's samples mixed down by four oscillators a sample apart (their
// phases in `phaseRe` and `phaseIm`, carried on), each stepping four
// samples at a time by the turn (`tr`, `ti`), into four sums (`outRe`,
// `outIm`, added to).
ORBISK_VECTOR_CLONES
void MixDown(const float* x, double tr, double ti, std::array<double, 4>& phaseRe,
             std::array<double, 4>& phaseIm, std::array<double, 4>& outRe,
             std::array<double, 4>& outIm) {
    constexpr std::size_t kLanes = 4;
    std::array<double, kLanes> re = phaseRe;
    std::array<double, kLanes> im = phaseIm;
    std::array<double, kLanes> sumRe = outRe;
    std::array<double, kLanes> sumIm = outIm;
    for (std::size_t i = 0; i < static_cast<std::size_t>(kHop); i += kLanes) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            const double v = x[i + lane];
            sumRe[lane] += v * re[lane];
            sumIm[lane] += v * im[lane];
            const double r = re[lane] * tr - im[lane] * ti;
            im[lane] = re[lane] * ti + im[lane] * tr;
            re[lane] = r;
        }
    }
    phaseRe = re;
    phaseIm = im;
    outRe = sumRe;
    outIm = sumIm;
}

} // namespace

ToneTracker::ToneTracker()
    : frames_(static_cast<std::size_t>(kLag + 1) * kBlock * kBins),
      centres_(static_cast<std::size_t>(kLag + 1) * kBlock * kHop), blockFrames_(kLag + 1),
      mean_(static_cast<std::size_t>(kLag + 1) * kBins), floor_(mean_.size()),
      score_(static_cast<std::size_t>(kLag + 1) * kTracked),
      lowHistory_(static_cast<std::size_t>(kFloorBlocks) * kBins, 0.0F), metric_(kTracked, 0.0),
      moves_(static_cast<std::size_t>(kLag + 1) * kTracked, 0), sustained_(kTracked, 0.0F),
      occupied_(kTracked, 0.0F), awayFor_(kTracked, 0), lastAway_(kTracked, 0) {}

void ToneTracker::push(std::span<const float> power, std::span<const float> centre,
                       std::vector<EnvelopeFrame>& out) {
    std::copy_n(centre.begin(), kHop,
                centres_.data() +
                    (slot(blocks_) * kBlock + static_cast<std::size_t>(inBlock_)) * kHop);
    float* frame =
        frames_.data() + (slot(blocks_) * kBlock + static_cast<std::size_t>(inBlock_)) * kBins;
    std::copy_n(power.begin(), kBins, frame);
    if (++inBlock_ < kBlock)
        return;
    closeBlock(inBlock_);
    inBlock_ = 0;
    if (blocks_ > kLag) {
        // The path ending in the best bin now decides the block kLag back;
        // the blocks after it on that path help place its tone.
        const std::int64_t target = blocks_ - 1 - kLag;
        int bin =
            static_cast<int>(std::max_element(metric_.begin(), metric_.end()) - metric_.begin());
        std::vector<int> path(static_cast<std::size_t>(kLag + 1));
        for (std::int64_t b = blocks_ - 1; b >= target; --b) {
            path[static_cast<std::size_t>(b - target)] = bin;
            if (b > target)
                bin += moves_[slot(b) * kTracked + static_cast<std::size_t>(bin)];
        }
        decide(target, path, out);
    }
}

void ToneTracker::finish(std::vector<EnvelopeFrame>& out) {
    if (inBlock_ > 0)
        closeBlock(inBlock_);
    inBlock_ = 0;
    if (blocks_ == decided_)
        return;
    int bin = static_cast<int>(std::max_element(metric_.begin(), metric_.end()) - metric_.begin());
    std::vector<int> path(static_cast<std::size_t>(blocks_ - decided_));
    for (std::int64_t b = blocks_ - 1; b >= decided_; --b) {
        path[static_cast<std::size_t>(b - decided_)] = bin;
        if (b > decided_)
            bin += moves_[slot(b) * kTracked + static_cast<std::size_t>(bin)];
    }
    const std::int64_t first = decided_;
    for (std::size_t i = 0; i < path.size(); ++i)
        decide(first + static_cast<std::int64_t>(i), std::span<const int>(path).subspan(i), out);
}

double ToneTracker::peak(std::int64_t block, int tracked) const {
    const float* mean = mean_.data() + slot(block) * kBins;
    const int bin = kLowBin + tracked;
    // Between bins, from the peak's shape (a parabola on log power).
    const double l = std::log(std::max(mean[bin - 1], 1e-30F));
    const double c = std::log(std::max(mean[bin], 1e-30F));
    const double r = std::log(std::max(mean[bin + 1], 1e-30F));
    const double curve = l - 2 * c + r;
    return bin + (curve < 0 ? std::clamp(0.5 * (l - r) / curve, -0.5, 0.5) : 0.0);
}

ToneTracker::Tone ToneTracker::smoothTone(std::int64_t block, std::span<const int> path) {
    // A line through the peaks of the blocks a second either side, each
    // weighed by how clearly the tone stands out in it: a block that is
    // mostly a pause has a peak of noise. With weight on one side only,
    // their mean: a line would throw the tone far into the pause.
    auto weight = [&](std::int64_t b, int tracked) {
        // Past a point, a clearer block is no surer a peak: all count alike.
        const double clear = std::clamp(
            double(score_[slot(b) * kTracked + static_cast<std::size_t>(tracked)]) - 1, 0.0, 4.0);
        return clear * clear;
    };
    const double own = peak(block, path[0]);
    LineFit fit;
    double before = 0, after = 0;
    auto add = [&](double x, double y, double w) {
        fit.add(x, y, w);
        (x < 0 ? before : after) += x < 0 ? w : (x > 0 ? w : 0);
    };
    for (std::size_t i = 0; i < recent_.size(); ++i)
        add(-double(recent_.size() - i), recent_[i].first, recent_[i].second);
    for (std::size_t i = 0; i < path.size() && i <= kSmoothBlocks; ++i) {
        const std::int64_t b = block + static_cast<std::int64_t>(i);
        add(double(i), i == 0 ? own : peak(b, path[i]), weight(b, path[i]));
    }
    double tone = own;
    double slope = 0;
    if (fit.n > 1e-9) {
        const bool line = before > 0.1 * fit.n && after > 0.1 * fit.n && fit.fits();
        tone = line ? fit.a() : fit.mean();
        slope = line ? std::clamp(fit.b(), -1.0, 1.0) : 0.0;
    }
    // Never more than a bin from the path.
    tone = std::clamp(tone, kLowBin + path[0] - 1.0, kLowBin + path[0] + 1.0);
    recent_.emplace_back(tone, static_cast<float>(weight(block, path[0])));
    if (recent_.size() > kSmoothBlocks)
        recent_.pop_front();
    return {tone, slope};
}

void ToneTracker::closeBlock(int frames) {
    const std::size_t s = slot(blocks_);
    const float* block = frames_.data() + s * kBlock * kBins;
    float* mean = mean_.data() + s * kBins;
    float* floor = floor_.data() + s * kBins;
    float* low = lowHistory_.data() + static_cast<std::size_t>(blocks_ % kFloorBlocks) * kBins;
    const int known = static_cast<int>(std::min<std::int64_t>(blocks_ + 1, kFloorBlocks));
    // Every bin's mean power (the tone's neighbours give the noise under
    // it); the noise floor only of the bins a tone is looked for in.
    std::array<double, kBins> sums{};
    SumFrames(block, frames, sums);
    for (int k = 0; k < kBins; ++k)
        mean[k] = static_cast<float>(sums[static_cast<std::size_t>(k)] / frames);
    static_assert(kLowBin + (kTracked + kSideBySide - 1) / kSideBySide * kSideBySide <= kBins);
    AllBlockLows(block, frames, kLowBin, kHighBin, low);
    // The second lowest of the blocks' low percentiles: the lowest alone is
    // itself a low outlier of the noise, and lifts the score of a bin for
    // seconds.
    static_assert(kFloorBlocks / 4 + 1 == kFloorLows);
    FloorsOfLows(lowHistory_.data(), known, floor);
    blockFrames_[s] = frames;

    // Scores. A keyed tone stands out of the noise beside it: a bin's score
    // is its mean over the noise of its neighbours, against the typical
    // bin's. (Its own floor, the low percentile, is no measure of the noise
    // under a weak tone: through a group of hex digits, keyed most of the
    // time, the tone is in most of the block's spectra, and lifts it.) A
    // steady carrier stands out too, but its floor is itself: a bin whose
    // mean stands over its own floor far less than the typical bin's scores
    // by that instead, below zero.
    std::vector<float> ratio(kTracked);
    std::vector<float> overNear(kTracked);
    std::array<float, kTracked> beside;
    NoiseBeside(mean, beside);
    for (int i = 0; i < kTracked; ++i) {
        const int bin = kLowBin + i;
        ratio[static_cast<std::size_t>(i)] = mean[bin] / floor[bin];
        const float near = beside[static_cast<std::size_t>(i)];
        overNear[static_cast<std::size_t>(i)] = mean[bin] / std::max(near, 1e-30F);
    }
    const float typical = std::max(Median(ratio), 1e-6F);
    const float typicalOverNear = std::max(Median(overNear), 1e-6F);
    float* score = score_.data() + s * kTracked;
    for (int i = 0; i < kTracked; ++i) {
        const float own = ratio[static_cast<std::size_t>(i)] / typical;
        const float over = overNear[static_cast<std::size_t>(i)] / typicalOverNear - 1.0F;
        // Between the two (the skirt of a carrier, steady but with noise
        // on it), standing out counts the less the steadier the bin.
        const float keyed = std::clamp((own - kSteady) / (1.0F - kSteady), 0.0F, 1.0F);
        score[i] = own < kSteady ? own - 1.0F : (over > 0 ? over * keyed : over);
    }
    // A harmonic gives way to its fundamental: a bin's score is lowered by
    // the score held for a second around half and a third of its frequency.
    // (That of the block alone would let noise there push a weak tone down.)
    for (int i = 0; i < kTracked; ++i)
        sustained_[static_cast<std::size_t>(i)] +=
            kSustain * (score[i] - sustained_[static_cast<std::size_t>(i)]);
    auto near = [&](int bin) {
        float best = -1e9F;
        for (int b = bin - 1; b <= bin + 1; ++b)
            if (b >= kLowBin && b <= kHighBin)
                best = std::max(best, sustained_[static_cast<std::size_t>(b - kLowBin)]);
        return best;
    };
    std::vector<float> raw(score, score + kTracked);
    for (int i = 0; i < kTracked; ++i) {
        const int bin = kLowBin + i;
        float under = 0;
        if (bin / 2 >= kLowBin)
            under = std::max(under, near(bin / 2));
        if (bin / 3 >= kLowBin)
            under = std::max(under, near(bin / 3));
        score[i] = std::max(raw[static_cast<std::size_t>(i)] - under,
                            std::min(raw[static_cast<std::size_t>(i)], 0.0F));
    }

    // Viterbi step.
    std::int8_t* moves = moves_.data() + s * kTracked;
    std::vector<double> next(kTracked);
    for (int i = 0; i < kTracked; ++i) {
        double best = -1e300;
        int move = 0;
        for (int d = -kMaxMove; d <= kMaxMove; ++d) {
            const int from = i + d;
            if (from < 0 || from >= kTracked)
                continue;
            const double m = metric_[static_cast<std::size_t>(from)] - kMoveCost * std::abs(d);
            if (m > best) {
                best = m;
                move = d;
            }
        }
        // A bin that held another station's keying while the tone was
        // elsewhere counts that much less: the path does not leave the tone
        // for that station in the tone's pauses, nor after the two crossed.
        next[static_cast<std::size_t>(i)] =
            best + std::max(std::min(score[i], kSure) -
                                kOccupiedWeight * occupied_[static_cast<std::size_t>(i)],
                            -1.0F);
        moves[i] = static_cast<std::int8_t>(blocks_ == 0 ? 0 : move);
    }
    const double top = *std::max_element(next.begin(), next.end());
    for (int i = 0; i < kTracked; ++i)
        metric_[static_cast<std::size_t>(i)] = next[static_cast<std::size_t>(i)] - top;
    leading_ = kLowBin +
               static_cast<int>(std::max_element(metric_.begin(), metric_.end()) - metric_.begin());
    ++blocks_;
}

std::vector<double> ToneTracker::otherStations(double tone) const {
    std::vector<double> centres;
    auto other = [&](int i) {
        return occupied_[static_cast<std::size_t>(i)] >= kCrowded &&
               lastAway_[static_cast<std::size_t>(i)] >= kOtherSpell;
    };
    const int at = static_cast<int>(std::lround(tone)) - kLowBin;
    const int last = std::min(kTracked - 1, at + kOtherReach);
    for (int i = std::max(0, at - kOtherReach); i <= last;) {
        if (!other(i)) {
            ++i;
            continue;
        }
        // A run of such bins is one station: its centre, weighed by what
        // each bin held.
        double weight = 0;
        double sum = 0;
        for (; i <= last && other(i); ++i) {
            const double held = occupied_[static_cast<std::size_t>(i)];
            weight += held;
            sum += held * i;
        }
        centres.push_back(sum / weight + kLowBin);
    }
    return centres;
}

std::vector<double> ToneTracker::fineTones(const float* spectra, int frames, const Tone& placed,
                                           float noise, std::vector<char>& clear,
                                           std::span<const double> others) const {
    // The line through the blocks follows a smooth drift. A tone that jumps
    // (a ground station correcting its Doppler in steps) or bends within
    // the block is placed frame by frame, where it stands out clearly, from
    // the peak of the power summed over the frames around each one; the
    // median of those places over a few frames either side keeps its jumps
    // and drops the odd stray peak.
    constexpr int kSum = 6;      // frames either side summed for a peak
    constexpr int kMedian = 8;   // frames either side whose peaks are weighed
    constexpr double kClear = 4; // summed power over its noise for a peak to count
    std::vector<double> line(static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f)
        line[static_cast<std::size_t>(f)] = placed.bin + placed.slope * ((f + 0.5) / kBlock - 0.5);
    std::vector<double> peaks(static_cast<std::size_t>(frames), -1);
    const int lowest = kLowBin - 1;
    const int highest = kHighBin + 1;
    for (int f = 0; f < frames; ++f) {
        const int k = static_cast<int>(std::lround(line[static_cast<std::size_t>(f)]));
        const int from = std::max(f - kSum, 0);
        const int to = std::min(f + kSum, frames - 1);
        std::array<int, 7> bins{};
        for (int d = -3; d <= 3; ++d)
            bins[static_cast<std::size_t>(d + 3)] = std::clamp(k + d, lowest, highest);
        std::array<double, 7> sum{};
        if (bins[0] == k - 3 && bins[6] == k + 3 && k + 4 < kBins) {
            // Side by side, each bin's sum frame after frame as alone (the
            // eighth lane is the bin past them, not used).
            std::array<double, 8> lanes{};
            SumColumns(spectra + (k - 3), from, to, lanes);
            std::copy_n(lanes.begin(), sum.size(), sum.begin());
        } else {
            for (std::size_t d = 0; d < sum.size(); ++d) {
                double total = 0;
                for (int g = from; g <= to; ++g)
                    total += spectra[g * kBins + bins[d]];
                sum[d] = total;
            }
        }
        for (const double other : others)
            for (std::size_t d = 0; d < sum.size(); ++d)
                if (std::abs(bins[d] - other) <= kOtherPeakBins)
                    sum[d] = 0;
        const auto top =
            static_cast<int>(std::max_element(sum.begin() + 1, sum.end() - 1) - sum.begin());
        const double looks = double(to - from + 1);
        if (sum[static_cast<std::size_t>(top)] < kClear * looks * noise / 2)
            continue;
        const double l = std::log(std::max(sum[static_cast<std::size_t>(top - 1)], 1e-30));
        const double c = std::log(std::max(sum[static_cast<std::size_t>(top)], 1e-30));
        const double r = std::log(std::max(sum[static_cast<std::size_t>(top + 1)], 1e-30));
        const double curve = l - 2 * c + r;
        const double offset = curve < 0 ? std::clamp(0.5 * (l - r) / curve, -0.5, 0.5) : 0.0;
        peaks[static_cast<std::size_t>(f)] = k + (top - 3) + offset;
    }
    std::vector<double> out(line);
    clear.assign(static_cast<std::size_t>(frames), 0);
    std::vector<double> near;
    for (int f = 0; f < frames; ++f) {
        near.clear();
        for (int g = std::max(f - kMedian, 0); g <= std::min(f + kMedian, frames - 1); ++g)
            if (peaks[static_cast<std::size_t>(g)] >= 0)
                near.push_back(peaks[static_cast<std::size_t>(g)]);
        if (near.size() < kMedian)
            continue;
        std::array<double, 2 * kMedian + 1> spare;
        const double mid = SelectRank<double>(near, spare, near.size() / 2);
        out[static_cast<std::size_t>(f)] = std::clamp(mid, line[static_cast<std::size_t>(f)] - 2,
                                                      line[static_cast<std::size_t>(f)] + 2);
        clear[static_cast<std::size_t>(f)] = 1;
    }
    return out;
}

void ToneTracker::decide(std::int64_t block, std::span<const int> path,
                         std::vector<EnvelopeFrame>& out) {
    const std::size_t s = slot(block);
    const float* mean = mean_.data() + s * kBins;
    const Tone placed = smoothTone(block, path);
    const auto centre = static_cast<int>(std::floor(placed.bin));
    // The noise under the tone: the median power of the bins beside it (a
    // tone's own floor rises when it is keyed for long, as in a row of 0s).
    std::vector<float> beside;
    for (int b = centre - 9; b <= centre + 10; ++b)
        if ((b < centre - 2 || b > centre + 3) && b >= 1 && b < kBins - 1)
            beside.push_back(mean[b]);
    const float noise = std::max(2 * Median(beside), 1e-20F);
    const float* block_ = frames_.data() + s * kBlock * kBins;

    const float* centres = centres_.data() + s * kBlock * kHop;
    // Another signal in the tone's bins: one that stood there while the
    // tone was away. Away from the tone, the bins learn what they hold;
    // near it, they forget it as slowly (a tone back from elsewhere finds
    // its own bins held for a while).
    const int at = static_cast<int>(std::lround(placed.bin)) - kLowBin;
    const float* score = score_.data() + s * kTracked;
    // Where the tone finder switched to another signal, the bins it comes
    // to held that very signal while it was away, not another one beside it.
    const bool switched = lastAt_ >= 0 && std::abs(at - lastAt_) > kSwitchBins;
    if (switched) {
        for (int i = std::max(0, at - kApart); i <= std::min(kTracked - 1, at + kApart); ++i) {
            occupied_[static_cast<std::size_t>(i)] = 0;
            lastAway_[static_cast<std::size_t>(i)] = 0;
        }
        steps_.forget();
    }
    lastAt_ = at;
    const std::vector<double> others = otherStations(placed.bin);
    std::vector<char> clear;
    std::vector<double> fine = fineTones(block_, blockFrames_[s], placed, noise, clear, others);
    // Where the tone did not stand out, a Doppler corrected in steps places
    // it better than the line through the blocks.
    steps_.place(block * kBlock, fine, clear, kStepReach);
    const bool crowded = std::any_of(others.begin(), others.end(), [&](double other) {
        return std::abs(other - placed.bin) <= kCrowdedBins;
    });
    const auto [lowest, highest] = std::minmax_element(fine.begin(), fine.end());
    for (int i = 0; i < kTracked; ++i) {
        float& held = occupied_[static_cast<std::size_t>(i)];
        const bool away = std::abs(i - at) >= kApart;
        held += kOccupy * ((away ? std::clamp(score[i], 0.0F, kSure) : 0.0F) - held);
        // How long the tone has kept away from the bin, frame by frame, and
        // how long it did the last time (kept while it is near).
        const double bin = kLowBin + i;
        int& awayFor = awayFor_[static_cast<std::size_t>(i)];
        const bool keptAway =
            away && !fine.empty() && (bin >= *highest + kAwayBins || bin <= *lowest - kAwayBins);
        if (keptAway) {
            ++awayFor;
            lastAway_[static_cast<std::size_t>(i)] = awayFor;
        } else {
            awayFor = 0;
        }
    }
    for (int f = 0; f < blockFrames_[s]; ++f) {
        const float* p = block_ + f * kBins;
        // Mixed down by an oscillator whose phase runs on from frame to
        // frame, so that sums over several frames stay coherent; its
        // frequency follows the tone.
        const double bin = fine[static_cast<std::size_t>(f)];
        const int k0 = static_cast<int>(std::floor(bin));
        const double hz = bin * kBinHz;
        const double step = hz / kWorkRate; // turns per sample
        // Four oscillators a sample apart, each stepping four samples at a
        // time: four sums that need not wait for each other.
        constexpr int kLanes = 4;
        static_assert(kHop % kLanes == 0);
        // The turn per sample and per four samples depend on the tone alone,
        // which most frames share with the one before: worked out only
        // where it changes.
        if (!(bin == turnBin_)) {
            turnBin_ = bin;
            turn_ = std::polar(1.0, -2 * std::numbers::pi * step);
            turns_ = (turn_ * turn_) * (turn_ * turn_);
        }
        const std::complex<double> turn = turn_;
        const std::complex<double> turns = turns_;
        std::array<double, kLanes> re{};
        std::array<double, kLanes> im{};
        std::array<double, kLanes> sumRe{};
        std::array<double, kLanes> sumIm{};
        std::complex<double> osc = std::polar(1.0, -2 * std::numbers::pi * phase_);
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            re[lane] = osc.real();
            im[lane] = osc.imag();
            osc *= turn;
        }
        const double tr = turns.real();
        const double ti = turns.imag();
        MixDown(centres + f * kHop, tr, ti, re, im, sumRe, sumIm);
        const std::complex<double> sum((sumRe[0] + sumRe[1]) + (sumRe[2] + sumRe[3]),
                                       (sumIm[0] + sumIm[1]) + (sumIm[2] + sumIm[3]));
        phase_ += step * kHop;
        phase_ -= std::floor(phase_);
        // Scaled like the powers: noise of variance v gives a mean |.|^2 of
        // v per frame; over the noise floor beside the tone.
        const auto baseband = std::complex<float>(sum / std::sqrt(double(kHop) * noise / 2));
        const float level = (p[k0] + p[k0 + 1]) / noise;
        out.push_back(
            {level, static_cast<float>(hz), level - 1.0F, baseband, crowded, switched && f == 0});
    }
    decided_ = block + 1;
}

} // namespace orbisk::audio
