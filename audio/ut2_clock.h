// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Last stage: UT2 counts seconds, so the beacons of a pass tell each other's
// UT2. A beacon whose first groups faded may be read with later groups in
// their place (UT5 and UT6 as UT2 and UT3): its UT2 then fits no count of
// the others, and it is left out. The clock keeps the counts heard, checks
// each new beacon against them, and holds back what it could not check yet.

#include "listener.h"
#include "unit_decoder.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orbisk::audio {

// Seconds by which a beacon's UT2 may differ from the count of another.
inline constexpr double kCountSlack = 2;
// UT2 digits read, of a UT2 not read in full, that are weighed against the
// counts: fewer tell too little (a beacon read in the wrong place would fit
// some count by chance).
inline constexpr int kPartCountDigits = 3;

// Where a UT2 began (seconds into the recording), and the count it held.
using Ut2Count = std::pair<double, std::int64_t>;

// Digit j (0 the first) of the UT2 that holds `count`.
inline char CountDigit(std::int64_t count, std::size_t j) {
    return kHexDigits[static_cast<std::size_t>((count >> (4 * (5 - j))) & 0xF)];
}

// The count a UT2 of six hex digits holds; none when a digit is not known.
std::optional<std::int64_t> CountOf(std::string_view ut2);

// Calls f(digits) for every count within kCountSlack of one of `known`, as
// of `at` seconds in, that holds every digit of `ut2` read ('.' where not).
template <class F>
void EachFittingCount(const std::vector<Ut2Count>& known, const std::array<char, 6>& ut2, double at,
                      F f) {
    for (const auto& [when, heard] : known) {
        const auto nearest = heard + static_cast<std::int64_t>(std::lround(at - when));
        for (std::int64_t c = nearest - std::int64_t(kCountSlack);
             c <= nearest + std::int64_t(kCountSlack); ++c) {
            if (c < 0 || c > 0xFFFFFF)
                continue;
            std::array<char, 6> digits{};
            bool fits = true;
            for (std::size_t j = 0; j < 6; ++j) {
                digits[j] = CountDigit(c, j);
                fits = fits && (ut2[j] == '.' || ut2[j] == digits[j]);
            }
            if (fits)
                f(digits);
        }
    }
}

// Whether two UT2s read in part (`a` begun at `aAt` seconds, `b` at `bAt`)
// can be counts of one clock. Fewer than kPartCountDigits read of either
// tells nothing: they can.
bool PartsAgree(std::string_view a, double aAt, std::string_view b, double bAt);

// Counts that must agree on the clock before it checks a UT2: one UT2
// misread and read for sure would have the others left out.
inline constexpr int kAgreeingCounts = 2;
// Digits a beacon must have known in all where no clock checks its UT2
// (none is kept, or fewer than kPartCountDigits of it were read): fewer
// may be a beacon's later groups read in the place of its first ones, its
// first groups lost in a fade, with no other beacon to tell (the minimum of
// a beacon, 10, let a faint beacon's UT4 and UT5 through as UT2 and UT3).
inline constexpr int kUncheckedDigits = 12;

// A beacon whose UT2 was not read at all may be one whose UT2 and UT3
// were read in the place of its UT4 and UT5, or UT5 and UT6 (its later
// groups lost in a fade, with no other beacon to tell): whether its UT4 or
// UT5, read in full, is a count of `reference` (a UT2 read in full or in
// part, begun `referenceAt` seconds in) where that group began, within
// kLaterCountSlack (the group's start is worked out from the average
// length of the digits before it). Fewer than kLaterReferenceDigits of
// `reference` read tell nothing.
bool LaterGroupIsCount(const HeardBeacon& beacon, std::string_view reference, double referenceAt);
// ... or of a count of the clock (`count`: where its UT2 began, and the count).
bool LaterGroupIsCount(const HeardBeacon& beacon, const Ut2Count& count);
inline constexpr double kLaterCountSlack = 5;
inline constexpr int kLaterReferenceDigits = 4;

// Where the counts that keep a clock began within kFineSpread of the same
// time after their count ticked (a count less the second its UT2 began,
// kFineCounts of them or more), a beacon whose UT2's start was heard holds
// the one count within kFineMargin of theirs, as of its start: the window
// is under a second wide, so it holds one count or none.
inline constexpr int kFineCounts = 3;
inline constexpr double kFineSpread = 0.25;
inline constexpr double kFineMargin = 0.3;

// The span of a clock's counts (a count less the second its UT2 began):
// the least and the most of `agreeing`, none where it is empty.
struct ClockSpan {
    double least = 0;
    double most = 0;
};
std::optional<ClockSpan> SpanOf(const std::vector<Ut2Count>& agreeing);

// The digits every count added to it shares ('\0' where they differ).
struct SharedDigits {
    std::array<char, 6> digits{};
    bool any = false; // a count was added
    void add(const std::array<char, 6>& count) {
        for (std::size_t j = 0; j < 6; ++j)
            digits[j] = !any || digits[j] == count[j] ? count[j] : '\0';
        any = true;
    }
};

// What the counts `known` tell of a UT2 read as `read` ('.' where a digit
// was not read) and begun `at` seconds in: where they keep a fine clock
// (above) and `startHeard`, every digit of its one count, where that holds
// the digits read; else the digits that every count within kCountSlack of
// one of them and holding the digits read shares. '\0' for a digit not
// told, and for all where no count fits.
std::array<char, 6> CountedDigits(const std::vector<Ut2Count>& known,
                                  const std::array<char, 6>& read, double at, bool startHeard);

// The counts of `known` that keep one clock (a count less the second at
// which its UT2 began): those within kCountSlack of the clock that most
// are near, where kAgreeingCounts or more are; else none. A UT2 misread is
// left out.
std::vector<Ut2Count> AgreeingCounts(const std::vector<Ut2Count>& known);

class Ut2Clock {
public:
    // The UT2s read in full so far.
    const std::vector<Ut2Count>& counts() const { return counts_; }

    // Whether `beacon` may be given: where the counts keep a clock
    // (AgreeingCounts), whether its UT2 (or the kPartCountDigits digits or
    // more of it read) is one of its counts, give or take kCountSlack, or,
    // read in full, is one of them but for one digit (see release). A UT2
    // read in full is kept as a count. Before the counts keep a clock,
    // every beacon may be given, and is weighed on release.
    // `startHeard`: where its UT2 began was heard (its first digit read for
    // sure), not worked out from the digits after it.
    bool admit(const HeardBeacon& beacon, bool startHeard = false);

    // What may be given of `ready` (in time order) and of what was held
    // before. From a beacon admitted before the counts kept a clock on,
    // everything is held until they do, or until `last` (the recording
    // ended); such a beacon is then left out where its UT2 does not fit the
    // clock, or, without one, the UT2s of the others read more fully.
    // A UT2 read in full that is a count of the clock but for one digit was
    // read where it was sent, that digit misread: it is mended (in the
    // beacon and in the text), to the clock's digit where every count that
    // fits the others shares it, else to '.'.
    std::vector<HeardTransmission> release(std::vector<HeardTransmission> ready, bool last);

private:
    enum class Fit { Fits, OneDigitOff, Not, Unchecked };
    // How `ut2`, begun `at` seconds in, fits the clock; where it is one
    // digit off, `mended` is what it is mended to. Unchecked: there is no
    // clock, or fewer than kPartCountDigits of `ut2` were read.
    Fit fit(std::string_view ut2, double at, std::string& mended) const;
    // Mends the UT2s one digit off the clock and leaves out the beacons
    // that do not fit it.
    void check(std::vector<HeardTransmission>& out) const;

    std::vector<Ut2Count> counts_;
    std::vector<Ut2Count> clock_;     // AgreeingCounts(counts_)
    std::vector<double> startsHeard_; // the offsets of the beacons admitted whose start was heard
    bool holding_ = false;            // a beacon admitted before the clock is held
    std::vector<HeardTransmission> held_;
};

} // namespace orbisk::audio
