// SPDX-License-Identifier: GPL-3.0-or-later
#include "keying.h"

#include "vector_clones.h"

#include "select.h"
#include "sonogram.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fftw3.h>
#include <math.h> // lgamma_r
#include <mutex>
#include <numbers>
#include <optional>
#include <tuple>
#include <utility>

namespace orbisk::audio {

namespace {

constexpr double kUnitStep = 0.003; // between candidate units, relative
constexpr float kLlrLimit = 12;     // no single unit decides more than this
// Keyed units that tell how much the signal fades.
constexpr double kFewestScattered = 20;
// A tone mixed down by one oscillator all through, whose keyed units'
// energies scatter about their mean (over kFewestOneLevel of them at
// least) at most kOneLevelScatter times as much as noise alone makes them,
// holds one level (a pass's slow fading scatters them 16 to 130 times as
// much at 0 to +3 dB, a tumbling satellite's 3 to 20 times).
constexpr double kOneLevelScatter = 2;
constexpr double kFewestOneLevel = 50;
// That level is taken a tenth under the mean of the units that pass for
// keyed: faint, noise lifts some quiet units among them and leaves weak
// marks out. (At the mean itself, on 40 recordings of other seeds than the
// bench's, -12 dB had 11 digits wrong of 8,640, against 7 before; from 0.9
// of it, 6, and 3 at -11 dB, against 8.)
constexpr double kOneLevelShare = 0.9;
// The keyed level around a unit: from the keyed units within kLevelReach units
// either side, leaning on the typical level by kLean units' worth, or from
// all units within kWideReach (see MatchUnits).
constexpr std::size_t kLevelReach = 5;
constexpr std::size_t kWideReach = 8;
constexpr double kLean = 0.5;
// ... and so, but nearer, for a signal this strong (keyed energy over the
// noise's, per unit).
constexpr double kStrongLevel = 100;
constexpr std::size_t kNearReach = 2;
constexpr std::size_t kNearWideReach = 3;
constexpr double kNearLean = 0.1;
// A strong unit whose power holds this share of a mark's, and whose sum
// (the matched filter) less than this share, is a mark whose phase slipped.
constexpr double kSlipPower = 0.5;
constexpr double kSlipSum = 0.25;
// Stretches of a transmission whose grids run on from one to the next (the
// phase within this share of a unit, the unit within this share of it) are
// one keying, and the units between them, up to kMostUnitsAcrossACut, are
// kept (see MeasureCut).
constexpr double kSameGridPhase = 0.2;
constexpr double kSameGridUnit = 0.01;
constexpr double kMostUnitsAcrossACut = 2;
// A keyer keeps its speed: each stretch of a transmission is measured again
// on the transmission's unit (a weak stretch's own unit fits its noise as
// much as its keying: off by 1 or 2 %, its grid slides off the marks within
// a beacon), and taken so where its units stand out at least
// kKnownUnitClarity as clearly as on its own. The transmission's unit: the
// mean, by their units, of the stretches' own units within kCommonUnitNear
// of the one half its units are on or under.
constexpr double kKnownUnitClarity = 0.9;
constexpr double kCommonUnitNear = 0.001;
// A change of the followed tone from one frame to the next that is a jump:
// a drift changes it by 0.3 Hz a frame at most (60 Hz/s), and the place of
// a tone wavers by a few hertz.
constexpr float kToneJumpHz = 15;
// A unit this far over the noise is keyed: noise alone reaches it once in
// three thousand units.
constexpr double kClearlyKeyed = 8;

// The carrier's phase, from the units this far either side that the unit
// alone reads as keyed by more than kPhaseSure; taken as lost with the
// chance kPhaseLost. How far it holds is measured over kPhaseWindow units
// either side, from kFewestPhasePairs pairs of keyed units at least.
constexpr std::size_t kPhaseReach = 6;
constexpr double kPhaseSure = 2;
constexpr double kPhaseLost = 0.3;
// ... and where one fixed oscillator mixed a steady tone down: its phase
// is lost only where the sum of the units around is noise.
constexpr double kFixedPhaseLost = 0.003;
constexpr std::size_t kPhaseWindow = 40;
constexpr double kFewestPhasePairs = 10;

// A strong signal that fades slowly is read against the level of the few
// units around each one (see MatchUnits). Deep in a fade, under
// kDeepFade times the noise, few of those are keyed clearly, and the level
// they give scatters: a quiet unit read against too low a level passes for
// a faint mark, a faint mark against too high a one for quiet. There the
// level is also fitted as a parabola to the energies of the surely keyed
// units within kFadeFitReach either side (kFewestFitted of them at least,
// the nearer weighing more), as a slow fade falls and turns over a second
// or two, and the unit is read against that, or with the chance
// kFadeFitDoubt against the level around.
// A tumbling satellite's nulls (where its spin is found) come and go
// within a few units: there the parabola is fitted over kSpinFitReach
// units either side, and the unit read with the nulls (see KeyedLlr).
constexpr double kDeepFade = 10;
constexpr std::size_t kFadeFitReach = 26;
constexpr std::size_t kSpinFitReach = 10;
constexpr int kFewestFitted = 5;
constexpr double kFadeFitDoubt = 0.1;
// A faint tumbling satellite's nulls are hidden in the noise unit by unit,
// and the level a unit is read against (from the units around, and the
// spin's fold) lies over them: where the parabola over kSpinFitReach units
// lies under that level, deep in a null, the unit is also read against it,
// but what that reading tells counts only kFaintNullShare as much (the
// parabola through a few faint marks is rough: counted in full, 12 digits
// of 8,640 were wrong at -4 dB, against 3 before and 2 so).
constexpr double kFaintNullShare = 0.5;

// Sums of values over stretches whose ends fall between them (a value
// stands for the unit interval after its index).
template <class T> class PartSums {
public:
    explicit PartSums(std::vector<T> values)
        : values_(std::move(values)), prefix_(values_.size() + 1) {
        for (std::size_t i = 0; i < values_.size(); ++i)
            prefix_[i + 1] = prefix_[i] + values_[i];
    }
    // The sum from 0 to `x` (clamped to the values).
    T upTo(double x) const {
        const std::size_t n = values_.size();
        x = std::clamp(x, 0.0, double(n));
        const auto i = static_cast<std::size_t>(x);
        return i >= n ? prefix_[n] : prefix_[i] + (x - double(i)) * values_[i];
    }
    T over(double a, double b) const { return upTo(b) - upTo(a); }

private:
    std::vector<T> values_;
    std::vector<T> prefix_;
};

float Percentile(std::vector<float> values, double p) {
    if (values.empty())
        return 0;
    std::vector<float> spare(values.size());
    return SelectRank<float>(values, spare,
                             static_cast<std::size_t>(p * double(values.size() - 1)));
}

} // namespace

struct StretchLevels {
    float noise = 0;
    std::vector<float> mark; // per frame: the local mark level
    // Halfway between the noise and a mark level: a unit's mean power over
    // it reads as keyed.
    double halfway(float markLevel) const { return noise + 0.5 * (markLevel - noise); }
};

namespace {

using Levels = StretchLevels;

// The noise level of the segment and the mark level around each frame.
Levels MeasureLevels(const std::vector<float>& level) {
    Levels out;
    out.noise = Percentile(level, 0.25);
    const std::size_t n = level.size();
    out.mark.resize(n);
    constexpr std::size_t kStep = 25;
    constexpr std::size_t kReach = 150;
    std::vector<float> centres;
    for (std::size_t c = 0; c < n; c += kStep) {
        const std::size_t lo = c > kReach ? c - kReach : 0;
        const std::size_t hi = std::min(n, c + kReach + 1);
        centres.push_back(
            Percentile(std::vector<float>(level.begin() + static_cast<std::ptrdiff_t>(lo),
                                          level.begin() + static_cast<std::ptrdiff_t>(hi)),
                       0.9));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t c = i / kStep;
        const double t = double(i % kStep) / kStep;
        const float a = centres[c];
        const float b = c + 1 < centres.size() ? centres[c + 1] : a;
        out.mark[i] = static_cast<float>(a + (b - a) * t);
    }
    return out;
}

struct Run {
    double start = 0;
    double length = 0;
    bool keyed = false;
};

// Runs of frames above and below the halfway level, but the first and the
// last, which the segment's edges may have cut.
std::vector<Run> Runs(const std::vector<float>& level, const Levels& levels) {
    std::vector<Run> runs;
    const std::size_t n = level.size();
    auto above = [&](std::size_t k) {
        return level[k] > levels.noise + 0.5F * (levels.mark[k] - levels.noise) &&
               levels.mark[k] > 2.0F * levels.noise;
    };
    std::size_t i = 0;
    while (i < n) {
        const std::size_t start = i;
        const bool keyed = above(i);
        while (i < n && above(i) == keyed)
            ++i;
        if (start > 0 && i < n)
            runs.push_back({double(start), double(i - start), keyed});
    }
    return runs;
}

// How much the mean powers of the middles of the units vary, on grids of
// one unit from several phases at once. The integral of the levels as
// PartSums::upTo works it out, but without a branch: past the last level
// stands a zero, so the integral at the end is the whole sum + 0. (This
// search is most of the work of measuring the units.)
class GridSpread {
public:
    explicit GridSpread(const std::vector<float>& level)
        : pairs_(2 * (level.size() + 1), 0.0), length_(double(level.size())) {
        for (std::size_t i = 0; i < level.size(); ++i) {
            pairs_[2 * i + 1] = level[i];
            pairs_[2 * i + 2] = pairs_[2 * i] + level[i];
        }
    }

    // The spread of the grid of unit `uu` from each of `phases`. Each grid
    // adds up its own units in its own order, as one alone would; four at a
    // time go side by side in vector lanes where the processor has AVX2.
    template <std::size_t N>
    std::array<double, N> operator()(double uu, const std::array<double, N>& phases) const {
        const Walk walk{0.2 * uu, 0.8 * uu, 0.6 * uu, uu};
        std::array<Lane, N> lanes{};
        for (std::size_t k = 0; k < N; ++k)
            lanes[k].a = phases[k];
        std::size_t k = 0;
#if defined(ORBISK_AVX2_FORMS)
        // (Positions are truncated to 32 bits there.)
        if (HasAvx2() && length_ < 2147483647.0)
            for (; k + 4 <= N; k += 4)
                walkFour(walk, &lanes[k]);
#endif
        std::array<double, N> out{};
        for (k = 0; k < N; ++k) {
            Lane& g = lanes[k];
            for (; g.a + uu <= length_; g.a += uu) {
                const double m = (integral(g.a + walk.to) - integral(g.a + walk.from)) / walk.width;
                g.sum += m;
                g.squares += m * m;
                g.count += 1;
            }
            out[k] =
                g.count > 1 ? g.squares / g.count - (g.sum / g.count) * (g.sum / g.count) : 0.0;
        }
        return out;
    }

private:
    struct Walk {
        double from, to, width, unit; // the middle of a unit, and the unit
    };
    struct Lane {
        double a = 0; // where its next unit begins
        double sum = 0;
        double squares = 0;
        double count = 0;
    };

    double integral(double x) const {
        x = std::min(std::max(x, 0.0), length_);
        const auto i = static_cast<std::int64_t>(x);
        const auto at = 2 * static_cast<std::size_t>(i);
        return pairs_[at] + (x - double(i)) * pairs_[at + 1];
    }

#if defined(ORBISK_AVX2_FORMS)
    // Four grids side by side while all four have a unit left: the same
    // operations as integral() and the loop above, lane by lane (maxpd and
    // minpd with their operands so, as std::max and std::min; truncation
    // to int32, as the positions lie within the levels).
    __attribute__((target("avx2"))) void walkFour(const Walk& walk, Lane* lanes) const {
        const __m256d zero = _mm256_setzero_pd();
        const __m256d length = _mm256_set1_pd(length_);
        const __m256d from = _mm256_set1_pd(walk.from);
        const __m256d to = _mm256_set1_pd(walk.to);
        const __m256d width = _mm256_set1_pd(walk.width);
        const __m256d unit = _mm256_set1_pd(walk.unit);
        const __m256d one = _mm256_set1_pd(1.0);
        __m256d a = _mm256_setr_pd(lanes[0].a, lanes[1].a, lanes[2].a, lanes[3].a);
        __m256d sum = _mm256_setr_pd(lanes[0].sum, lanes[1].sum, lanes[2].sum, lanes[3].sum);
        __m256d squares =
            _mm256_setr_pd(lanes[0].squares, lanes[1].squares, lanes[2].squares, lanes[3].squares);
        __m256d count =
            _mm256_setr_pd(lanes[0].count, lanes[1].count, lanes[2].count, lanes[3].count);
        // Every grid steps by the same unit: while the one furthest on has
        // a unit left, so do all.
        double furthest =
            std::max(std::max(lanes[0].a, lanes[1].a), std::max(lanes[2].a, lanes[3].a));
        // Each lane's running sum and level from one load of their pair (a
        // gather of four is slow on some processors).
        const double* pairs = pairs_.data();
        alignas(16) std::int32_t at[4];
        for (; furthest + walk.unit <= length_; furthest += walk.unit) {
            __m256d integral[2];
            const __m256d ends[2] = {from, to};
            for (std::size_t e = 0; e < 2; ++e) {
                const __m256d x =
                    _mm256_min_pd(length, _mm256_max_pd(zero, _mm256_add_pd(a, ends[e])));
                const __m128i i = _mm256_cvttpd_epi32(x);
                _mm_store_si128(reinterpret_cast<__m128i*>(at), i);
                // {sum, level} of lanes 0 and 2, then of 1 and 3.
                const __m256d even =
                    _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(pairs + 2 * at[0])),
                                         _mm_loadu_pd(pairs + 2 * at[2]), 1);
                const __m256d odd =
                    _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(pairs + 2 * at[1])),
                                         _mm_loadu_pd(pairs + 2 * at[3]), 1);
                integral[e] = _mm256_add_pd(_mm256_unpacklo_pd(even, odd),
                                            _mm256_mul_pd(_mm256_sub_pd(x, _mm256_cvtepi32_pd(i)),
                                                          _mm256_unpackhi_pd(even, odd)));
            }
            const __m256d part = _mm256_sub_pd(integral[1], integral[0]);
            const __m256d m = _mm256_div_pd(part, width);
            sum = _mm256_add_pd(sum, m);
            squares = _mm256_add_pd(squares, _mm256_mul_pd(m, m));
            count = _mm256_add_pd(count, one);
            a = _mm256_add_pd(a, unit);
        }
        alignas(32) double out[4][4];
        _mm256_store_pd(out[0], a);
        _mm256_store_pd(out[1], sum);
        _mm256_store_pd(out[2], squares);
        _mm256_store_pd(out[3], count);
        for (std::size_t k = 0; k < 4; ++k)
            lanes[k] = Lane{out[0][k], out[1][k], out[2][k], out[3][k]};
    }
#endif

    // For each frame i, the levels' running sum up to it and its level
    // (past the last frame, the whole sum and 0), side by side.
    std::vector<double> pairs_;
    double length_;
};

// Searches units within `reach` (a share) of `unit` and every phase for the
// grid whose units' mean powers vary most; keeps `u` and `phase` when they
// do best.
void RefineGrid(const std::vector<float>& level, double unit, double reach, double& u,
                double& phase) {
    const GridSpread spread(level);
    double best = spread(u, std::array<double, 1>{phase - std::floor(phase / u) * u})[0];
    constexpr int kPhases = 12;
    for (double uu = (1 - reach) * unit; uu <= (1 + reach) * unit; uu += 0.001 * unit) {
        std::array<double, kPhases> phases{};
        for (int k = 0; k < kPhases; ++k)
            phases[static_cast<std::size_t>(k)] = uu * k / kPhases;
        const std::array<double, kPhases> v = spread(uu, phases);
        for (std::size_t k = 0; k < v.size(); ++k) {
            if (v[k] > best * 1.02) {
                best = v[k];
                u = uu;
                phase = phases[k];
            }
        }
    }
    // Then unit and phase to finer steps together: over a transmission of
    // 600 units, a unit off by 0.05 % puts the grid a third of a unit off
    // at its ends.
    const double coarseUnit = u;
    const double coarsePhase = phase;
    const int fine = reach > 0 ? 10 : 0;
    constexpr int kFinePhases = 13; // -6 to 6 72nds of a unit
    for (int du = -fine; du <= fine; ++du) {
        const double uu = coarseUnit * (1 + 0.0001 * du);
        std::array<double, kFinePhases> phases{};
        std::array<double, kFinePhases> wrapped{};
        for (int k = -6; k <= 6; ++k) {
            const double ph = coarsePhase + uu * k / 72;
            phases[static_cast<std::size_t>(k + 6)] = ph;
            wrapped[static_cast<std::size_t>(k + 6)] = ph - std::floor(ph / uu) * uu;
        }
        const std::array<double, kFinePhases> v = spread(uu, wrapped);
        for (std::size_t k = 0; k < v.size(); ++k) {
            if (v[k] > best) {
                best = v[k];
                u = uu;
                phase = phases[k];
            }
        }
    }
}

// The grid's phase to within a few hundredths of a unit. RefineGrid looks
// at the middles of the units only, and those stay inside the units when
// the grid is off by up to a fifth of a unit: over a fifth of a unit,
// every phase does about as well, and the units' ends take in the marks or
// gaps beside them. Here the units are first read as keyed or not on the
// grid as found, then the grid is shifted to where the power of the whole
// units read as keyed, less that of the units read as quiet, is greatest:
// the place where the marks' edges fall on the units' edges.
void AlignToKeying(const std::vector<float>& level, const Levels& levels, double u, double& phase) {
    const PartSums<double> sums(std::vector<double>(level.begin(), level.end()));
    const double n = double(level.size());
    std::vector<double> sign;
    const double first = phase - std::floor(phase / u) * u;
    for (double a = first; a + u <= n; a += u) {
        const double m = sums.over(a + 0.2 * u, a + 0.8 * u) / (0.6 * u);
        const auto centre = static_cast<std::size_t>(std::min(n - 1, a + 0.5 * u));
        sign.push_back(m > levels.halfway(levels.mark[centre]) ? 1.0 : -1.0);
    }
    if (sign.size() < 8)
        return;
    auto score = [&](double tau) {
        double sum = 0;
        for (std::size_t k = 0; k < sign.size(); ++k) {
            const double a = first + double(k) * u + tau;
            sum += sign[k] * sums.over(a, a + u);
        }
        return sum;
    };
    // Within three tenths of a unit by twentieths, then by hundredths.
    double shift = 0;
    for (const auto& [reach, step] : {std::pair(0.3, 0.05), std::pair(0.04, 0.01)}) {
        const double around = shift;
        double best = -1e300;
        const int steps = static_cast<int>(std::lround(reach / step));
        for (int i = -steps; i <= steps; ++i) {
            const double tau = around + u * step * i;
            if (const double v = score(tau); v > best) {
                best = v;
                shift = tau;
            }
        }
    }
    phase = first + shift;
}

// Log of the modified Bessel function I0 of x >= 0, without overflow: the
// polynomial approximations of Abramowitz and Stegun (9.8.1 and 9.8.2),
// within 2e-7 of I0 (std::cyl_bessel_i is several times slower, and this
// runs for every unit).
double LogBesselI0(double x) {
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return std::log(
            1 + t * (3.5156229 +
                     t * (3.0899424 +
                          t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
    }
    const double t = 3.75 / x;
    const double p =
        0.39894228 +
        t * (0.01328592 +
             t * (0.00225319 +
                  t * (-0.00157565 +
                       t * (0.00916281 +
                            t * (-0.02057706 +
                                 t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
    return x - 0.5 * std::log(x) + std::log(p);
}

// The log-likelihood ratio of a unit's amplitude sum `s` keyed at a level
// of `tone` over the noise, against not keyed. The level is only estimated,
// from the units around; a fade quicker than the estimate follows (a
// tumbling satellite's nulls) can leave a mark far above the noise but far
// below that level, where taken alone it reads as surely not keyed. So a
// mark may also be at a lower level, each halving of it down to a few
// times the noise barely likely: enough to read such a mark as keyed,
// never enough to lift a quiet unit at the noise.
// Where the signal fades quickly (`quick`), the bottom of a null lies well
// under the level of the marks either side of it, which the estimate
// follows: there the first kNullHalvings halvings are each kNullShare
// likely, down to kNullLowest times the noise. A mark at a null's bottom,
// read against the marks beside it, then reads as keyed or as barely
// quiet, never as surely quiet; a quiet unit stays quiet where the marks
// around it stand far above the noise.
//
// `pull` is what is known of the carrier's phase: its direction the
// phase, its size the concentration of a von Mises distribution about it
// (0: nothing known, the phase is uniform, and only |s| tells).
//
// A unit whose phase slips within it is read from the sums either side of
// the slip (`sides`), each with its own phase, at one level: a side of a
// share x of the unit holds x of its noise and x squared of its mark's
// energy, so that the terms of the level come out as for the whole unit.
double KeyedLlr(double tone, std::span<const std::complex<double>> sides, std::complex<double> pull,
                double noise, bool quick) {
    constexpr double kLowerShare = 1e-9; // of every halving of the level
    constexpr double kLowest = 8;        // the lowest level, over the noise
    constexpr int kHalvings = 12;
    constexpr int kNullHalvings = 2;
    constexpr double kNullShare = 1e-3;
    constexpr double kNullLowest = 4;
    auto shareOf = [&](int h) { return quick && h <= kNullHalvings ? kNullShare : kLowerShare; };
    double lower = 0;
    for (int h = 1; h <= kHalvings; ++h)
        lower += shareOf(h);
    std::array<double, kHalvings + 1> terms{};
    double top = -1e300;
    int used = 0;
    double level = tone;
    const double known = LogBesselI0(std::abs(pull));
    auto lowestOf = [&](int h) { return quick && h <= kNullHalvings ? kNullLowest : kLowest; };
    for (int h = 0; h <= kHalvings && (h == 0 || level >= lowestOf(h) * noise); ++h, level *= 0.5) {
        const double share = h == 0 ? 1 - lower : shareOf(h);
        double sum = 0;
        for (const std::complex<double> side : sides)
            sum += LogBesselI0(std::abs(2 * std::sqrt(level) * side / noise + pull));
        terms[static_cast<std::size_t>(h)] = std::log(share) - level / noise + sum - known;
        top = std::max(top, terms[static_cast<std::size_t>(h)]);
        used = h + 1;
    }
    double sum = 0;
    for (int h = 0; h < used; ++h)
        sum += std::exp(terms[static_cast<std::size_t>(h)] - top);
    return top + std::log(sum);
}

double KeyedLlr(double tone, std::complex<double> s, std::complex<double> pull, double noise,
                bool quick) {
    return KeyedLlr(tone, std::span(&s, 1), pull, noise, quick);
}

// A tumbling satellite fades with its spin: the same nulls, one spin
// after another, all through a pass. Folded over the spin's period, the
// units' energies (less the noise) show it, as the keying, which knows
// nothing of the spin, falls on every part of the turn alike: each part's
// mean is the keyed share of the units times the level there.
// The period, from kShortestSpin to kLongestSpin seconds: where the
// energies' spectrum is highest, then the best fold near it, and of it
// and its parts down to a kSpinMultiples'th, the shortest that folds
// kSpinHarmonic as well as it (a period's multiples fold as well as it,
// and the spectrum may peak at one).
// A spin is taken where the fold tells kSpinTells of the energies' scatter
// or more and its lowest part lies under kSpinDepth of its highest.
// Returns the level at each unit against the fold's highest part (the
// parts smoothed, each unit's between the two nearest; at least
// kSpinFloor), or nothing. A part is not smoothed up past its own mean: a
// null's bottom, smoothed with the parts beside it, stood three to four
// times as high as it, and a mark there, read against that, as quiet
// (read against a level too low, a unit only tells less).
constexpr double kShortestSpin = 0.8;
constexpr double kLongestSpin = 8;
constexpr std::size_t kSpinBins = 16;
constexpr double kSpinHarmonic = 0.8;
constexpr int kSpinMultiples = 8;
constexpr double kSpinTells = 0.15;
constexpr double kSpinDepth = 0.25;
constexpr double kSpinFloor = 0.005;
// The transform is eight times as long as the units, up to this length;
// twice as long will do for a longer transmission.
constexpr std::size_t kSpinTransform = 65536;
// A signal whose keyed units scatter at most this much (see
// KeyedUnits::fading) holds steady: no spin is looked for.
constexpr double kNoSpin = 2;

// The plan of SpinFading's transform of `size` (a power of two), made the
// first time it is asked for and kept: planning takes longer than the
// transform itself, and there are only a few sizes. Called with
// FftwPlannerLock held. The plans live as long as the program, and are
// destroyed as it ends (no thread plans or transforms by then).
fftwf_plan SpinPlan(std::size_t size) {
    struct Kept {
        std::vector<std::pair<std::size_t, fftwf_plan>> plans;
        Kept() = default;
        Kept(const Kept&) = delete;
        Kept& operator=(const Kept&) = delete;
        ~Kept() {
            for (const auto& [planned, plan] : plans)
                fftwf_destroy_plan(plan);
        }
    };
    static Kept kept;
    auto& plans = kept.plans;
    for (const auto& [planned, plan] : plans)
        if (planned == size)
            return plan;
    float* in = fftwf_alloc_real(size);
    fftwf_complex* out = fftwf_alloc_complex(size / 2 + 1);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), in, out, FFTW_ESTIMATE);
    fftwf_free(in);
    fftwf_free(out);
    plans.emplace_back(size, plan);
    return plan;
}

std::vector<double> SpinFading(const std::vector<double>& energy, double noise,
                               double unitSeconds) {
    const std::size_t count = energy.size();
    const double n = double(count);
    const double shortest = kShortestSpin / unitSeconds;
    const double longest = std::min(kLongestSpin / unitSeconds, n / 3);
    if (!(shortest < longest))
        return {};
    double sum = 0;
    double squares = 0;
    for (const double e : energy) {
        sum += e - noise;
        squares += (e - noise) * (e - noise);
    }
    const double total = squares - sum * sum / n;
    if (!(total > 0))
        return {};
    auto fold = [&](double period, std::array<double, kSpinBins>& sums,
                    std::array<double, kSpinBins>& counts) {
        sums.fill(0);
        counts.fill(0);
        for (std::size_t k = 0; k < count; ++k) {
            const double turn = (double(k) + 0.5) / period;
            const auto bin =
                static_cast<std::size_t>((turn - std::floor(turn)) * kSpinBins) % kSpinBins;
            sums[bin] += energy[k] - noise;
            counts[bin] += 1;
        }
    };
    auto tells = [&](double period) {
        std::array<double, kSpinBins> sums{};
        std::array<double, kSpinBins> counts{};
        fold(period, sums, counts);
        double between = 0;
        for (std::size_t b = 0; b < kSpinBins; ++b)
            if (counts[b] > 0)
                between += sums[b] * sums[b] / counts[b];
        return (between - sum * sum / n) / total;
    };
    // The best fold within `steps` of the search's steps either side of
    // `period` (a step drifts a fold by half a part over the units), and
    // how much it tells.
    auto bestNear = [&](double period, int steps) {
        const double step = period * period / (2 * double(kSpinBins) * n);
        std::pair<double, double> best{0.0, period};
        for (int i = -steps; i <= steps; ++i)
            if (const double t = tells(period + i * step); t > best.first)
                best = {t, period + i * step};
        return best;
    };
    std::size_t size = 1;
    while (size < std::min(8 * count, std::max<std::size_t>(2 * count, kSpinTransform)))
        size *= 2;
    std::vector<float> spectrum(size / 2 + 1);
    {
        float* in = nullptr;
        fftwf_complex* out = nullptr;
        fftwf_plan plan = nullptr;
        {
            const std::lock_guard<std::mutex> guard(FftwPlannerLock());
            in = fftwf_alloc_real(size);
            out = fftwf_alloc_complex(size / 2 + 1);
            plan = SpinPlan(size);
        }
        const double mean = sum / n;
        for (std::size_t k = 0; k < size; ++k)
            in[k] = k < count ? static_cast<float>(energy[k] - noise - mean) : 0.0F;
        // (fftwf_alloc aligns every array alike, as the plan's were.)
        fftwf_execute_dft_r2c(plan, in, out);
        for (std::size_t j = 0; j < spectrum.size(); ++j)
            spectrum[j] = out[j][0] * out[j][0] + out[j][1] * out[j][1];
        const std::lock_guard<std::mutex> guard(FftwPlannerLock());
        fftwf_free(in);
        fftwf_free(out);
    }
    double bestPeriod = 0;
    double most = 0;
    const auto from = static_cast<std::size_t>(std::ceil(double(size) / longest));
    const auto to = static_cast<std::size_t>(std::floor(double(size) / shortest));
    for (std::size_t j = std::max<std::size_t>(from, 1); j <= to; ++j) {
        if (double(spectrum[j]) > most) {
            most = double(spectrum[j]);
            bestPeriod = double(size) / double(j);
        }
    }
    if (!(bestPeriod > 0))
        return {};
    // The best fold within two of the transform's bins of it (a step is a
    // quarter of one).
    double best = 0;
    std::tie(best, bestPeriod) = bestNear(bestPeriod, 8);
    if (best < kSpinTells)
        return {};
    for (int m = kSpinMultiples; m >= 2; --m) {
        if (bestPeriod / m < shortest)
            continue;
        // (The search's step is finer there: as many steps as the part.)
        if (const auto [near, period] = bestNear(bestPeriod / m, m); near >= kSpinHarmonic * best) {
            bestPeriod = period;
            break;
        }
    }
    std::array<double, kSpinBins> sums{};
    std::array<double, kSpinBins> counts{};
    fold(bestPeriod, sums, counts);
    std::array<double, kSpinBins> mean{};
    for (std::size_t b = 0; b < kSpinBins; ++b)
        mean[b] = counts[b] > 0 ? std::max(sums[b] / counts[b], 0.0) : 0.0;
    std::array<double, kSpinBins> level{};
    double top = 0;
    double bottom = 1e300;
    for (std::size_t b = 0; b < kSpinBins; ++b) {
        level[b] = std::min(0.25 * mean[(b + kSpinBins - 1) % kSpinBins] + 0.5 * mean[b] +
                                0.25 * mean[(b + 1) % kSpinBins],
                            mean[b]);
        top = std::max(top, level[b]);
        bottom = std::min(bottom, level[b]);
    }
    if (!(top > 0) || bottom > kSpinDepth * top)
        return {};
    std::vector<double> out(count);
    for (std::size_t k = 0; k < count; ++k) {
        const double turn = (double(k) + 0.5) / bestPeriod;
        const double at = (turn - std::floor(turn)) * kSpinBins - 0.5;
        const double below = std::floor(at);
        const double w = at - below;
        const auto b0 = static_cast<std::size_t>(below + kSpinBins) % kSpinBins;
        const std::size_t b1 = (b0 + 1) % kSpinBins;
        out[k] = std::max(((1 - w) * level[b0] + w * level[b1]) / top, kSpinFloor);
    }
    return out;
}

// log((1 - share) e^a + share e^b): a unit read one way, or, with the
// chance `share`, the other.
double EitherLlr(double a, double b, double share) {
    const double x = std::log1p(-share) + a;
    const double y = std::log(share) + b;
    return std::max(x, y) + std::log1p(std::exp(-std::abs(x - y)));
}

// The tricube weights (1 - (d / (Reach + 1))^3)^3 of the distances 0 to
// Reach.
template <std::size_t Reach> constexpr std::array<double, Reach + 1> Tricube() {
    std::array<double, Reach + 1> weights{};
    for (std::size_t d = 0; d <= Reach; ++d) {
        const double t = double(d) / double(Reach + 1);
        const double u = 1 - t * t * t;
        weights[d] = u * u * u;
    }
    return weights;
}

// The energy at unit k, less the noise, from a parabola fitted by least
// squares to the energies of the units within `Reach` either side that
// `use` takes (k itself left out), each weighed by the tricube of its
// distance; nothing where fewer than kFewestFitted are taken.
template <std::size_t Reach, typename Use>
std::optional<double> FadeFit(const std::vector<double>& energy, double noise, std::size_t k,
                              Use&& use) {
    static constexpr std::array<double, Reach + 1> kWeights = Tricube<Reach>();
    const std::size_t lo = k > Reach ? k - Reach : 0;
    const std::size_t hi = std::min(energy.size(), k + Reach + 1);
    // Weighted sums of d^0 to d^4, and of the energies times d^0 to d^2.
    std::array<double, 5> powers{};
    std::array<double, 3> moments{};
    int taken = 0;
    for (std::size_t j = lo; j < hi; ++j) {
        if (j == k || !use(j))
            continue;
        const double d = double(j) - double(k);
        const double w = kWeights[j > k ? j - k : k - j];
        double p = w;
        for (std::size_t i = 0; i < powers.size(); ++i, p *= d)
            powers[i] += p;
        const double e = energy[j] - noise;
        moments[0] += w * e;
        moments[1] += w * d * e;
        moments[2] += w * d * d * e;
        ++taken;
    }
    if (taken < kFewestFitted)
        return std::nullopt;
    // The parabola's value at d = 0, by Cramer's rule on the normal
    // equations.
    using Matrix = std::array<std::array<double, 3>, 3>;
    auto determinant = [](const Matrix& m) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    Matrix normal{};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            normal[r][c] = powers[r + c];
    const double whole = determinant(normal);
    if (!(std::abs(whole) > 1e-9))
        return std::nullopt;
    Matrix first = normal;
    for (std::size_t r = 0; r < 3; ++r)
        first[r][0] = moments[r];
    return determinant(first) / whole;
}

// Replaces the units' likelihoods by those of the tone's amplitude summed
// over each unit. The mixing oscillator follows the tracked tone only to a
// few hertz; what is left turns the amplitude slowly, and is measured from
// frame to frame over the keyed frames around each one and turned back.
void MatchUnits(Baseband baseband, bool steady, KeyedUnits& units) {
    const std::size_t n = baseband.size();
    const std::size_t count = units.llr.size();
    if (n < 2 || count == 0)
        return;
    // The turn from one stretch of kTurnFrames frames to the next, summed
    // over a second either side, from pairs of keyed stretches only: between
    // marks, noise and whatever leaks in from a carrier beside the tone
    // would pull it. (A single frame's sum lets too much of a carrier in;
    // over four frames, 20 ms, it mostly cancels.)
    constexpr std::size_t kTurnFrames = 4;
    const std::size_t stretches = n / kTurnFrames;
    std::vector<std::complex<double>> stretch(stretches);
    std::vector<double> power(stretches);
    for (std::size_t m = 0; m < stretches; ++m) {
        for (std::size_t k = 0; k < kTurnFrames; ++k)
            stretch[m] += std::complex<double>(baseband.amplitude[m * kTurnFrames + k]);
        power[m] = std::norm(stretch[m]);
    }
    std::vector<double> sorted = power;
    const auto top = sorted.begin() + static_cast<std::ptrdiff_t>(stretches * 9 / 10);
    if (top != sorted.end())
        std::nth_element(sorted.begin(), top, sorted.end());
    const double loud = std::max(4.0 * kTurnFrames, top != sorted.end() ? 0.25 * *top : 0.0);
    // Where the followed tone jumps, from the frame before (see slipAt).
    auto jumps = [&](std::size_t f) {
        return baseband.toneHz.size() == n && f > 0 &&
               std::abs(baseband.toneHz[f] - baseband.toneHz[f - 1]) >= kToneJumpHz;
    };
    // A slip is not a turn: the pairs of stretches across one are left out.
    auto slipsBetween = [&](std::size_t m) {
        for (std::size_t f = (m - 1) * kTurnFrames + 1; f < (m + 1) * kTurnFrames; ++f)
            if (jumps(f))
                return true;
        return false;
    };
    std::vector<std::complex<double>> turnPrefix(stretches + 1);
    for (std::size_t m = 0; m < stretches; ++m) {
        const bool both = m > 0 && power[m] > loud && power[m - 1] > loud && !slipsBetween(m);
        turnPrefix[m + 1] = turnPrefix[m] + (both ? stretch[m] * std::conj(stretch[m - 1]) : 0.0);
    }
    // Where the tone jumps within a unit (a ground station corrects its
    // Doppler in a step), the oscillator jumps after it, and the phase
    // slips: summed over the unit, the two sides of the slip may cancel, and
    // a mark read as surely quiet. Each side of it is summed on its own, and
    // the unit read from both, whatever their phases (see readAlone).
    std::vector<double> slipAt(count, -1); // frame position of the slip
    if (baseband.toneHz.size() == n) {
        for (std::size_t k = 0; k < count; ++k) {
            const double a = units.start + double(k) * units.unit;
            const double b = a + units.unit;
            for (double f = std::ceil(a + 1); f <= b - 1 && f < double(n); ++f) {
                if (jumps(static_cast<std::size_t>(f))) {
                    slipAt[k] = f;
                    break;
                }
            }
        }
    }
    struct Sums {
        std::vector<std::complex<double>> whole; // over each unit
        // Either side of the unit's slip (where it slips).
        std::vector<std::pair<std::complex<double>, std::complex<double>>> sides;
    };
    // Energy per unit (noise alone gives a mean of one per frame), with the
    // turn measured over `reach` stretches either side.
    auto unitSums = [&](std::size_t reach) {
        std::vector<std::complex<double>> straight(n);
        double angle = 0;
        // The turn per frame, the same through each stretch of kTurnFrames.
        double turn = 0;
        std::size_t turnOf = n;
        for (std::size_t f = 0; f < n; ++f) {
            const std::size_t m = std::min(f / kTurnFrames, stretches > 0 ? stretches - 1 : 0);
            if (m != turnOf) {
                const std::size_t lo = m > reach ? m - reach : 0;
                const std::size_t hi = std::min(stretches, m + reach + 1);
                const std::complex<double> t =
                    stretches > 0 ? turnPrefix[hi] - turnPrefix[lo] : 0.0;
                turn = std::abs(t) > 0 ? std::arg(t) / kTurnFrames : 0.0;
                turnOf = m;
            }
            angle += turn;
            // Back within half a turn of zero. A frame turns by at most an
            // eighth of a turn, so one whole turn off is enough; within a
            // factor of two of it, the subtraction is exact, as the IEEE
            // remainder is.
            if (angle > std::numbers::pi)
                angle -= 2 * std::numbers::pi;
            else if (angle < -std::numbers::pi)
                angle += 2 * std::numbers::pi;
            // (std::polar(1.0, -angle), its sine and cosine in one call.)
            double sine = 0;
            double cosine = 0;
            ::sincos(-angle, &sine, &cosine);
            straight[f] =
                std::complex<double>(baseband.amplitude[f]) * std::complex<double>(cosine, sine);
        }
        const PartSums<std::complex<double>> sums(std::move(straight));
        Sums out;
        out.whole.resize(count);
        out.sides.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            const double a = units.start + double(k) * units.unit;
            out.whole[k] = sums.over(a, a + units.unit);
            if (slipAt[k] >= 0)
                out.sides[k] = {sums.over(a, slipAt[k]), sums.over(slipAt[k], a + units.unit)};
        }
        return out;
    };
    auto norms = [](const std::vector<std::complex<double>>& sums) {
        std::vector<double> out(sums.size());
        for (std::size_t k = 0; k < sums.size(); ++k)
            out[k] = std::norm(sums[k]);
        return out;
    };
    // How far the keyed units stand above the quiet ones: the mean of the
    // top fifth over the median.
    auto contrast = [&](std::vector<double> e) {
        if (e.size() < 10)
            return 0.0;
        std::sort(e.begin(), e.end());
        double high = 0;
        const std::size_t from = e.size() * 4 / 5;
        for (std::size_t k = from; k < e.size(); ++k)
            high += e[k];
        return high / double(e.size() - from) / std::max(e[e.size() / 2], 1e-30);
    };
    // A second either side follows a smooth drift and averages out noise; a
    // fifth of a second follows a tone that jumps (a ground station that
    // corrects its Doppler in steps). The one that keys more clearly wins,
    // but for a tone mixed down by a steady oscillator (`steady`). A fixed
    // oscillator's turn is its offset from the tone: measured over the
    // whole transmission (over a second, the noise turns it to and fro,
    // and the phase of a weak tone does not hold over a few units).
    Sums summed = unitSums(baseband.fixed ? stretches : 50);
    std::vector<double> energy = norms(summed.whole);
    if (Sums quick = unitSums(10); !steady && contrast(norms(quick.whole)) > contrast(energy)) {
        summed = std::move(quick);
        energy = norms(summed.whole);
    }
    const std::vector<std::complex<double>>& amplitude = summed.whole;
    const double noise = units.unit;
    // The power of each unit's frames, whatever their phase: noise alone
    // gives one per frame, as for the energy.
    std::vector<double> framePower(n);
    for (std::size_t f = 0; f < n; ++f)
        framePower[f] = std::norm(std::complex<double>(baseband.amplitude[f]));
    const PartSums<double> powerSums(std::move(framePower));
    std::vector<double> allPrefix(count + 1, 0.0);
    for (std::size_t k = 0; k < count; ++k)
        allPrefix[k + 1] = allPrefix[k] + energy[k];
    // Units well above the noise count as keyed, for the level of the
    // keying: those the power reads as keyed, and (`clear`) any that stand
    // so far above the noise that noise alone hardly ever does.
    struct Keyed {
        std::vector<double> prefix; // of keyed units' energies
        std::vector<double> count;  // of keyed units
        double typical = 0;         // their mean energy
        double duty = 0;            // their share of the units
    };
    // (units.llr holds the power's likelihoods until it is overwritten.)
    auto powerKeyed = [&](std::size_t k) { return units.llr[k] > 0 && energy[k] > 2 * noise; };
    auto keyedUnits = [&](bool clear) {
        Keyed out;
        out.prefix.assign(count + 1, 0.0);
        out.count.assign(count + 1, 0.0);
        for (std::size_t k = 0; k < count; ++k) {
            const bool keyed = powerKeyed(k) || (clear && energy[k] > kClearlyKeyed * noise);
            out.prefix[k + 1] = out.prefix[k] + (keyed ? energy[k] : 0.0);
            out.count[k + 1] = out.count[k] + (keyed ? 1.0 : 0.0);
        }
        out.typical = out.count[count] > 0 ? out.prefix[count] / out.count[count] : 2 * noise;
        out.duty = std::max(out.count[count] / double(count), 0.2);
        return out;
    };
    // The keyed level around each unit, less the noise: the mean of the
    // keyed units within `reach` units (leaning on the typical level by
    // `lean` keyed units' worth, where few are near), or, where lower, the
    // mean energy of all units within `wideReach` over the share of units
    // keyed. Unlike the first, the second falls with a deep fade, where few
    // units pass for keyed. Also gives the keyed units near.
    struct Local {
        double tone = 0;
        double keyedNear = 0; // units
        double keyedMean = 0; // their mean energy
    };
    auto localLevel = [&](const Keyed& keyed, std::size_t k, std::size_t reach,
                          std::size_t wideReach, double lean) {
        const std::size_t lo = k > reach ? k - reach : 0;
        const std::size_t hi = std::min(count, k + reach + 1);
        Local out;
        out.keyedNear = keyed.count[hi] - keyed.count[lo];
        const double sum = keyed.prefix[hi] - keyed.prefix[lo];
        out.keyedMean = out.keyedNear > 0 ? sum / out.keyedNear : 0;
        const double near = (sum + lean * keyed.typical) / (out.keyedNear + lean);
        const std::size_t wideLo = k > wideReach ? k - wideReach : 0;
        const std::size_t wideHi = std::min(count, k + wideReach + 1);
        const double all = (allPrefix[wideHi] - allPrefix[wideLo]) / double(wideHi - wideLo);
        const double local = std::min(near, noise + std::max(all - noise, 0.0) / keyed.duty);
        out.tone = std::max(local - noise, 0.5 * noise);
        return out;
    };
    // A strong signal is read against the level of the few units either
    // side, and any unit far above the noise counts as keyed: that follows
    // a quick fade (a tumbling satellite's nulls, a fifth of a second deep)
    // where the level of ten units does not, and reads the marks within it
    // as quiet. Weaker, the few units' mean scatters too much.
    const Keyed keyed = keyedUnits(false);
    const bool near = keyed.typical / noise >= kStrongLevel;
    const Keyed nearKeyed = near ? keyedUnits(true) : Keyed{};
    // And how much the signal fades: the scatter of the keyed units'
    // energies about the mean of the keyed units around them (at the usual
    // reach), against a steady tone's in noise (a noncentral chi-square of
    // two degrees: variance 2 level - 1, in the noise's units).
    double scatter = 0;
    double scattered = 0;
    double markSum = 0;
    // Where the carrier's phase holds from unit to unit (what is left once
    // the turn is taken out drifts slowly), the surely keyed units around a
    // unit tell its phase, and a mark read against it meets only the noise
    // along it: half. Their sum R (the unit itself left out) points the
    // phase, 2 A |R| / N tells how sure it is (A the tone's amplitude, N
    // the noise); where the phase does not hold, the sum shrinks and tells
    // less. Lest a sum that points away read a mark as surely quiet, the
    // phase counts as lost with a small chance, the unit then read alone.
    const bool coherent = !near;
    // Each unit read alone against the level around it: at first as for a
    // signal that fades slowly, and once the fading is measured, where it
    // is quick, with its nulls (see KeyedLlr).
    std::vector<double> alone(count);
    std::vector<double> tones(count);
    auto readAlone = [&](std::size_t k, bool quick) {
        const double a = units.start + double(k) * units.unit;
        double llr = 0;
        if (slipAt[k] >= 0) {
            const std::array<std::complex<double>, 2> sides{summed.sides[k].first,
                                                            summed.sides[k].second};
            llr = KeyedLlr(tones[k], sides, 0.0, noise, quick);
        } else {
            llr = KeyedLlr(tones[k], amplitude[k], 0.0, noise, quick);
        }
        const double unitPower = powerSums.over(a, a + units.unit);
        // A strong mark whose phase slips within the unit (a tone that
        // jumps, as a ground station's Doppler correction in steps makes
        // it) sums to little: where the unit's power holds half the mark's
        // and its sum not a quarter, the power tells.
        // (units.llr holds the power's likelihoods until it is overwritten.)
        if (near && unitPower - noise >= kSlipPower * tones[k] / noise &&
            energy[k] - noise < kSlipSum * tones[k])
            llr = std::max(llr, double(units.llr[k]));
        alone[k] = llr;
    };
    for (std::size_t k = 0; k < count; ++k) {
        const Local here = localLevel(keyed, k, kLevelReach, kWideReach, kLean);
        const Local used =
            near ? localLevel(nearKeyed, k, kNearReach, kNearWideReach, kNearLean) : here;
        tones[k] = used.tone;
        readAlone(k, false);
        units.mean[k] = static_cast<float>(energy[k] / units.unit);
        markSum += used.tone;
        if (here.keyedNear >= 3 && energy[k] > 2 * noise &&
            (near ? KeyedLlr(here.tone, amplitude[k], 0.0, noise, false) : alone[k]) > 0) {
            const double level = here.keyedMean / noise;
            const double off = energy[k] / noise - level;
            scatter += off * off / (2 * level - 1);
            scattered += 1;
        }
    }
    units.fading = scattered >= kFewestScattered ? scatter / scattered : 0;
    const bool quick = units.fading > kSlowFading;
    // Where it fades with a spin, the level around a unit is the spin's mean
    // over those units, and the unit's own the spin's there; and the spin's
    // nulls are quick, deep under the level around, however faint the
    // signal and however little its units scatter for it.
    bool spun = false;
    if (units.fading > kNoSpin) {
        const std::vector<double> spin = SpinFading(energy, noise, units.unit / kFrameRate);
        spun = !spin.empty();
        units.spun = spun;
        if (spun) {
            const std::size_t reach = near ? kNearReach : kLevelReach;
            std::vector<double> spinPrefix(count + 1, 0.0);
            for (std::size_t k = 0; k < count; ++k)
                spinPrefix[k + 1] = spinPrefix[k] + spin[k];
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t lo = k > reach ? k - reach : 0;
                const std::size_t hi = std::min(count, k + reach + 1);
                const double around = (spinPrefix[hi] - spinPrefix[lo]) / double(hi - lo);
                tones[k] = std::max(tones[k] * spin[k] / around, 0.5 * noise);
            }
        }
    }
    const bool nulls = quick || spun;
    // A tone that holds one level is read against that level, from all its
    // keyed units, not against the level of the few around each unit,
    // which scatters with the noise.
    bool oneLevel = false;
    if (baseband.fixed) {
        const double level = keyed.typical / noise;
        double spread = 0;
        double spreadOver = 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (powerKeyed(k)) {
                const double off = energy[k] / noise - level;
                spread += off * off / std::max(2 * level - 1, 1.0);
                spreadOver += 1;
            }
        }
        oneLevel = spreadOver >= kFewestOneLevel && spread / spreadOver <= kOneLevelScatter;
        if (oneLevel)
            for (std::size_t k = 0; k < count; ++k)
                tones[k] = std::max(kOneLevelShare * (keyed.typical - noise), 0.5 * noise);
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (nulls || oneLevel)
            readAlone(k, nulls);
        units.llr[k] =
            static_cast<float>(std::clamp(alone[k], double(-kLlrLimit), double(kLlrLimit)));
    }
    units.noiseLevel = 1;
    units.markLevel = 1 + markSum / double(count) / noise;
    auto sure = [&](std::size_t k) { return alone[k] > kPhaseSure && slipAt[k] < 0; };
    // Deep in a fade, a unit read against the level fitted there as well
    // (see kDeepFade; a faint signal's, read against the phase of the units
    // around, see kFaintNullShare); nothing where it is not so read, nor
    // where its phase slips (it is read from both sides of the slip).
    auto deepReading = [&](std::size_t k, bool faint) -> std::optional<double> {
        if (slipAt[k] >= 0)
            return std::nullopt;
        const std::optional<double> fitted = spun ? FadeFit<kSpinFitReach>(energy, noise, k, sure)
                                                  : FadeFit<kFadeFitReach>(energy, noise, k, sure);
        if (!fitted)
            return std::nullopt;
        const double level = std::max(*fitted, 0.5 * noise);
        if (std::min(level, tones[k]) >= kDeepFade * noise || (faint && level > tones[k]))
            return std::nullopt;
        const double deep =
            (faint ? kFaintNullShare : 1.0) * KeyedLlr(level, amplitude[k], 0.0, noise, nulls);
        return EitherLlr(deep, alone[k], kFadeFitDoubt);
    };
    if (!coherent) {
        // A strong signal, read unit by unit.
        if (nulls && !spun)
            return;
        for (std::size_t k = 0; k < count; ++k)
            if (const std::optional<double> llr = deepReading(k, false))
                units.llr[k] =
                    static_cast<float>(std::clamp(*llr, double(-kLlrLimit), double(kLlrLimit)));
        return;
    }
    // A faint one: what each unit reads alone, before the phase of the
    // units around is read against it below.
    if (spun) {
        std::vector<double> deeper = alone;
        for (std::size_t k = 0; k < count; ++k)
            if (const std::optional<double> llr = deepReading(k, true))
                deeper[k] = *llr;
        alone = std::move(deeper);
    }
    // How far the phase holds, around each unit: the mean product of two
    // surely keyed units d apart, over the mean keyed power (1 where it
    // holds, 0 where lost). Where a pass fades deep, the fading turns the
    // phase; a steady tone's holds throughout.
    std::vector<double> powerPrefix(count + 1);
    std::vector<double> surePrefix(count + 1);
    std::vector<std::array<double, kPhaseReach + 1>> productPrefix(count + 1);
    std::vector<std::array<double, kPhaseReach + 1>> pairPrefix(count + 1);
    for (std::size_t k = 0; k < count; ++k) {
        powerPrefix[k + 1] = powerPrefix[k] + (sure(k) ? energy[k] - noise : 0.0);
        surePrefix[k + 1] = surePrefix[k] + (sure(k) ? 1.0 : 0.0);
        for (std::size_t d = 1; d <= kPhaseReach; ++d) {
            const bool both = k + d < count && sure(k) && sure(k + d);
            productPrefix[k + 1][d] =
                productPrefix[k][d] +
                (both ? std::real(amplitude[k] * std::conj(amplitude[k + d])) : 0.0);
            pairPrefix[k + 1][d] = pairPrefix[k][d] + (both ? 1.0 : 0.0);
        }
    }
    auto holdsAround = [&](std::size_t k) {
        const std::size_t lo = k > kPhaseWindow ? k - kPhaseWindow : 0;
        const std::size_t hi = std::min(count, k + kPhaseWindow + 1);
        const double keyedPower = powerPrefix[hi] - powerPrefix[lo];
        const double sureUnits = surePrefix[hi] - surePrefix[lo];
        std::array<double, kPhaseReach + 1> holds{};
        for (std::size_t d = 1; d <= kPhaseReach; ++d) {
            const double pairs = pairPrefix[hi][d] - pairPrefix[lo][d];
            const double product = productPrefix[hi][d] - productPrefix[lo][d];
            if (pairs >= kFewestPhasePairs && keyedPower > 0)
                holds[d] = std::clamp(product / pairs / (keyedPower / sureUnits), 0.0, 1.0);
        }
        return holds;
    };
    double heldSum = 0;
    double heldUnits = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (slipAt[k] >= 0)
            continue; // no phase to read it against
        // Each surely keyed unit around, weighed by how well it tells this
        // unit's phase: a unit d away is A e^(i phase) times holds[d], give
        // or take the noise N and what the phase wanders, A^2 (1 - holds^2).
        std::complex<double> pull = 0;
        const double tone = tones[k];
        const std::array<double, kPhaseReach + 1> holds = holdsAround(k);
        for (std::size_t d = 1; d <= kPhaseReach; ++d)
            heldSum += holds[d] / double(kPhaseReach);
        heldUnits += 1;
        for (std::size_t d = 1; d <= kPhaseReach; ++d) {
            if (holds[d] <= 0)
                continue;
            const double weight =
                2 * std::sqrt(tone) * holds[d] / (tone * (1 - holds[d] * holds[d]) + noise);
            if (k >= d && sure(k - d))
                pull += weight * amplitude[k - d];
            if (k + d < count && sure(k + d))
                pull += weight * amplitude[k + d];
        }
        const double phased = KeyedLlr(tones[k], amplitude[k], pull, noise, nulls);
        const double llr =
            EitherLlr(phased, alone[k], baseband.fixed ? kFixedPhaseLost : kPhaseLost);
        units.llr[k] = static_cast<float>(std::clamp(llr, double(-kLlrLimit), double(kLlrLimit)));
    }
    units.phaseHolds = heldUnits > 0 ? heldSum / heldUnits : 0;
}

// Candidate units whose folds are worked out together.
constexpr std::size_t kFoldedTogether = 4;

// Folds `edges` over two of each of `Width` candidate units, and adds the
// power of the pile, over the edges' squared `weight`, to theirs. The
// complex products are written out as std::complex works them out for
// finite values; side by side, the candidates' turns do not wait on each
// other.
template <std::size_t Width>
[[gnu::always_inline]] inline void Fold(std::span<const float> edges, const double* units,
                                        double weight, double* power) {
    std::array<double, Width> stepRe{};
    std::array<double, Width> stepIm{};
    std::array<double, Width> turnRe{};
    std::array<double, Width> turnIm{};
    std::array<double, Width> sumRe{};
    std::array<double, Width> sumIm{};
    for (std::size_t c = 0; c < Width; ++c) {
        const std::complex<double> step = std::polar(1.0, std::numbers::pi / units[c]);
        stepRe[c] = step.real();
        stepIm[c] = step.imag();
        turnRe[c] = 1.0;
    }
    for (const float edge : edges) {
        const double x = edge;
        for (std::size_t c = 0; c < Width; ++c) {
            sumRe[c] += x * turnRe[c];
            sumIm[c] += x * turnIm[c];
            const double re = turnRe[c] * stepRe[c] - turnIm[c] * stepIm[c];
            turnIm[c] = turnRe[c] * stepIm[c] + turnIm[c] * stepRe[c];
            turnRe[c] = re;
        }
    }
    for (std::size_t c = 0; c < Width; ++c)
        power[c] += std::norm(std::complex<double>(sumRe[c], sumIm[c])) / (weight * weight);
}

#if defined(ORBISK_AVX2_FORMS)
// Fold of eight candidates with AVX2, written out: two vectors of four,
// whose turns do not wait on each other (each turn waits on the one
// before, and one vector alone leaves the processor idle meanwhile). The
// same operations, lane by lane, as Fold.
constexpr std::size_t kFoldedWide = 8;
__attribute__((target("avx2"))) void FoldWide(std::span<const float> edges, const double* units,
                                              double weight, double* power) {
    alignas(32) std::array<double, kFoldedWide> stepRe{};
    alignas(32) std::array<double, kFoldedWide> stepIm{};
    for (std::size_t c = 0; c < kFoldedWide; ++c) {
        const std::complex<double> step = std::polar(1.0, std::numbers::pi / units[c]);
        stepRe[c] = step.real();
        stepIm[c] = step.imag();
    }
    const __m256d stepRe0 = _mm256_load_pd(stepRe.data());
    const __m256d stepRe1 = _mm256_load_pd(stepRe.data() + 4);
    const __m256d stepIm0 = _mm256_load_pd(stepIm.data());
    const __m256d stepIm1 = _mm256_load_pd(stepIm.data() + 4);
    __m256d turnRe0 = _mm256_set1_pd(1.0);
    __m256d turnRe1 = _mm256_set1_pd(1.0);
    __m256d turnIm0 = _mm256_setzero_pd();
    __m256d turnIm1 = _mm256_setzero_pd();
    __m256d sumRe0 = _mm256_setzero_pd();
    __m256d sumRe1 = _mm256_setzero_pd();
    __m256d sumIm0 = _mm256_setzero_pd();
    __m256d sumIm1 = _mm256_setzero_pd();
    for (const float edge : edges) {
        const __m256d x = _mm256_set1_pd(double(edge));
        sumRe0 = _mm256_add_pd(sumRe0, _mm256_mul_pd(x, turnRe0));
        sumRe1 = _mm256_add_pd(sumRe1, _mm256_mul_pd(x, turnRe1));
        sumIm0 = _mm256_add_pd(sumIm0, _mm256_mul_pd(x, turnIm0));
        sumIm1 = _mm256_add_pd(sumIm1, _mm256_mul_pd(x, turnIm1));
        const __m256d re0 =
            _mm256_sub_pd(_mm256_mul_pd(turnRe0, stepRe0), _mm256_mul_pd(turnIm0, stepIm0));
        const __m256d re1 =
            _mm256_sub_pd(_mm256_mul_pd(turnRe1, stepRe1), _mm256_mul_pd(turnIm1, stepIm1));
        turnIm0 = _mm256_add_pd(_mm256_mul_pd(turnRe0, stepIm0), _mm256_mul_pd(turnIm0, stepRe0));
        turnIm1 = _mm256_add_pd(_mm256_mul_pd(turnRe1, stepIm1), _mm256_mul_pd(turnIm1, stepRe1));
        turnRe0 = re0;
        turnRe1 = re1;
    }
    alignas(32) std::array<double, kFoldedWide> sumRe{};
    alignas(32) std::array<double, kFoldedWide> sumIm{};
    _mm256_store_pd(sumRe.data(), sumRe0);
    _mm256_store_pd(sumRe.data() + 4, sumRe1);
    _mm256_store_pd(sumIm.data(), sumIm0);
    _mm256_store_pd(sumIm.data() + 4, sumIm1);
    for (std::size_t c = 0; c < kFoldedWide; ++c)
        power[c] += std::norm(std::complex<double>(sumRe[c], sumIm[c])) / (weight * weight);
}
#endif

// Folds `edges` over every candidate unit, kFoldedTogether at a time
// (kFoldedWide where the processor has AVX2).
ORBISK_VECTOR_CLONES
void FoldAll(std::span<const float> edges, const std::vector<double>& units, double weight,
             std::vector<double>& power) {
    std::size_t c = 0;
#if defined(ORBISK_AVX2_FORMS)
    if (HasAvx2())
        for (; c + kFoldedWide <= units.size(); c += kFoldedWide)
            FoldWide(edges, units.data() + c, weight, power.data() + c);
#endif
    for (; c + kFoldedTogether <= units.size(); c += kFoldedTogether)
        Fold<kFoldedTogether>(edges, units.data() + c, weight, power.data() + c);
    for (; c < units.size(); ++c)
        Fold<1>(edges, units.data() + c, weight, power.data() + c);
}

} // namespace

UnitEstimate::UnitEstimate() {
    for (double u = kShortestUnit; u <= kLongestUnit; u *= 1 + kUnitStep)
        units_.push_back(u);
    // Folding periods are two units (see add()).
    power_.assign(units_.size(), 0.0);
}

double UnitEstimate::add(const std::vector<float>& level, double* alone) {
    // Short stretches (a noise burst, a fragment) say little and mislead;
    // once the unit stands out clearly, it is known (a pass keeps its speed).
    if (alone != nullptr)
        *alone = 0;
    if (level.size() < 1000)
        return best();
    if (settled_) {
        if (alone != nullptr)
            *alone = UnitEstimate().add(level);
        return best();
    }
    // Edges: how fast the power rises (above zero) or falls (below).
    const std::size_t n = level.size();
    std::vector<float> edge(n, 0.0F);
    for (std::size_t i = 2; i + 2 < n; ++i)
        edge[i] = level[i + 2] - level[i - 2];
    // A machine starts every mark an even number of units after the last
    // one's start (a dit and its gap are 2, a dah and its gap 4, gaps of 3
    // and 7 follow an odd length) and ends it an odd number after. Folded
    // over two units, rises pile up at one phase and falls at the opposite
    // one, where their negative sign adds them to the rises; over one unit
    // they cancel. Odd fractions of two units (2/3, 2/5) pile up too, but
    // less: the longest period that does about as well as the best is the
    // one. The edges are folded in stretches of 2.5 s, over which the step
    // between two candidates (0.3 %) moves them by a small part of a turn,
    // and the stretches' piles add up as power.
    constexpr std::size_t kStretch = 500;
    for (std::size_t from = 0; from + kStretch / 2 <= n; from += kStretch) {
        const std::size_t to = std::min(n, from + kStretch);
        double weight = 0;
        for (std::size_t i = from; i < to; ++i)
            weight += std::abs(edge[i]);
        if (weight <= 0)
            continue;
        const std::span<const float> stretch(edge.data() + from, to - from);
        FoldAll(stretch, units_, weight, power_);
        stretches_ += 1;
    }
    return best();
}

bool UnitEstimate::peak(std::size_t c) const {
    return (c == 0 || power_[c] >= power_[c - 1]) &&
           (c + 1 == units_.size() || power_[c] >= power_[c + 1]);
}

double UnitEstimate::best() {
    if (stretches_ < 4)
        return 0;
    const double top = *std::max_element(power_.begin(), power_.end());
    std::vector<double> sorted = power_;
    std::nth_element(sorted.begin(),
                     sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    settled_ = stretches_ >= 16 && top > 4 * sorted[sorted.size() / 2];
    for (std::size_t c = units_.size(); c-- > 0;) {
        if (peak(c) && power_[c] >= 0.6 * top)
            return units_[c];
    }
    return 0;
}

double UnitEstimate::other(double unit) const {
    constexpr double kOtherKeyerShare = 0.5;
    if (stretches_ < 4 || unit <= 0)
        return 0;
    const double top = *std::max_element(power_.begin(), power_.end());
    // A keyer's edges pile up at simple ratios of its unit too: those are
    // not another keyer's.
    auto related = [&](double u) {
        for (const double ratio : {1.0, 2.0, 3.0, 0.5, 1.0 / 3, 1.5, 2.0 / 3})
            if (!OtherKeyers(u, unit * ratio))
                return true;
        return false;
    };
    double found = 0;
    double most = kOtherKeyerShare * top;
    for (std::size_t c = 0; c < units_.size(); ++c) {
        if (peak(c) && power_[c] >= most && !related(units_[c])) {
            most = power_[c];
            found = units_[c];
        }
    }
    return found;
}

namespace {

// One stretch of a transmission on one grid.
KeyedUnits MeasureOn(const std::vector<float>& level, const Levels& levels, double u, double phase,
                     Baseband baseband, bool steady);

// One stretch of a transmission on one grid: fitted near `unit` (at `unit`
// itself where `unitKnown`), or where `grid` is given, that grid (its unit
// and the start of its unit 0).
KeyedUnits MeasureStretch(const std::vector<float>& level, double unit, Baseband baseband,
                          std::shared_ptr<const Levels>& known,
                          std::optional<std::pair<double, double>> grid = std::nullopt,
                          bool steady = false, bool unitKnown = false) {
    KeyedUnits out;
    out.unit = unit;
    if (level.empty() || unit <= 0)
        return out;
    if (!known)
        known = std::make_shared<const Levels>(MeasureLevels(level));
    const Levels& levels = *known;
    if (grid)
        return MeasureOn(level, levels, grid->first, grid->second, baseband, steady);
    const auto runs = Runs(level, levels);

    // Edges: the starts and ends of marks of about one or three units.
    std::vector<double> edges;
    for (const Run& run : runs) {
        if (!run.keyed)
            continue;
        const double start = run.start;
        const double len = run.length;
        const double units = len / unit;
        if (std::abs(units - 1) < 0.5 || std::abs(units - 3) < 0.7) {
            edges.push_back(start);
            edges.push_back(start + len);
        }
    }
    std::sort(edges.begin(), edges.end());
    double u = unit;
    double phase = 0;
    if (!edges.empty()) {
        // The grid's start: the circular mean of the edges modulo the unit.
        double sx = 0;
        double sy = 0;
        const std::size_t first = std::min<std::size_t>(edges.size(), 40);
        for (std::size_t i = 0; i < first; ++i) {
            const double a = 2 * std::numbers::pi * edges[i] / u;
            sx += std::cos(a);
            sy += std::sin(a);
        }
        phase = std::atan2(sy, sx) / (2 * std::numbers::pi) * u;
        // Then a line through the edges, fitted on a growing stretch.
        for (double reach : {20.0, 60.0, 200.0, 1e9}) {
            if (unitKnown)
                break; // (the phase's circular mean stands)
            const double limit = edges.front() + reach * unit * 10;
            double n = 0, sk = 0, st = 0, skk = 0, skt = 0;
            for (double e : edges) {
                if (e > limit)
                    break;
                const double k = std::round((e - phase) / u);
                const double residual = e - (phase + k * u);
                if (std::abs(residual) > 0.35 * u)
                    continue;
                n += 1;
                sk += k;
                st += e;
                skk += k * k;
                skt += k * e;
            }
            const double det = n * skk - sk * sk;
            if (n < 4 || det <= 0)
                continue;
            const double fitted = (n * skt - sk * st) / det;
            if (std::abs(fitted - unit) > 0.05 * unit)
                continue;
            u = fitted;
            phase = (st - u * sk) / n;
        }
    }
    // The line through the edges needs clean edges. Weak signals have few:
    // then the grid is the one, near the unit, whose units' mean powers
    // differ most from each other (units astride an edge mix mark and gap).
    RefineGrid(level, unit, unitKnown ? 0.0 : kUnitReach, u, phase);
    AlignToKeying(level, levels, u, phase);
    // Unit 0 begins at or just after the segment's start.
    phase -= std::floor(phase / u) * u;
    return MeasureOn(level, levels, u, phase, baseband, false);
}

// The units of a stretch on the grid of unit `u` from frame `phase` on.
KeyedUnits MeasureOn(const std::vector<float>& level, const Levels& levels, double u, double phase,
                     Baseband baseband, bool steady) {
    KeyedUnits out;
    out.unit = u;
    out.start = phase;

    // Mean power over the middle of each unit (its edges are smeared by the
    // spectrum's window).
    const PartSums<double> levelSums(std::vector<double>(level.begin(), level.end()));
    const auto count =
        static_cast<std::size_t>(std::max(0.0, std::floor((double(level.size()) - phase) / u)));
    out.mean.resize(count);
    std::vector<float> mark(count);
    for (std::size_t k = 0; k < count; ++k) {
        const double a = phase + double(k) * u + 0.2 * u;
        const double b = phase + double(k + 1) * u - 0.2 * u;
        out.mean[k] = static_cast<float>(levelSums.over(a, b) / (b - a));
        const auto centre = static_cast<std::size_t>(
            std::min(double(level.size() - 1), phase + (double(k) + 0.5) * u));
        mark[k] = levels.mark[centre];
    }

    // Noise statistics from the units below halfway. A unit's mean power
    // is a sum of few independent looks at the noise, so it is modelled as
    // gamma distributed (its shape the number of looks), not normal: a
    // normal model would take the noise's long tail for keying.
    double lowSum = 0;
    double lowSquares = 0;
    double lowCount = 0;
    double markSum = 0;
    double markCount = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double m = out.mean[k];
        if (m < levels.halfway(mark[k])) {
            lowSum += m;
            lowSquares += m * m;
            lowCount += 1;
        } else {
            markSum += m;
            markCount += 1;
        }
    }
    const double noise = lowCount > 0 ? lowSum / lowCount : double(levels.noise);
    const double variance = lowCount > 1 ? lowSquares / lowCount - noise * noise : noise * noise;
    const double looks = std::clamp(variance > 0 ? noise * noise / variance : 8.0, 1.0, 8.0);
    out.noiseLevel = noise;
    out.markLevel = markCount > 0 ? markSum / markCount : noise;

    // lgamma_r, not std::lgamma: that one sets the process's signgam, which
    // the listeners of other recordings, on other threads, set as well.
    auto logGamma = [](double x, double mean, double shape) {
        const double scale = mean / shape;
        int sign = 0;
        return (shape - 1) * std::log(x) - x / scale - shape * std::log(scale) -
               ::lgamma_r(shape, &sign);
    };
    out.llr.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const double m = std::max(double(out.mean[k]), 1e-6 * std::max(noise, 1e-30));
        // Keyed: the tone's power on top of the noise; the tone beats with
        // the noise, and the fading left within the local level adds a tenth.
        const double tone = std::max(double(mark[k]) - noise, noise);
        const double keyedMean = tone + noise;
        const double keyedVariance =
            (noise * noise + 2 * tone * noise) / looks + 0.01 * tone * tone;
        const double keyedShape = keyedMean * keyedMean / keyedVariance;
        const double llr = logGamma(m, keyedMean, keyedShape) - logGamma(m, noise, looks);
        out.llr[k] = static_cast<float>(std::clamp(llr, double(-kLlrLimit), double(kLlrLimit)));
    }
    if (baseband.size() == level.size())
        MatchUnits(baseband, steady, out);
    return out;
}

// Where a transmission pauses long enough that the keyer may have started
// afresh: the middles of the stretches, kPauseUnits long or more, where the
// power over kWindowUnits stays near the noise and no unit-long stretch of
// it stands clearly above the noise. (A fade is not a pause: where the
// marks are strong, they still stand out in it, only less.) Stretches
// shorter than kShortestUnits are not cut off.
std::vector<std::size_t> Pauses(const std::vector<float>& level, double unit) {
    constexpr std::size_t kWindowUnits = 30;
    constexpr std::size_t kPauseUnits = 10; // window middles: a pause of 40 units
    constexpr double kShortestUnits = 100;
    constexpr double kLit = 4; // a unit's mean power over the noise's that shows a mark
    const auto width = static_cast<std::size_t>(std::lround(unit));
    if (width < 1 || level.size() < 3 * kWindowUnits * width)
        return {};
    std::vector<float> chunks(level.size() / width);
    for (std::size_t j = 0; j < chunks.size(); ++j) {
        double sum = 0;
        for (std::size_t i = j * width; i < (j + 1) * width; ++i)
            sum += level[i];
        chunks[j] = static_cast<float>(sum / double(width));
    }
    const double noise = Percentile(chunks, 0.25);
    const std::size_t half = kWindowUnits / 2;
    std::vector<float> window(chunks.size() - 2 * half);
    std::vector<float> loudest(window.size());
    for (std::size_t j = 0; j < window.size(); ++j) {
        double sum = 0;
        float top = 0;
        for (std::size_t k = j; k <= j + 2 * half; ++k) {
            sum += chunks[k];
            top = std::max(top, chunks[k]);
        }
        window[j] = static_cast<float>(sum / double(2 * half + 1));
        loudest[j] = top;
    }
    const float quiet = Percentile(window, 0.05);
    const float keyed = Percentile(window, 0.6);
    if (!(noise > 0) || !(keyed > 1.25F * quiet))
        return {};
    const float threshold = quiet + 0.3F * (keyed - quiet);
    auto still = [&](std::size_t j) { return window[j] < threshold && loudest[j] <= kLit * noise; };
    std::vector<std::size_t> cuts;
    std::size_t last = 0;
    for (std::size_t j = 0; j < window.size();) {
        if (!still(j)) {
            ++j;
            continue;
        }
        const std::size_t from = j;
        while (j < window.size() && still(j))
            ++j;
        const std::size_t middle = (half + (from + j) / 2) * width;
        if (j - from >= kPauseUnits && double(middle - last) >= kShortestUnits * unit &&
            double(level.size() - middle) >= kShortestUnits * unit) {
            cuts.push_back(middle);
            last = middle;
        }
    }
    return cuts;
}

} // namespace

double KeyedUnits::frameOf(double u) const {
    if (stretches.empty())
        return start + u * unit;
    auto s = stretches.begin();
    while (s + 1 != stretches.end() && double((s + 1)->firstUnit) <= u)
        ++s;
    return s->start + (u - double(s->firstUnit)) * s->unit;
}

namespace {

// The unit of a keyer's stretches, each given as its own unit and how many
// units it holds (see kKnownUnitClarity); 0 for none.
double CommonUnit(std::vector<std::pair<double, std::size_t>> byUnit) {
    // The unit half the units are on or under...
    std::sort(byUnit.begin(), byUnit.end());
    std::size_t total = 0;
    for (const auto& entry : byUnit)
        total += entry.second;
    double middle = 0;
    for (std::size_t seen = 0; const auto& [u, count] : byUnit) {
        seen += count;
        if (2 * seen >= total) {
            middle = u;
            break;
        }
    }
    // ... and on average over the stretches near it.
    double sum = 0;
    double weight = 0;
    for (const auto& [u, count] : byUnit)
        if (std::abs(u / middle - 1) <= kCommonUnitNear) {
            sum += u * double(count);
            weight += double(count);
        }
    return weight > 0 ? sum / weight : middle;
}

// The units of a transmission cut at `cuts` (frames), each stretch fitted
// near `unit`, or on the grid of `grid`'s stretches where given.
KeyedUnits MeasureCut(const std::vector<float>& level, const std::vector<std::size_t>& cuts,
                      double unit, Baseband baseband, const KeyedUnits* grid, bool steady,
                      double otherUnit = 0) {
    // Stretch c's grid (its unit, and its unit 0 from frame `from` on).
    auto gridOf = [&](std::size_t c, std::size_t from) -> std::optional<std::pair<double, double>> {
        if (grid == nullptr)
            return std::nullopt;
        const KeyedUnits::Stretch& s = grid->stretches[c];
        return std::pair(s.unit, s.start - double(from));
    };
    // And its levels, where the grid keeps them.
    auto levelsOf = [&](std::size_t c) {
        return grid == nullptr ? nullptr : grid->stretches[c].levels;
    };
    // Another keyer's unit is tried too where its search does not reach it.
    const bool other = grid == nullptr && otherUnit > 0 && OtherKeyers(otherUnit, unit);
    // A stretch near `unit` or, where it keys more clearly, near otherUnit.
    auto measure = [&](const std::vector<float>& part, Baseband band,
                       std::shared_ptr<const StretchLevels>& levels,
                       std::optional<std::pair<double, double>> on) {
        KeyedUnits near = MeasureStretch(part, unit, band, levels, on, steady);
        if (other) {
            KeyedUnits there = MeasureStretch(part, otherUnit, band, levels, std::nullopt, steady);
            if (there.clarity() > near.clarity())
                return there;
        }
        return near;
    };
    if (cuts.empty()) {
        std::shared_ptr<const StretchLevels> levels = levelsOf(0);
        KeyedUnits out = measure(level, baseband, levels, gridOf(0, 0));
        out.stretches.push_back(
            {0, 0, out.start, out.unit, out.fading, out.spun, out.phaseHolds, std::move(levels)});
        return out;
    }
    // Each stretch on its own grid; then, where not given, on the
    // transmission's unit.
    struct Part {
        std::size_t from = 0;
        std::size_t to = 0;
        KeyedUnits units;
        std::shared_ptr<const StretchLevels> levels;
    };
    auto slice = [&](std::size_t from, std::size_t to) {
        return std::vector<float>(level.begin() + static_cast<std::ptrdiff_t>(from),
                                  level.begin() + static_cast<std::ptrdiff_t>(to));
    };
    auto bandOf = [&](std::size_t from, std::size_t to) {
        return baseband.size() == level.size() ? baseband.part(from, to - from) : Baseband{};
    };
    std::vector<Part> parts;
    for (std::size_t c = 0, from = 0; c <= cuts.size(); ++c) {
        const std::size_t to = c < cuts.size() ? cuts[c] : level.size();
        Part part{from, to, {}, levelsOf(c)};
        part.units = measure(slice(from, to), bandOf(from, to), part.levels, gridOf(c, from));
        parts.push_back(std::move(part));
        from = to;
    }
    // (Stretches keyed near the other unit are another keyer's.)
    for (const bool nearOther : {false, true}) {
        if (grid != nullptr || (nearOther && !other))
            break;
        auto keyer = [&](const Part& part) {
            return (std::abs(std::log(part.units.unit / otherUnit)) <
                    std::abs(std::log(part.units.unit / unit))) == nearOther;
        };
        std::vector<std::pair<double, std::size_t>> byUnit;
        for (const Part& part : parts)
            if (!other || keyer(part))
                byUnit.emplace_back(part.units.unit, part.units.llr.size());
        const double common = CommonUnit(std::move(byUnit));
        for (Part& part : parts) {
            if (common <= 0 || std::abs(part.units.unit - common) < 1e-9 || (other && !keyer(part)))
                continue;
            KeyedUnits again =
                MeasureStretch(slice(part.from, part.to), common, bandOf(part.from, part.to),
                               part.levels, std::nullopt, steady, true);
            if (again.clarity() >= kKnownUnitClarity * part.units.clarity())
                part.units = std::move(again);
        }
    }
    KeyedUnits out;
    double units = 0;
    double markSum = 0;
    double noiseSum = 0;
    double heldSum = 0;
    for (Part& part : parts) {
        const std::size_t from = part.from;
        KeyedUnits& p = part.units;
        std::shared_ptr<const StretchLevels>& levels = part.levels;
        if (out.stretches.empty()) {
            out.unit = p.unit;
            out.start = double(from) + p.start;
        } else {
            // Where the keying goes on across the cut on the last stretch's
            // grid, the keyer did not start afresh (a long fade, not a
            // pause): the units the cut fell between are kept, unread, so
            // that the marks either side stay as many units apart as sent.
            const KeyedUnits::Stretch& last = out.stretches.back();
            const double lastEnd = last.start + double(out.llr.size() - last.firstUnit) * last.unit;
            const double missing = (double(from) + p.start - lastEnd) / last.unit;
            const double whole = std::round(missing);
            if (whole >= 1 && whole <= kMostUnitsAcrossACut &&
                std::abs(missing - whole) <= kSameGridPhase &&
                std::abs(p.unit / last.unit - 1) <= kSameGridUnit) {
                out.llr.insert(out.llr.end(), static_cast<std::size_t>(whole), 0.0F);
                out.mean.insert(out.mean.end(), static_cast<std::size_t>(whole), 0.0F);
            }
        }
        out.stretches.push_back({out.llr.size(), from, double(from) + p.start, p.unit, p.fading,
                                 p.spun, p.phaseHolds, std::move(levels)});
        out.llr.insert(out.llr.end(), p.llr.begin(), p.llr.end());
        out.mean.insert(out.mean.end(), p.mean.begin(), p.mean.end());
        const auto count = double(p.llr.size());
        units += count;
        markSum += p.markLevel * count;
        noiseSum += p.noiseLevel * count;
        heldSum += p.phaseHolds * count;
    }
    out.markLevel = units > 0 ? markSum / units : 0;
    out.noiseLevel = units > 0 ? noiseSum / units : 0;
    out.phaseHolds = units > 0 ? heldSum / units : 0;
    return out;
}

} // namespace

KeyedUnits MeasureUnits(const std::vector<float>& level, double unit, Baseband baseband,
                        double otherUnit) {
    const std::vector<std::size_t> cuts =
        unit > 0 ? Pauses(level, unit) : std::vector<std::size_t>{};
    return MeasureCut(level, cuts, unit, baseband, nullptr, false, otherUnit);
}

KeyedUnits MeasureOnGrid(const std::vector<float>& level, const KeyedUnits& grid, Baseband baseband,
                         bool steady) {
    if (grid.stretches.empty())
        return {};
    std::vector<std::size_t> cuts;
    for (std::size_t c = 1; c < grid.stretches.size(); ++c)
        cuts.push_back(grid.stretches[c].from);
    return MeasureCut(level, cuts, grid.unit, baseband, &grid, steady);
}

} // namespace orbisk::audio
