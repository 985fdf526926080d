// SPDX-License-Identifier: GPL-3.0-or-later
#include "correction_steps.h"

#include "line_fit.h"
#include "vector_clones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace orbisk::audio {

namespace {

// How far `at` lies from the nearest step of a grid, in frames.
double OffGrid(double at, double period, double phase) {
    const double k = (at - phase) / period;
    return std::abs(k - std::round(k)) * period;
}

// Fits of a sawtooth to the points (`since`, the frames since the grid's
// last step, and the tones `placed`) with the grid's steps moved by each of
// four `shifts` (x wrapped back into [0, period)), side by side in vector
// lanes: each adds up its points in order, as LineFit::add does (of weight
// one, a product by which changes nothing).
ORBISK_VECTOR_CLONES
std::array<LineFit, 4> SawFits(const std::vector<double>& since,
                               const std::deque<std::pair<std::int64_t, double>>& placed,
                               double period, const std::array<double, 4>& shifts) {
    constexpr std::size_t kLanes = 4;
    std::array<double, kLanes> n{}, sx{}, sy{}, sxx{}, sxy{}, syy{};
    std::size_t i = 0;
    for (const auto& point : placed) {
        const double at = since[i++];
        const double y = point.second;
        for (std::size_t l = 0; l < kLanes; ++l) {
            double x = at - shifts[l];
            x += x < 0 ? period : (x >= period ? -period : 0.0);
            n[l] += 1;
            sx[l] += x;
            sy[l] += y;
            sxx[l] += x * x;
            sxy[l] += x * y;
            syy[l] += y * y;
        }
    }
    std::array<LineFit, kLanes> fits;
    for (std::size_t l = 0; l < kLanes; ++l)
        fits[l] = LineFit{n[l], sx[l], sy[l], sxx[l], sxy[l], syy[l]};
    return fits;
}

} // namespace

double CorrectionSteps::sinceStep(std::int64_t at) const {
    const double x = std::fmod(double(at) - phase_, period_);
    return x < 0 ? x + period_ : x;
}

void CorrectionSteps::forget() {
    jumps_.clear();
    placed_.clear();
    lastAt_ = -1;
}

void CorrectionSteps::learnGrid() {
    if (jumps_.size() < 4)
        return;
    // Each gap between two jumps, or a half or a third of it (steps hidden
    // in a fade), is a period to try; the grid through the last jump that
    // most jumps fit wins, the longest of those that fit alike (half of a
    // period fits every jump as well, but places a step where none is).
    const double last = jumps_.back();
    std::size_t best = 0;
    double bestPeriod = 0;
    for (std::size_t j = 1; j < jumps_.size(); ++j)
        for (int parts = 1; parts <= 3; ++parts) {
            const double period = (jumps_[j] - jumps_[j - 1]) / parts;
            if (period < kShortest || period > kLongest)
                continue;
            const auto fit = static_cast<std::size_t>(
                std::count_if(jumps_.begin(), jumps_.end(),
                              [&](double at) { return OffGrid(at, period, last) <= kOnGrid; }));
            if (fit > best || (fit == best && period > bestPeriod)) {
                best = fit;
                bestPeriod = period;
            }
        }
    if (best >= 4 && 4 * best >= 3 * jumps_.size()) {
        // The grid through the jumps on it, step number against frame.
        LineFit steps;
        for (const double at : jumps_)
            if (OffGrid(at, bestPeriod, last) <= kOnGrid)
                steps.add(std::round((at - last) / bestPeriod), at);
        if (steps.fits() && steps.b() >= kShortest && steps.b() <= kLongest) {
            period_ = steps.b();
            phase_ = steps.a();
            refinePhase();
        }
        return;
    }
    // No new grid: the one held stays while the jumps mostly fit it.
    if (period_ > 0) {
        const auto fit =
            static_cast<std::size_t>(std::count_if(jumps_.begin(), jumps_.end(), [&](double at) {
                return OffGrid(at, period_, phase_) <= kOnGrid;
            }));
        if (2 * fit < jumps_.size())
            period_ = 0;
    }
}

void CorrectionSteps::refinePhase() {
    // A jump is found between the clear frames either side of it, and the
    // median that places them moves it by a few frames where a mark or a
    // gap lies beside the step: the steps are where the sawtooth fits the
    // tone of the last seconds best, within that.
    if (placed_.size() < static_cast<std::size_t>(kFitFrames))
        return;
    std::vector<double> since;
    since.reserve(placed_.size());
    for (const auto& [at, bin] : placed_)
        since.push_back(sinceStep(at));
    // The squared error of the sawtooth with the steps moved by each of
    // `shifts`, four at a time.
    auto errors = [&](const std::vector<double>& shifts) {
        std::vector<double> out;
        for (std::size_t k = 0; k < shifts.size(); k += 4) {
            std::array<double, 4> four{};
            for (std::size_t l = 0; l < 4; ++l)
                four[l] = shifts[std::min(k + l, shifts.size() - 1)];
            const std::array<LineFit, 4> saws = SawFits(since, placed_, period_, four);
            for (std::size_t l = 0; l < 4 && k + l < shifts.size(); ++l)
                out.push_back(saws[l].fits() ? saws[l].error()
                                             : std::numeric_limits<double>::infinity());
        }
        return out;
    };
    // Every second frame within kPhaseReach, then the frames either side
    // of the best.
    std::vector<double> shifts{0};
    for (double shift = -kPhaseReach; shift <= kPhaseReach; shift += 2)
        if (shift != 0)
            shifts.push_back(shift);
    double best = 0, bestError = 0;
    auto consider = [&](const std::vector<double>& tried, const std::vector<double>& e,
                        std::size_t from) {
        for (std::size_t k = from; k < tried.size(); ++k) {
            if (e[k] < bestError) {
                bestError = e[k];
                best = tried[k];
            }
        }
    };
    const std::vector<double> coarseErrors = errors(shifts);
    bestError = coarseErrors[0];
    consider(shifts, coarseErrors, 1);
    const double coarse = best;
    const std::vector<double> near{coarse - 1, coarse + 1};
    consider(near, errors(near), 0);
    phase_ += best;
}

void CorrectionSteps::place(std::int64_t firstFrame, std::span<double> bins,
                            std::span<const char> clear, double reach) {
    const std::size_t n = std::min(bins.size(), clear.size());
    bool jumped = false;
    for (std::size_t f = 0; f < n; ++f) {
        if (!clear[f])
            continue;
        const std::int64_t at = firstFrame + static_cast<std::int64_t>(f);
        if (lastAt_ >= 0 && at - lastAt_ <= kJumpSpan &&
            std::abs(bins[f] - lastBin_) >= kJumpBins) {
            jumps_.push_back(0.5 * double(at + lastAt_));
            jumped = true;
        }
        lastAt_ = at;
        lastBin_ = bins[f];
        placed_.emplace_back(at, bins[f]);
    }
    // A tone that jumps more often (another mode's keying, a warble) is no
    // Doppler correction; the jumps weighed stay few.
    while (!jumps_.empty() &&
           (jumps_.front() < double(firstFrame) - kJumpMemory || jumps_.size() > kMostJumps)) {
        jumps_.pop_front();
        jumped = true;
    }
    while (!placed_.empty() && placed_.front().first < firstFrame - kFitSpan)
        placed_.pop_front();
    // The grid follows from the jumps alone: learnt again when they change.
    if (jumped)
        learnGrid();
    if (period_ <= 0 || placed_.size() < static_cast<std::size_t>(kFitFrames))
        return;

    // Since the last step, and against a line in time.
    LineFit saw, line;
    for (const auto& [at, bin] : placed_) {
        saw.add(sinceStep(at), bin);
        line.add(double(at - firstFrame), bin);
    }
    if (!saw.fits())
        return;
    const double start = saw.a(), drift = saw.b();
    if (std::abs(drift) * period_ < kLeastJump)
        return;
    if (saw.error() >= kFitGain * line.error())
        return;
    for (std::size_t f = 0; f < n; ++f)
        if (!clear[f]) {
            const double tone =
                start + drift * sinceStep(firstFrame + static_cast<std::int64_t>(f));
            bins[f] = std::clamp(tone, bins[f] - reach, bins[f] + reach);
        }
}

} // namespace orbisk::audio
