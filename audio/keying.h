// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Fifth stage: the keying clock. A machine keys on a grid of equal units, so
// every mark and gap of a transmission starts on it. The unit comes from the
// lengths of the marks (dits 1, dahs 3) over the whole recording so far; the
// grid's start and the unit's last digits from a line fitted through the
// edges of the marks. Then every unit of the grid gets the log-likelihood
// that it is keyed, from its mean power against the local mark level (which
// follows the fading) and the noise level.

#include "segmenter.h"
#include "sonogram.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <span>
#include <vector>

namespace orbisk::audio {

// Frames per unit at 30 and at 10 words per minute (PARIS: 1.2 s / WPM).
inline constexpr double kShortestUnit = 0.040 * kFrameRate;
inline constexpr double kLongestUnit = 0.120 * kFrameRate;

// The noise and mark levels of a stretch's frames (kept with its grid:
// whatever else is measured on the grid reads against the same levels).
struct StretchLevels;

// A stretch whose fading (see KeyedUnits::Stretch) is at most this fades
// no quicker than the level its units are read against follows: a steady
// signal scores about 1, slow Rayleigh fading 1 to 15 with most under 6, a
// tumbling satellite's nulls 13 to 200.
inline constexpr double kSlowFading = 6;

struct KeyedUnits {
    double unit = 0;  // frames
    double start = 0; // frame position (in the segment) where unit 0 begins
    // A keyer may start each transmission afresh, off the last one's grid:
    // after a long pause the grid is fitted anew. The units of each stretch
    // follow on from the last stretch's, the pause between them left out.
    struct Stretch {
        std::size_t firstUnit = 0;
        std::size_t from = 0; // the frame at which its part of the transmission begins
        double start = 0;     // frame position of its first unit
        double unit = 0;      // frames
        // How much more the keyed units' energies scatter about the level
        // around them than noise alone makes them: about 1 where the signal
        // holds steady, more where it fades quicker than that level follows
        // (from the matched filter; 0 without it: not known).
        double fading = 0;
        // Whether its fading is a tumbling satellite's spin: the same nulls
        // come again with every turn, and its units are read with them
        // (looked for wherever the keyed units scatter more than a steady
        // tone's, and found however faint the signal).
        bool spun = false;
        // How far the carrier's phase holds from unit to unit: the mean,
        // over its units read against it, of the share of a keyed unit's
        // phase that tells the phase of the units up to six away (1: all
        // of it; 0 where not read against it).
        double phaseHolds = 0;
        std::shared_ptr<const StretchLevels> levels;
    };
    std::vector<Stretch> stretches;
    // The frame position of unit `u` (may be fractional, or outside the units).
    double frameOf(double u) const;
    std::vector<float> llr;  // per unit: log p(keyed) - log p(not keyed)
    std::vector<float> mean; // per unit: mean power
    double markLevel = 0;    // mean power of keyed units
    double noiseLevel = 0;   // mean power of units not keyed
    double fading = 0;       // of the one stretch measured (see Stretch)
    bool spun = false;       // ... and whether it fades with a spin
    double phaseHolds = 0;   // (see Stretch) over the stretches, by their units
    // How clearly the keyed units stand over the quiet ones.
    double clarity() const { return markLevel / std::max(noiseLevel, 1e-30); }
};

// The share either side of the unit guessed within which a stretch's own
// unit is looked for.
inline constexpr double kUnitReach = 0.02;

// Whether units `a` and `b` (frames) are two keyers' speeds: more than
// twice kUnitReach apart (4 %).
inline bool OtherKeyers(double a, double b) {
    return std::abs(std::log(a / b)) > 2 * kUnitReach;
}

// The unit, learnt over the transmissions of one recording (the speed stays
// the same through a pass) from where the power changes: a machine's edges
// all lie on one grid.
class UnitEstimate {
public:
    UnitEstimate();
    // Adds a transmission's levels; returns the unit that fits all
    // transmissions so far best, in frames (0 while unsure). Once that is
    // settled, `alone` (where given) is the unit that fits this
    // transmission alone best (else 0): the first keyer a tone finder
    // followed may be another station.
    double add(const std::vector<float>& level, double* alone = nullptr);

    // The unit of another keyer whose edges pile up too, at least half as
    // high as the best, besides `unit` (a segment may hold two stations,
    // one keying in the other's pauses); 0 where there is none.
    double other(double unit) const;

private:
    double best();
    // Whether candidate `c`'s power is a peak (no lower than its neighbours').
    bool peak(std::size_t c) const;

    std::vector<double> units_; // candidates, frames
    std::vector<double> power_; // per candidate: how well the edges fold
    int stretches_ = 0;
    bool settled_ = false;
};

// The tone's complex amplitude, one per frame, as an oscillator that
// followed the tone mixed it down, and the tone it followed (Hz, one per
// frame; left empty for an oscillator that does not jump with the tone).
// `fixed`: mixed down by one oscillator at one frequency all through (a
// tone that holds steady): what is left of its turn is the oscillator's
// offset from the tone, the same throughout, and the carrier's phase
// holds from unit to unit.
struct Baseband {
    std::span<const std::complex<float>> amplitude;
    std::span<const float> toneHz;
    bool fixed = false;

    std::size_t size() const { return amplitude.size(); }
    // Frames `from` to `from + count`.
    Baseband part(std::size_t from, std::size_t count) const {
        return {amplitude.subspan(from, count),
                toneHz.size() == amplitude.size() ? toneHz.subspan(from, count)
                                                  : std::span<const float>(),
                fixed};
    }
};

// The grid and the per-unit likelihoods of one transmission: from the
// tone's complex amplitude (`baseband`) summed over each unit where it is
// given, a filter matched to the unit; else from the power. Where
// `otherUnit` is given (another keyer's, heard in the same recording), a
// stretch that keys more clearly near it is measured so.
KeyedUnits MeasureUnits(const std::vector<float>& level, double unit, Baseband baseband = {},
                        double otherUnit = 0);

// The units of a transmission on the grid that MeasureUnits fitted to it
// (`grid`'s stretches): from the power, or from `baseband` where given.
// With `steady`, the tone's phase is taken to turn slowly (the baseband was
// mixed down by a steady oscillator): what is left of the turn is measured
// over a second either side only (over the whole transmission where the
// oscillator is fixed), never over a fifth of a second.
KeyedUnits MeasureOnGrid(const std::vector<float>& level, const KeyedUnits& grid,
                         Baseband baseband = {}, bool steady = false);

} // namespace orbisk::audio
