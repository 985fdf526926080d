// SPDX-License-Identifier: GPL-3.0-or-later
#include "listener.h"

#include "decimator.h"
#include "keying.h"
#include "morse.h"
#include "segmenter.h"
#include "select.h"
#include "sonogram.h"
#include "tone_tracker.h"
#include "unit_decoder.h"
#include "ut2_clock.h"
#include "vector_clones.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <numbers>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace orbisk::audio {

namespace {

// Margins (natural log-likelihood) from which a character counts as read.
constexpr float kDigitMargin = 10;
constexpr float kTextMargin = 4;
// A stretch that fades slowly (kSlowFading): its margins count this much
// more, a letter's kSlowTrust times, a digit's kSlowDigitTrust times (read
// from a margin of 6; read from 8 as a letter's, at 240 beacons a point and
// 162 of other seeds, a tenth to a quarter more digits were unknown in the
// pass condition from +8 to +2 dB and in the hard one at -2 dB, for 4 and
// 1 more digits wrong of the 362,880 and 244,944 of both conditions, no
// point where it changed over 3 of 8,640). But not where its keyed units
// scatter more than kTrustedScatter times as much as noise alone makes
// them and the fading's own share of that, against the level of the
// marks, is over kTrustedFades: less and less up to kUntrustedScatter and
// kUntrustedFades, and past both no more. (The likelihoods are worked out
// for the scatter of noise alone. A faint tumbling satellite, its nulls
// hidden in the noise, scatters 3 to 6 times as much, its fading's share
// 0.02 to 0.08, and its margins say more than they should; a pass's slow
// fading scatters as much at +6 dB, its share under 0.02.)
constexpr float kSlowTrust = 1.25F;
constexpr float kSlowDigitTrust = 1.6667F;
constexpr double kTrustedScatter = 3;
constexpr double kUntrustedScatter = 4;
constexpr double kTrustedFades = 0.018;
constexpr double kUntrustedFades = 0.022;
// A stretch that fades quicker than the level its units are read against
// follows (past kSlowFading: a tumbling satellite's nulls): its units are
// read with the nulls (see KeyedLlr), and a digit's margin counts this much
// more: read from a margin of 7.5. (Hard condition, 240 beacons a point and
// 162 of other seeds, +10 to -4 dB: at most 4 digits of 8,640 wrong at any
// point, most of them at a null's bottom, where a mark read as quiet. From
// 7, a tenth fewer digits were unknown, one more wrong at most points.)
constexpr float kNullTrust = 1.33F;
// A stretch whose fading is at most this holds steady: read coherently, its
// likelihoods hold best, and a digit is read from a margin of 6.9, or less
// where the tone stands clear of the noise (see SteadyTrust); its place in
// the beacon still from 8 (see trustSlow).
constexpr double kSteadyFading = 2;
constexpr float kSteadyTrust = 1.45F;
// ... and read coherently, from a steady oscillator's mix, this much where
// its units were measured at kClearSteadySnr or more, down to kSteadyTrust
// at kFaintSteadySnr (see SteadyTrust), or only at kFaintFixedSnr where one
// oscillator mixed the tone down all through and the carrier's phase held
// over the transmission (its units' phaseHolds at least kPhaseHeld; a pass corrected
// in steps, where it drifts too little to be told from a steady tone, holds
// about 0.35, a steady tone at -13 dB 0.45 to 0.8): its likelihoods hold
// further down (at most 4 digits of 4,320 wrong at any point from -11 to
// -14 dB, on the bench's seeds and as many others). (The measured SNR is
// about 0.5 dB under the SNR of the bench's passes.) A digit's margin
// counts kClearDigitTrust times there: read from 2.86, no more digits were wrong
// than from 3.45 (at most 3 of 4,320 at any point, on the bench's seeds and
// as many others); a letter's counts less, as letters read from less than
// 1.38 were letters of noise beside beacons.
constexpr float kClearSteadyTrust = 2.9F;
constexpr float kClearDigitTrust = 3.5F;
constexpr double kClearSteadySnr = -10.5;
constexpr double kFaintSteadySnr = -13;
constexpr double kFaintFixedSnr = -15;
constexpr double kPhaseHeld = 0.45;
// The margin from which the other reading of a transmission (matched
// filter or power) puts a digit in doubt.
constexpr float kOtherReadingMargin = 1;
// ... and only a digit read barely surely, by less than this over the margin.
constexpr float kBarelySure = 2;
// A digit read by less than this, where the tone does not hold steady, is
// as good as lost in a fade (see PartOfAnotherDigit); but not where it
// fades slowly in a transmission measured at kSureUnreadSnr dB or more:
// there a digit beside it is read as surely as elsewhere (240 beacons a
// point and 162 of other seeds: pass +3 dB 2.68 to 2.54 % and 2.79 to
// 2.67 %, no more digits wrong; from -4 dB down too, 4 and 1 more wrong).
constexpr float kUnreadMargin = 1;
constexpr double kSureUnreadSnr = -3;
// Units either side of those another signal crowds that are read so too:
// the bins' crowded flag comes and goes where the two tones meet, and there
// a digit beside the crowded units was read as part of another (from the
// margin of kNullTrust, 3 of 432 digits wrong in two passes that cross a
// station, at +10 and +6 dB; 4 units either side, none).
constexpr std::size_t kCrowdedReach = 4;
// A crowded unit heard keyed may be the other station's: it is taken to be
// keyed half of the time. One heard quiet is quiet for both, but only so
// sure: two tones in the same bins cancel where their phases oppose.
// (Read as telling nothing at all, the digits of a crossing were lost
// where the other station was silent; 240 beacons of the hard condition
// at +10 dB: 3.7 to 3.4 % of the characters lost, 162 of other seeds 3.2
// to 2.9 %, within 0.4 either way from +8 to 0 dB, a digit fewer wrong.)
constexpr double kCrowdedKeyed = 0.5;
constexpr double kCrowdedQuiet = -3;
// Sure characters that make a word of text.
constexpr int kWordLetters = 3;
// Sure digits by which the other reading of a transmission must beat the
// surer one of the whole recording to be given instead.
constexpr int kClearlySurer = 8;
// How many times as clearly the second tone finder's tone must be there.
constexpr float kSecondClearer = 2;
// Bins either side of the first tone that the second tone finder does not see.
constexpr int kMaskBins = 4;
// Seconds the first finder must hold a signal before the mask moves to it
// from one held as long (see State::spectrum). Measured at 6, 10 and 20 s
// on both seed sets: 20 s lost the fewest characters in the hard condition
// from +10 to -2 dB in all, 10 s a few less at +3 dB on one set.
constexpr double kMaskHold = 20;
// A beacon needs this many digits read; fewer are just text.
constexpr int kMinBeaconDigits = 10;
// The first digit of UT4: a beacon heard no further than UT3 may be a later
// one's UT5 and UT6 (6 and 10 digits), faint before them, read as UT2 and
// UT3 (6 and 8): the price of entering a beacon part of the way makes that
// reading look sure. See UnanchoredStart.
constexpr int kFirstUt4Digit = kGroupFirstDigit[2];
// A beacon counts as heard beyond UT3 from this many digits read for sure
// from UT4 on: one digit after a UT3 is as likely the start of whatever
// follows a beacon's UT6 (UT4 to UT6 read as UT2 and UT3, and a 1 after
// them; such beacons after no anchor, at 95 points of five seed sets: 99
// digits right, 14 wrong; with two digits or more, 216 right, none wrong).
constexpr int kHeardBeyondUt3 = 2;
// Units from the end of a word to a UT2 that it stands before.
constexpr int kBeforeUt2 = 20;
// Frames either side over which the steadier oscillator takes the tone's mean.
constexpr int kSteadyReach = 200;
// A tone whose place frame by frame, weighed by its power there, scatters
// by at most this (standard deviation, Hz) holds steady: one oscillator at
// its mean mixes it down. (A steady tone at -13 dB scatters by 3 to 4 Hz,
// a pass corrected in steps of a second by 15 to 25 Hz.)
constexpr double kSteadyToneHz = 8;
// How far above a beacon's tone the tone of its transmitter's text may lie,
// and how many of the last beacons are kept for it (see anotherStations).
constexpr double kRisingHz = 300;
constexpr std::size_t kLastBeaconsKept = 8;

// How much more a margin counts in a steady stretch read coherently (see
// kSteadyTrust), by the SNR its units were measured at: where they stand
// clear of the noise, the grid and the levels they are read against are
// sure, and their likelihoods hold as they are (measured so: a digit is
// read from a margin of 2.86, a letter from 1.38); fainter, those are less
// sure, and the margin needed rises, by the dB, to 6.9 (kSteadyTrust) at
// `faintSnr`.
float SteadyTrust(double snrDb, float clearTrust, double faintSnr) {
    const double clear = double(kDigitMargin / clearTrust);
    const double faint = double(kDigitMargin / kSteadyTrust);
    const double t = std::clamp((kClearSteadySnr - snrDb) / (kClearSteadySnr - faintSnr), 0.0, 1.0);
    return static_cast<float>(double(kDigitMargin) / (clear + t * (faint - clear)));
}

// The tone's complex amplitude as an oscillator would have mixed it down
// that followed the tone's mean over `reach` frames either side, not the
// tone frame by frame: where the place of a weak tone wavers with the
// noise, the phase of the mix wanders with it. Where the tone holds
// steady (kSteadyToneHz), the oscillator stays at its mean, weighed by its
// power, all through: a mean over a second wanders by a hertz or more, and
// a weak tone's phase with it.
struct SteadierMixed {
    std::vector<std::complex<float>> amplitude;
    bool fixed = false; // one oscillator all through
};
SteadierMixed SteadierMix(const Segment& segment, int reach) {
    const std::size_t n = segment.tone.size();
    double weight = 0;
    double sum = 0;
    double squares = 0;
    for (std::size_t f = 0; f < n; ++f) {
        const double power = std::max(double(segment.level[f]) - 1, 0.0);
        weight += power;
        sum += power * segment.tone[f];
        squares += power * double(segment.tone[f]) * segment.tone[f];
    }
    const double steadyAt = weight > 0 ? sum / weight : 0;
    SteadierMixed out;
    out.fixed =
        weight > 0 && squares / weight - steadyAt * steadyAt <= kSteadyToneHz * kSteadyToneHz;
    std::vector<double> prefix{0.0}; // of the tone, for its means over `reach`
    if (!out.fixed)
        for (const float tone : segment.tone)
            prefix.push_back(prefix.back() + tone);
    out.amplitude.resize(n);
    double turn = 0; // turns the steadier oscillator lags the one used
    const auto r = static_cast<std::size_t>(reach);
    for (std::size_t f = 0; f < n; ++f) {
        const std::size_t lo = f > r ? f - r : 0;
        const std::size_t hi = std::min(n, f + r + 1);
        const double mean = out.fixed ? steadyAt : (prefix[hi] - prefix[lo]) / double(hi - lo);
        const double ahead = (segment.tone[f] - mean) * kHop / kWorkRate;
        const double mid = turn + 0.5 * ahead;
        out.amplitude[f] = std::complex<float>(std::complex<double>(segment.baseband[f]) *
                                               std::polar(1.0, 2 * std::numbers::pi * mid));
        turn = std::remainder(turn + ahead, 1.0);
    }
    return out;
}

// A unit's keyed energy over its noise energy, per unit of SNR in 2,500 Hz
// and frame of the unit: the tone's amplitude is summed over kHop samples a
// frame and scaled by the noise under the tone (see ToneTracker), so that
// r = 20 u P / v for a tone of power P, noise of variance v = N0 * 4,000 Hz,
// and u frames a unit: r = 12.5 u SNR.
constexpr double kEnergyPerSnrFrame = 20 * 2500.0 / (kWorkRate / 2);

// Where a word or a beacon of a reading begins, in units.
int FirstUnit(const ReadWord& word) {
    return word.characters.front().unit;
}
int FirstUnit(const ReadBeacon& beacon) {
    return beacon.digits[static_cast<std::size_t>(beacon.firstDigit)].unit;
}

// The digits of a beacon read for sure.
int SureDigits(const ReadBeacon& b) {
    int sure = 0;
    for (int j = b.firstDigit; j <= b.lastDigit; ++j)
        sure += b.digits[static_cast<std::size_t>(j)].margin >= kDigitMargin ? 1 : 0;
    return sure;
}

// The digits of a beacon's UT2 read for sure, '.' for the others.
std::array<char, 6> SureUt2(const ReadBeacon& beacon) {
    std::array<char, 6> sure{};
    for (std::size_t j = 0; j < 6; ++j)
        sure[j] = beacon.digits[j].margin >= kDigitMargin ? beacon.digits[j].character : '.';
    return sure;
}

// Where `beacon`'s UT2 began was heard: its first digit read for sure (and
// not worked out from the digits after it).
bool StartHeard(const ReadBeacon& beacon) {
    return beacon.firstDigit == 0 && beacon.digits[0].margin >= kDigitMargin;
}

// What the counts `known` tell of `beacon`'s UT2, begun `at` seconds in
// (see CountedDigits).
std::array<char, 6> FromCounts(const std::vector<Ut2Count>& known, const ReadBeacon& beacon,
                               double at) {
    return CountedDigits(known, SureUt2(beacon), at, StartHeard(beacon));
}

// What the counts `known` tell of the UT2 of a beacon (see
// ReadOptions::ut2), for `count` units, unit u at `time(u)` seconds and
// `unitSeconds` long. Only the counts that keep a clock tell
// (AgreeingCounts). Digit j of a UT2 begins 4 j (all E) to 22 j (all 0)
// units after it; where every count that allows shares digits 0 to j - 1,
// digit j is told: those of the counts that allow it.
template <class Time>
std::vector<std::uint16_t> TellUt2(const std::vector<Ut2Count>& known, std::size_t count,
                                   double unitSeconds, Time time) {
    const std::vector<Ut2Count> agreeing = AgreeingCounts(known);
    const std::optional<ClockSpan> span = SpanOf(agreeing);
    if (!span)
        return {};
    const double least = span->least;
    const double most = span->most;
    std::vector<std::uint16_t> out(6 * count, 0);
    for (std::size_t u = 0; u < count; ++u) {
        const double at = time(double(u));
        for (std::size_t j = 0; j < 6; ++j) {
            const std::int64_t lo =
                std::llround(at - 22.0 * double(j) * unitSeconds + least - kCountSlack);
            const std::int64_t hi =
                std::llround(at - 4.0 * double(j) * unitSeconds + most + kCountSlack);
            if (lo < 0 || hi > 0xFFFFFF)
                break;
            const int shift = 4 * (5 - static_cast<int>(j));
            if ((hi >> shift) - (lo >> shift) >= 15)
                break;
            for (std::int64_t c = lo >> shift; c <= hi >> shift; ++c)
                out[6 * u + j] |= DigitBit(CountDigit(c << shift, j));
            if ((lo >> shift) != (hi >> shift))
                break;
        }
    }
    return out;
}

// Units between the identifier (UT1) and UT2: a word gap, or less where the
// keyer runs them together.
constexpr int kShortestIdentGap = 3;
constexpr int kLongestIdentGap = 9;
// Times an identifier must have been read for sure before it stands for one
// read in part, and is read as a whole (see ReadOptions::identifier): once.
// Waiting for a second sure reading left the first beacons of a recording
// without it, and all of them in weak recordings (120 beacons a point, with
// one against two: steady -10 dB, CER 1.55 against 1.67 %; hard 0 dB, 71
// beacons found against 54).
constexpr int kIdentSeen = 1;

// The identifier once it has been read for sure before kIdentSeen beacons
// (and more often than any other word there), or empty.
std::string KnownIdentifier(const std::vector<std::pair<std::string, int>>& seen) {
    auto most = std::max_element(seen.begin(), seen.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == seen.end() || most->second < kIdentSeen ? std::string() : most->first;
}

bool IsText(const ReadWord& w) {
    return !w.characters.empty() && w.characters.front().digit < 0;
}

int EndOf(const ReadWord& w) {
    return w.characters.back().unit + w.characters.back().length;
}

// The last word of text in `reading` that ends `shortest` to `longest`
// units before unit `at`, or none.
const ReadWord* TextBefore(const Reading& reading, int at, int shortest, int longest) {
    const ReadWord* before = nullptr;
    for (const ReadWord& w : reading.words) {
        const int gap = IsText(w) ? at - EndOf(w) : -1;
        if (gap >= shortest && gap <= longest)
            before = &w;
    }
    return before;
}

// The word of text just before `b`'s UT2 (a word a pause before it is
// another transmission's), or none; none too for a beacon not read from
// its UT2.
const ReadWord* WordBeforeUt2(const Reading& reading, const ReadBeacon& b) {
    return b.firstDigit == 0 ? TextBefore(reading, FirstUnit(b), 0, kBeforeUt2) : nullptr;
}

// Whether `before`, the word of text just before a UT2, anchors it as UT1
// does: two letters or more read for sure, and no digit or sign read for
// sure (a single character, or a word with a digit in it, may be the
// first keying of the UT2 itself, or a later group's end).
bool Anchors(const ReadWord& before) {
    int letters = 0;
    for (const ReadCharacter& c : before.characters) {
        if (c.margin < kTextMargin)
            continue;
        if (c.character < 'A' || c.character > 'Z')
            return false;
        ++letters;
    }
    return letters >= 2;
}

// Whether a beacon read from UT2 and no further than UT3 (fewer than
// kHeardBeyondUt3 digits read for sure from UT4 on) stands where nothing
// anchors its UT2: not after a word of two letters or more read for sure
// (UT1, however it was read), but after a single character, or a word
// with a digit or a sign in it (a later group's end read as text), or
// after no word at all, but where the recording's start cut it
// (`cutAtStart`: its transmission was under way when the recording
// began). At 28 faint points of four seed sets (240 beacons a point
// each), such beacons after the identifier or at their transmission's
// start held 1,661 digits right and 2 wrong; those after a single
// character, a digit or a sign, 63 right and 38 wrong: left out, 36 fewer
// digits wrong at three points of new seeds (pass -11 dB 14 to 2 of
// 8,640), none more, no CER changed by 0.01. Nor is a transmission's
// start an anchor, but the recording's: where a faint beacon rises out of
// the noise in its UT5, the transmission opens there (at 33 faint points
// of three sets of new seeds, those at a transmission's start held 80
// digits right and 13 wrong, UT5 and UT6 read as UT2 and UT3; left out,
// pass -11 dB on one set 14 to 1 wrong of 8,640, no CER changed by more
// than 0.03).
bool UnanchoredStart(const Reading& reading, const ReadBeacon& b, bool cutAtStart) {
    if (b.firstDigit != 0)
        return false;
    int beyond = 0;
    for (int j = kFirstUt4Digit; j <= b.lastDigit; ++j)
        beyond += b.digits[static_cast<std::size_t>(j)].margin >= kDigitMargin ? 1 : 0;
    if (beyond >= kHeardBeyondUt3)
        return false;
    const ReadWord* before = WordBeforeUt2(reading, b);
    if (before == nullptr)
        return !cutAtStart || FirstUnit(b) > kCutReach;
    return !Anchors(*before);
}

// UT1 is the same word before every beacon, at the same place before its
// UT2: the keying of the kIdentReach units before the UT2s of the last
// kStackedMost beacons, their likelihoods added up unit by unit, tells it
// as all of them together do (at -12 dB one beacon's reading often takes
// VEDE for DE, WEDE or VE6). Read so once kStackedLeast beacons are in,
// from transmissions measured at kStackedSnr or less: stronger, each
// beacon's own reading is sure, and its units are read against the level
// of the few either side, against which the middle of a word gap may read
// as half a dit (before every UT2 alike: added up, VEDE read as VEDEE).
constexpr std::size_t kIdentReach = 48;
constexpr double kStackedSnr = -2;
constexpr std::size_t kStackedLeast = 3;
constexpr std::size_t kStackedMost = 12;

// The word read from the units before a UT2 (`units`) that ends a gap
// before it, where every character of it is read for sure; else empty.
std::string WordEndingBeforeUt2(std::span<const float> units) {
    const Reading r = ReadUnits(units, ReadOptions{});
    std::string word;
    for (const ReadWord& w : r.words) {
        if (!IsText(w))
            continue;
        const int gap = static_cast<int>(units.size()) - EndOf(w);
        if (gap < kShortestIdentGap || gap > kLongestIdentGap)
            continue;
        word.clear();
        for (const ReadCharacter& c : w.characters) {
            if (c.margin < kTextMargin)
                return {};
            word += c.character;
        }
    }
    return word;
}

// The units before each UT2 (kIdentReach each), added up and read as
// above.
std::string StackedIdentifier(const std::deque<std::vector<float>>& before) {
    if (before.size() < kStackedLeast)
        return {};
    std::vector<float> sum(kIdentReach, 0.0F);
    for (const std::vector<float>& units : before)
        for (std::size_t k = 0; k < kIdentReach; ++k)
            sum[k] += units[k];
    return WordEndingBeforeUt2(sum);
}

// Whether beacon `b` was read from its UT2 on, its first digit for sure
// (where `sureFirst`).
bool ReadFromUt2(const ReadBeacon& b, bool sureFirst = true) {
    return b.firstDigit == 0 && (!sureFirst || b.digits[0].margin >= kDigitMargin);
}

// Adds the units before the UT2 of each beacon of `reading` read from its
// UT2 on, its first digit read for sure, to `before`.
void AddBeforeUt2(const Reading& reading, std::span<const float> llr,
                  std::deque<std::vector<float>>& before) {
    for (const ReadBeacon& b : reading.beacons) {
        if (!ReadFromUt2(b))
            continue;
        const int first = b.digits[0].unit;
        std::vector<float> units(kIdentReach, 0.0F);
        for (std::size_t k = 0; k < kIdentReach; ++k)
            if (const int u = first - static_cast<int>(kIdentReach - k);
                u >= 0 && u < static_cast<int>(llr.size()))
                units[k] = llr[static_cast<std::size_t>(u)];
        before.push_back(std::move(units));
        if (before.size() > kStackedMost)
            before.pop_front();
    }
}

// The units before the UT2s of the last kStackedMost beacons read from
// their UT2 on (up to kWordReach each, within their transmission), each
// with the word read afresh from them (see WordEndingBeforeUt2), or none.
// (The identifier may be a long word: RS44 takes 43 units.)
constexpr std::ptrdiff_t kWordReach = 120;
struct IdentifierWindows {
    std::deque<std::vector<float>> units;
    std::deque<std::string> words;
    // Those of `reading`'s beacons (only those whose first digit was read
    // for sure, with `sureFirst`), read afresh with `readAfresh`.
    void add(const Reading& reading, std::span<const float> llr, bool readAfresh, bool sureFirst) {
        for (const ReadBeacon& b : reading.beacons) {
            if (!ReadFromUt2(b, sureFirst))
                continue;
            const auto first = std::clamp<std::ptrdiff_t>(b.digits[0].unit, 0, std::ssize(llr));
            const std::ptrdiff_t from = std::max<std::ptrdiff_t>(first - kWordReach, 0);
            units.emplace_back(llr.begin() + from, llr.begin() + first);
            words.push_back(readAfresh ? WordEndingBeforeUt2(units.back()) : std::string());
            if (units.size() > kStackedMost) {
                units.pop_front();
                words.pop_front();
            }
        }
    }
};

// The words read as UT1 (`seen`), and the one read from the units before
// the UT2s together (`stacked`, see StackedIdentifier), which stands for
// more than any of them.
std::vector<std::pair<std::string, int>> WithStacked(std::vector<std::pair<std::string, int>> seen,
                                                     const std::string& stacked) {
    if (stacked.empty())
        return seen;
    int most = kIdentSeen;
    for (const auto& [word, count] : seen)
        most = std::max(most, count + 1);
    std::erase_if(seen, [&](const auto& w) { return w.first == stacked; });
    seen.emplace_back(stacked, most);
    return seen;
}

// Of the words read for sure before beacons (`seen`) and those read
// afresh before the last ones (`fresh`), the one the keying before the
// last beacons (`before`: the units before each UT2, as IdentifierWindows
// keeps them) fits best, taken together: the identifier is the same word
// before each, so a unit that tells two words apart is heard once per
// beacon. (One beacon's reading may take a quiet unit between two letters
// for a dit: D E and 6 differ in one unit, and one character is likelier
// than two where that unit says little. And a word once known is read as
// a whole, about as likely as one character: read so, a UT1 misread once,
// its dit in a tumbling satellite's null, was read as that word before
// every beacon after it, however clearly they keyed it.) Where the words
// do not all fit before a beacon, that beacon tells none of them.
std::string LikeliestIdentifier(const std::deque<std::vector<float>>& before,
                                const std::vector<std::pair<std::string, int>>& seen,
                                const std::deque<std::string>& fresh) {
    const std::string known = KnownIdentifier(seen);
    if (known.empty())
        return known;
    std::vector<std::string> words;
    for (const auto& word : seen)
        words.push_back(word.first);
    for (const std::string& word : fresh)
        if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(word);
    std::vector<double> fits(words.size(), 0.0);
    for (const std::vector<float>& units : before) {
        std::vector<double> here;
        for (const std::string& word : words)
            if (auto v = WordBefore(units, word, static_cast<int>(units.size()), kShortestIdentGap,
                                    kLongestIdentGap))
                here.push_back(*v);
        if (here.size() == words.size())
            for (std::size_t i = 0; i < words.size(); ++i)
                fits[i] += here[i];
    }
    const auto best = std::max_element(fits.begin(), fits.end());
    if (best == fits.end() || *best <= 0)
        return known;
    return words[static_cast<std::size_t>(best - fits.begin())];
}

// A machine leaves the same gap between words every time: the gaps
// between the groups of beacons, the digits either side of each read for
// sure, are counted (by units, 3 to kLongestGroupGap), and once
// kFewestGaps are in and kOneGapShare of them are one, that one is the
// keyer's (see ReadOptions::groupGap). A keyer that runs words together
// now and then, or keys them 5 units apart one time and 7 the next, has
// none.
constexpr int kFewestGaps = 8;
constexpr double kOneGapShare = 0.8;
using GapCounts = std::array<int, kLongestGroupGap + 1>;

void CountGroupGaps(const Reading& reading, GapCounts& counts) {
    for (const ReadBeacon& b : reading.beacons) {
        for (std::size_t g = 1; g < kGroupFirstDigit.size(); ++g) {
            const int first = kGroupFirstDigit[g];
            if (first - 1 < b.firstDigit || first > b.lastDigit)
                continue;
            const ReadCharacter& before = b.digits[static_cast<std::size_t>(first - 1)];
            const ReadCharacter& after = b.digits[static_cast<std::size_t>(first)];
            if (before.margin < kDigitMargin || after.margin < kDigitMargin)
                continue;
            const int gap = after.unit - before.unit - before.length;
            if (gap >= 3 && gap <= kLongestGroupGap)
                ++counts[static_cast<std::size_t>(gap)];
        }
    }
}

// The keyer's gap, and the price of any other one: the odds of the gap
// against each other length, from the counts (one more of each, so that
// eight gaps alike make another one 54 times less likely, a hundred 600
// times).
struct Gap {
    int units = 0;
    double otherPrice = 0;
    bool operator==(const Gap&) const = default;
};
Gap GroupGap(const GapCounts& counts) {
    const auto most = std::max_element(counts.begin(), counts.end());
    const int total = std::accumulate(counts.begin(), counts.end(), 0);
    if (total < kFewestGaps || *most < kOneGapShare * total)
        return {};
    constexpr double kOtherLengths = kLongestGroupGap - 3;
    return {static_cast<int>(most - counts.begin()),
            std::log((*most + 1) * kOtherLengths / (total - *most + 1))};
}

// Counts in `seen` the words read for sure before the beacons of `reading`.
void CountIdentifiers(const Reading& reading, std::vector<std::pair<std::string, int>>& seen) {
    for (const ReadBeacon& b : reading.beacons) {
        const ReadWord* before =
            TextBefore(reading, FirstUnit(b), kShortestIdentGap, kLongestIdentGap);
        if (b.firstDigit != 0 || before == nullptr)
            continue;
        std::string text;
        for (const ReadCharacter& c : before->characters)
            text += c.margin >= kTextMargin ? c.character : '\0';
        if (text.find('\0') != std::string::npos)
            continue;
        auto it =
            std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == text; });
        if (it == seen.end())
            seen.emplace_back(text, 1);
        else
            ++it->second;
    }
}

// UT1, the word before each beacon's UT2, is the satellite's identifier:
// the same word all through a recording. Whatever it is, once it has been
// read for sure before kIdentSeen beacons (counted in `seen`), what is read
// where it would end a word gap or less before UT2 is that word, where the
// characters read for sure there are its, at their places (and one is).
// (The reading knows it too: see ReadOptions::identifier.)
void NameTheIdentifier(Reading& reading, const std::vector<std::pair<std::string, int>>& seen) {
    const std::string ident = KnownIdentifier(seen);
    if (ident.empty())
        return;
    // The identifier's characters, each from its unit within the word.
    std::vector<int> at;
    int length = 0;
    for (const char c : ident) {
        at.push_back(length);
        length += MorseUnits(MorseCode(c)) + 3;
    }
    length -= 3;
    for (const ReadBeacon& b : reading.beacons) {
        if (b.firstDigit != 0)
            continue;
        // Where the identifier would begin, for each gap before UT2: the one
        // most characters read for sure fit, and none does not.
        int bestFrom = 0;
        int bestFits = 0;
        for (int gap = kShortestIdentGap; gap <= kLongestIdentGap; ++gap) {
            const int from = FirstUnit(b) - gap - length;
            int fits = 0;
            bool clash = false;
            for (const ReadWord& w : reading.words) {
                if (!IsText(w) || EndOf(w) <= from || w.characters.front().unit >= from + length)
                    continue;
                for (const ReadCharacter& c : w.characters) {
                    const auto i = std::find(at.begin(), at.end(), c.unit - from);
                    const bool fit = i != at.end() &&
                                     ident[static_cast<std::size_t>(i - at.begin())] == c.character;
                    fits += fit && c.margin >= kTextMargin ? 1 : 0;
                    clash = clash || (c.margin >= kTextMargin && !fit) || c.unit < from ||
                            c.unit + c.length > from + length;
                }
            }
            if (!clash && fits > bestFits) {
                bestFits = fits;
                bestFrom = from;
            }
        }
        if (bestFits == 0 || bestFits == static_cast<int>(ident.size()))
            continue;
        ReadWord named;
        for (std::size_t i = 0; i < ident.size(); ++i) {
            ReadCharacter c;
            c.character = ident[i];
            c.unit = bestFrom + at[i];
            c.length = MorseUnits(MorseCode(ident[i]));
            c.margin = kTextMargin;
            named.characters.push_back(c);
        }
        auto inside = [&](const ReadWord& w) {
            return IsText(w) && EndOf(w) > bestFrom &&
                   w.characters.front().unit < bestFrom + length;
        };
        const auto first = std::find_if(reading.words.begin(), reading.words.end(), inside);
        const auto place =
            reading.words.erase(first, std::find_if_not(first, reading.words.end(), inside));
        reading.words.insert(place, std::move(named));
    }
}

// Whether the Morse of hex digit `c` is the first (`atStart`) or the last
// elements of another hex digit's: E, A, D and B begin others (B begins 6)
// and end others (D ends 8).
bool PartOfAnotherDigit(char c, bool atStart) {
    const std::string_view code = MorseCode(c);
    for (const char other : kHexDigits) {
        const std::string_view longer = MorseCode(other);
        if (longer.size() > code.size() &&
            (atStart ? longer.starts_with(code) : longer.ends_with(code)))
            return true;
    }
    return false;
}

// Every character of a reading: a beacon's digits are held twice, in the
// beacon and in the words.
template <class F> void EachCharacter(Reading& reading, F f) {
    for (ReadWord& word : reading.words)
        for (ReadCharacter& c : word.characters)
            f(c);
    for (ReadBeacon& b : reading.beacons)
        for (ReadCharacter& c : b.digits)
            f(c);
}

// Every digit of a reading, both copies.
template <class F> void EachDigit(Reading& reading, F f) {
    EachCharacter(reading, [&](ReadCharacter& c) {
        if (c.digit >= 0)
            f(c);
    });
}

// How well a reading reads in one part of its units (`in` tells a word's
// or a beacon's first unit in it): its beacons' sure digits first, then
// its other sure characters (noise read as text has many short, barely
// sure ones).
template <class In> std::pair<int, int> Sureness(const Reading& reading, In in) {
    int digits = 0;
    for (const ReadBeacon& b : reading.beacons)
        if (in(FirstUnit(b)))
            digits += SureDigits(b);
    int text = 0;
    for (const ReadWord& word : reading.words)
        if (!word.characters.empty() && in(FirstUnit(word)))
            for (const ReadCharacter& c : word.characters)
                text += c.digit < 0 && c.margin >= kTextMargin ? 1 : 0;
    return {digits, text};
}

// Appends the words and beacons of `from` that begin at a unit `in` tells.
template <class In> void Append(Reading& to, const Reading& from, In in) {
    for (const ReadWord& w : from.words)
        if (!w.characters.empty() && in(FirstUnit(w)))
            to.words.push_back(w);
    for (const ReadBeacon& b : from.beacons)
        if (in(FirstUnit(b)))
            to.beacons.push_back(b);
}

// Two readings of the same units: `a` becomes the surer one, and in each
// part where `b` has clearly more beacon digits read for sure (a group's
// worth: a few more are as often a weak reading's luck), `b` there; `b`
// becomes the words not taken (all that the doubt below needs of it).
template <class PartOf> void TakeSurer(Reading& a, Reading& b, std::size_t parts, PartOf partOf) {
    auto all = [](int) { return true; };
    if (Sureness(b, all) > Sureness(a, all))
        std::swap(a, b);
    Reading surer, other;
    for (std::size_t part = 0; part < parts; ++part) {
        auto in = [&](int unit) { return partOf(unit) == part; };
        const bool bWins = Sureness(b, in).first > Sureness(a, in).first + kClearlySurer;
        const Reading& win = bWins ? b : a;
        const Reading& lose = bWins ? a : b;
        Append(surer, win, in);
        for (const ReadWord& w : lose.words)
            if (!w.characters.empty() && in(FirstUnit(w)))
                other.words.push_back(w);
    }
    a = std::move(surer);
    b = std::move(other);
}

} // namespace

// One tone followed from the spectra to transmissions.
struct Chain {
    ToneTracker tracker;
    Segmenter segmenter;
    UnitEstimate unitEstimate;
    double unit = 0; // frames, from the clearest transmission so far
    double unitEvidence = 0;
    int beacons = 0; // found so far
    std::vector<EnvelopeFrame> frames;
    std::vector<Segment> segments;
    std::vector<HeardTransmission> heard;
};

namespace {

// The stretch of `units`' grid (see KeyedUnits::Stretch) that holds unit
// `unit`.
std::size_t PartOf(const KeyedUnits& units, int unit) {
    std::size_t part = 0;
    while (part + 1 < units.stretches.size() &&
           units.stretches[part + 1].firstUnit <= static_cast<std::size_t>(std::max(unit, 0)))
        ++part;
    return part;
}

// How much the stretch that holds unit `unit` fades (KeyedUnits::Stretch::
// fading; 0 where not known).
double FadingAt(const KeyedUnits& units, int unit) {
    return units.stretches.empty() ? 0 : units.stretches[PartOf(units, unit)].fading;
}

// Whether the stretch that holds unit `unit` fades with a tumbling
// satellite's spin (KeyedUnits::Stretch::spun).
bool SpunAt(const KeyedUnits& units, int unit) {
    return !units.stretches.empty() && units.stretches[PartOf(units, unit)].spun;
}

// A transmission's units, on one grid, read two ways.
struct Measured {
    KeyedUnits units;        // by a filter matched to the unit
    KeyedUnits plain;        // by their power
    bool steadyTone = false; // `units` from a steady oscillator's mix
    bool fixedTone = false;  // ... from one oscillator all through
    double snrDb = -99;      // measured on `units`
};

// The units of `segment` on the grid of the unit that fits it best (and
// what `chain` learns of the unit from it); none where no unit is known.
// `beaconUnit`: the unit beacons were heard on so far (0: none), which a
// stretch may be keyed on where this chain's unit is another keyer's.
std::optional<Measured> Measure(Chain& chain, const Segment& segment, double beaconUnit) {
    // The unit: from the mark lengths of all transmissions so far, or the
    // one fitted to the clearest transmission yet, whichever fits this one.
    double alone = 0;
    const double estimate =
        chain.unitEstimate.add(segment.level, beaconUnit > 0 ? nullptr : &alone);
    KeyedUnits units;
    for (double guess : {estimate, chain.unit}) {
        if (guess <= 0)
            continue;
        // Before any beacon is heard, a second keyer's unit, where the
        // transmissions so far hold one, or where this one is mostly keyed
        // on another unit than those before (the chain's estimate settles
        // on the first keyer it follows, maybe another station).
        double otherUnit = beaconUnit > 0 ? beaconUnit : chain.unitEstimate.other(guess);
        if (otherUnit <= 0 && alone > 0 && OtherKeyers(alone, guess))
            otherUnit = alone;
        KeyedUnits tried =
            MeasureUnits(segment.level, guess, Baseband{segment.baseband, segment.tone}, otherUnit);
        if (units.llr.empty() || tried.clarity() > units.clarity())
            units = std::move(tried);
    }
    if (units.llr.empty())
        return std::nullopt;
    // The tone tracker places a weak tone frame by frame only to a few
    // hertz, and the phase of its mix wanders with that: a steady tone
    // mixed down by a steady oscillator sums up more surely. The mix that
    // keys more clearly is read.
    bool steadyTone = false;
    bool fixedTone = false;
    if (segment.tone.size() == segment.baseband.size()) {
        const SteadierMixed steadier = SteadierMix(segment, kSteadyReach);
        if (KeyedUnits other = MeasureOnGrid(
                segment.level, units, Baseband{steadier.amplitude, {}, steadier.fixed}, true);
            other.clarity() > units.clarity()) {
            units = std::move(other);
            steadyTone = true;
            fixedTone = steadier.fixed;
        }
    }
    // Where another signal shares the tone's bins, what is heard is both
    // keyings at once, there and in the kCrowdedReach units either side,
    // where the two meet or part: a unit heard keyed may be the other's.
    auto readCrowded = [&](KeyedUnits& u) {
        const std::size_t count = u.llr.size();
        std::vector<bool> crowded(count);
        for (std::size_t k = 0; k < count; ++k) {
            const double frame = std::round(u.frameOf(double(k) + 0.5));
            crowded[k] = frame >= 0 && frame < double(segment.crowded.size()) &&
                         segment.crowded[static_cast<std::size_t>(frame)];
        }
        // Units from the last crowded one, going forwards, then backwards.
        std::vector<bool> shared(count);
        std::size_t since = kCrowdedReach + 1;
        for (std::size_t k = 0; k < count; ++k) {
            since = crowded[k] ? 0 : since + 1;
            shared[k] = since <= kCrowdedReach;
        }
        since = kCrowdedReach + 1;
        for (std::size_t k = count; k-- > 0;) {
            since = crowded[k] ? 0 : since + 1;
            shared[k] = shared[k] || since <= kCrowdedReach;
        }
        // p(heard | keyed) over p(heard | quiet), where quiet is heard as
        // keyed too when the other station is.
        for (std::size_t k = 0; k < count; ++k)
            if (shared[k]) {
                const double own = u.llr[k];
                const double both = -std::log(kCrowdedKeyed + (1 - kCrowdedKeyed) * std::exp(-own));
                u.llr[k] = static_cast<float>(std::max(both, kCrowdedQuiet));
            }
    };
    readCrowded(units);
    const double evidence =
        (units.markLevel / std::max(units.noiseLevel, 1e-30) - 1) * double(units.llr.size());
    if (evidence > chain.unitEvidence) {
        chain.unitEvidence = evidence;
        chain.unit = units.unit;
    }
    // The SNR from the matched filter's units, whichever reading wins.
    const double level = units.noiseLevel > 0 ? units.markLevel / units.noiseLevel - 1 : 0;
    const double snrDb =
        level > 0 ? 10 * std::log10(level / (kEnergyPerSnrFrame * units.unit)) : -99;
    // And by the power, on the same grid.
    KeyedUnits plain = MeasureOnGrid(segment.level, units);
    readCrowded(plain);
    return Measured{std::move(units), std::move(plain), steadyTone, fixedTone, snrDb};
}

// How much more a margin counts in a stretch that fades slowly, where its
// likelihoods hold (`trust`; see kSlowTrust), by its fading and the level
// of its marks over the noise.
float SlowTrust(double fading, double markLevel, float trust) {
    auto between = [](double x, double from, double to) {
        return std::clamp((x - from) / (to - from), 0.0, 1.0);
    };
    const double fades = (fading - 1) / std::max(markLevel - 1, 1e-9);
    const double t = between(fading, kTrustedScatter, kUntrustedScatter) *
                     between(fades, kTrustedFades, kUntrustedFades);
    return static_cast<float>(double(trust) + t * (1.0 - double(trust)));
}

// Where the signal holds steady or fades slowly, the units' likelihoods
// hold as they are (measured so: the fading does not move the level
// they are read against far), and a margin counts for more: `steady`
// times where it holds steady, a digit's `steadyDigits` times. The
// matched filter's reading of a tone that a steady oscillator mixes down
// is the surest, by its SNR; the power reading is not read against the
// tone's phase.
// Where it holds steady, a digit's place in the beacon (its margin over
// readings with the groups placed otherwise) counts `placeTrust` times: as
// much more where a steady oscillator mixes the tone down, not at all
// elsewhere, where a fade may take a digit's worth of keying and leave in
// doubt how many digits it took. But with `holdPlaces`, it counts as much
// as its keying (`steadyDigits`) where every digit before it in its
// beacon, from UT2 on, is sure by its keying: a rival that moves it by a
// digit must read that clear keying as something else, or a fade after it
// as holding a digit more or less. (Counted once, a whole group of clear
// digits was unknown before a fade in it. 240 beacons a point and 162 of
// other seeds: pass +3 dB 2.36 to 2.30 % and 2.38 to 2.37 %, +2 dB 3.11 to
// 2.97 % and 2.87 to 2.75 %, -6 dB 28.95 to 27.95 % and 29.59 to 28.20 %;
// steady -11 dB 2.13 to 2.04 % and 2.44 to 2.24 %, -12 dB 5.16 to 5.05 %
// and 5.27 to 5.12 %; no more digits wrong. Counted so for every digit of
// a pass, these fell to 2.26 % at +3 dB, but a digit after a fade near the
// end of the beacon was read a place off: 8 more wrong of 34,560 on 160
// passes of other seeds at +3 and +1 dB, and 8 more on the bench's from
// -4 dB down.)
// Where it fades quickly, with nulls, a digit's margin counts kNullTrust
// times. So it does where the fading is a tumbling satellite's spin, its
// nulls hidden in the noise unit by unit (its keyed units scatter no more
// than a slow fade's, the fold of the spin found them): its units are read
// with the nulls, and a digit's margin counts kNullTrust times, not as a
// slow fade's (1 to 1.67 times, by how far its fading stands out), and its
// place in the beacon (its margin over readings with the groups placed
// otherwise) counts as it is, every digit's, held or not: a null may take
// a digit's worth of keying, and the digits after it read as well a place
// off, or the first dits of a UT2, which then reads as sure from a digit
// later, what was heard before it read as a word (A70AA2 as AM E0EEA2).
// (Hard condition, 240 beacons a point on the bench's seeds, 162 held out
// and three sets of new seeds: at -4 dB 71 digits wrong of 40,392 became
// 16, at most 8 of 8,640 on any set, was 38; CER at 0 dB 0.7 to 1.3
// points lower, at -2 dB 0.1 to 1.5 lower, at -4 dB 4.6 to 7.6 higher;
// hard +3 dB the same, steady and pass within 0.1.)
void TrustSlow(Reading& r, const KeyedUnits& units, float steady, float steadyDigits,
               float placeTrust, bool holdPlaces) {
    // Where the spin was found but the units scatter no more than a slow
    // fade's (a spin is looked for only where they scatter more than a
    // steady tone's, past kSteadyFading).
    auto hiddenNulls = [&](const ReadCharacter& c, double fading) {
        return c.digit >= 0 && fading <= kSlowFading && SpunAt(units, c.unit);
    };
    // The margin a character's keying gives it, where the stretch fades so.
    auto keyed = [&](const ReadCharacter& c, double fading) {
        if (fading > 0 && fading <= kSteadyFading)
            return std::max(c.margin, c.sameTextMargin) * (c.digit >= 0 ? steadyDigits : steady);
        if (hiddenNulls(c, fading))
            return std::max(c.margin, c.sameTextMargin) * kNullTrust;
        if (fading > 0 && fading <= kSlowFading)
            return std::max(c.margin, c.sameTextMargin) *
                   SlowTrust(fading, units.markLevel, c.digit >= 0 ? kSlowDigitTrust : kSlowTrust);
        if (fading > kSlowFading && c.digit >= 0)
            return c.margin * kNullTrust;
        return c.margin;
    };
    // The digits of a beacon heard from UT2 on up to the first one its
    // keying leaves in doubt: their place is held by the sure ones before.
    std::vector<int> held; // their units
    if (holdPlaces) {
        for (const ReadBeacon& b : r.beacons) {
            if (b.firstDigit != 0)
                continue;
            for (int j = 0; j <= b.lastDigit; ++j) {
                const ReadCharacter& d = b.digits[static_cast<std::size_t>(j)];
                held.push_back(d.unit);
                if (keyed(d, FadingAt(units, d.unit)) < kDigitMargin)
                    break;
            }
        }
        std::sort(held.begin(), held.end());
    }
    EachCharacter(r, [&](ReadCharacter& c) {
        const double fading = FadingAt(units, c.unit);
        c.margin = keyed(c, fading);
        // The keying's margin takes in the rivals with the groups placed
        // otherwise (the place margin is never under it): a held digit's
        // place counts as its keying does, another's only `placeTrust` times.
        if (fading > 0 && fading <= kSteadyFading && c.digit >= 0 &&
            !std::binary_search(held.begin(), held.end(), c.unit))
            c.margin = std::min(c.margin, c.placeMargin * placeTrust);
        if (hiddenNulls(c, fading))
            c.margin = std::min(c.margin, c.placeMargin);
    });
}

// Each reading errs where the other holds: the matched filter where the
// tone jumps within a mark, the power where the signal is weak. A digit of
// `reading` that `other` reads as something else, from the same unit on
// and better than by a hair, is not sure; one it reads the same, in the
// same place of the beacon, and is sure of, is sure (where the tone jumps
// within a mark, the power reading holds what the matched filter loses).
// But where the signal fades quickly (past kSlowFading), the power reading
// does not doubt: it reads each unit against the level of the marks either
// side, and a mark at the bottom of a null as surely quiet, where the
// matched filter reads it with the null.
void DoubtWhereTheOtherDiffers(Reading& reading, const Reading& other, const KeyedUnits& units) {
    std::vector<const ReadCharacter*> elsewhere;
    for (const ReadWord& word : other.words)
        for (const ReadCharacter& c : word.characters)
            if (c.margin >= kOtherReadingMargin)
                elsewhere.push_back(&c);
    auto byPlace = [](const ReadCharacter* x, const ReadCharacter* y) {
        return std::pair(x->unit, x->character) < std::pair(y->unit, y->character);
    };
    std::sort(elsewhere.begin(), elsewhere.end(), byPlace);
    EachDigit(reading, [&](ReadCharacter& d) {
        if (d.digit < 0)
            return;
        auto it = std::lower_bound(elsewhere.begin(), elsewhere.end(), d.unit,
                                   [](const ReadCharacter* c, int unit) { return c->unit < unit; });
        if (it == elsewhere.end() || (*it)->unit != d.unit)
            return;
        if (FadingAt(units, d.unit) <= kSlowFading && d.margin < kDigitMargin + kBarelySure &&
            (*it)->character != d.character) {
            d.margin = std::min(d.margin, 0.0F);
            return;
        }
        if (d.margin >= kDigitMargin || d.margin <= 0)
            return;
        for (; it != elsewhere.end() && (*it)->unit == d.unit; ++it)
            if ((*it)->digit == d.digit && (*it)->character == d.character &&
                (*it)->margin >= kDigitMargin)
                d.margin = (*it)->margin;
    });
}

// Where the keying was lost within a beacon (a fade, the recording's
// start or end, the beacon left early, or digits the keying does not
// tell at all, but in a steady tone read coherently or where a clear
// enough transmission fades slowly: see kUnreadMargin), the digit beside
// it may be only the part of one heard: the first dit of an F (..-.)
// reads as a sure E.
// A digit that begins another one before such a loss, or ends one after
// it, is not sure. So is the first digit of UT2 that ends another, where a
// word just before it does not anchor it (see Anchors): that word may be
// the keying of the digit's beginning, a fade between them (E for the 8
// of 8EF994 after an M; 240 beacons a point on five seed sets, 9 digits
// fewer wrong of 296, none more at any point, CER up by 0.15 at most, 0.5
// at steady -14 dB).
void DoubtPartOfAnother(Reading& reading, bool steadyTone, bool atStart, const KeyedUnits& units,
                        double snrDb) {
    std::vector<std::pair<int, int>> partial; // unit and digit index
    for (const ReadBeacon& b : reading.beacons) {
        const ReadWord* before = WordBeforeUt2(reading, b);
        const bool unanchored = before != nullptr && !Anchors(*before);
        auto lost = [&](int j) {
            const ReadCharacter& d = b.digits[static_cast<std::size_t>(j)];
            if (d.character == kLostDigit)
                return true;
            const double fading = FadingAt(units, d.unit);
            const bool slow = fading > 0 && fading <= kSlowFading && snrDb >= kSureUnreadSnr;
            return !steadyTone && !slow && d.margin < kUnreadMargin;
        };
        for (int j = b.firstDigit; j <= b.lastDigit; ++j) {
            const ReadCharacter& d = b.digits[static_cast<std::size_t>(j)];
            if (lost(j))
                continue;
            const bool lostAfter = j == b.lastDigit ? j < kBeaconDigits - 1 : lost(j + 1);
            const bool lostBefore = j == b.firstDigit
                                        ? j > 0 || (atStart && d.unit <= kCutReach) || unanchored
                                        : lost(j - 1);
            if ((lostAfter && PartOfAnotherDigit(d.character, true)) ||
                (lostBefore && PartOfAnotherDigit(d.character, false)))
                partial.emplace_back(d.unit, d.digit);
        }
    }
    EachDigit(reading, [&](ReadCharacter& d) {
        if (std::find(partial.begin(), partial.end(), std::pair(d.unit, d.digit)) != partial.end())
            d.margin = std::min(d.margin, 0.0F);
    });
}

// The powers of the tracked bins from `power` on (kTrackedPowers of them)
// that lie within [low, high] are copied to the front of `near`, in their
// order, which holds kCompactLanes more; returns how many powers lie below
// `low`, and how many within.
constexpr std::size_t kTrackedPowers = ToneTracker::kHighBin - ToneTracker::kLowBin + 1;
constexpr std::size_t kCompactLanes = 8;
struct PowersAround {
    std::size_t below = 0;
    std::size_t near = 0;
};

PowersAround PowersNearOneByOne(const float* power, float low, float high, float* near) {
    PowersAround out;
    for (std::size_t i = 0; i < kTrackedPowers; ++i) {
        const float v = power[i];
        near[out.near] = v;
        out.below += static_cast<std::size_t>(v < low);
        out.near += static_cast<std::size_t>(low <= v) & static_cast<std::size_t>(v <= high);
    }
    return out;
}

#if defined(ORBISK_AVX2_FORMS)
// The same, eight powers at a time: the lanes within are packed to the
// front of a vector (see kPackLanes), which is stored where the next one
// goes (the powers past the last tracked bin are loaded, but left out).
__attribute__((target("avx2,popcnt"))) PowersAround
PowersNearEightByEight(const float* power, float low, float high, float* near) {
    static_assert(ToneTracker::kLowBin +
                      (kTrackedPowers + kCompactLanes - 1) / kCompactLanes * kCompactLanes <=
                  kBins);
    const __m256 lo = _mm256_set1_ps(low);
    const __m256 hi = _mm256_set1_ps(high);
    PowersAround out;
    for (std::size_t i = 0; i < kTrackedPowers; i += kCompactLanes) {
        const unsigned valid =
            i + kCompactLanes <= kTrackedPowers ? 0xFFU : (1U << (kTrackedPowers - i)) - 1;
        const __m256 v = _mm256_loadu_ps(power + i);
        const auto under =
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(v, lo, _CMP_LT_OQ))) & valid;
        const auto within =
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_and_ps(
                _mm256_cmp_ps(lo, v, _CMP_LE_OQ), _mm256_cmp_ps(v, hi, _CMP_LE_OQ)))) &
            valid;
        const __m256i pack = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackLanes[within].data())));
        _mm256_storeu_ps(near + out.near, _mm256_permutevar8x32_ps(v, pack));
        out.below += static_cast<std::size_t>(std::popcount(under));
        out.near += static_cast<std::size_t>(std::popcount(within));
    }
    return out;
}
#endif

PowersAround PowersNear(const float* power, float low, float high, float* near) {
#if defined(ORBISK_AVX2_FORMS)
    if (HasAvx2())
        return PowersNearEightByEight(power, low, high, near);
#endif
    return PowersNearOneByOne(power, low, high, near);
}

} // namespace

struct Listener::State {
    explicit State(const ListenerOptions& o)
        : options(o), decimator(std::clamp(o.sampleRate, 1000.0, 1e6)) {
        // The second tone finder follows whatever stands out once the first
        // one's tone is taken away, most of the time the likeliest path
        // through noise: it opens a transmission only where a tone is twice
        // as clearly there.
        chains[1].segmenter = Segmenter(kSecondClearer);
        if (o.threads > 1)
            worker = std::thread([this] { decodeJobs(); });
    }
    ~State() {
        if (!worker.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        worker.join();
    }

    ListenerOptions options;
    Decimator decimator;
    Sonogram sonogram;
    // The strongest keyed tone, and the strongest one away from it: another
    // station may be stronger than the beacon.
    std::array<Chain, 2> chains;
    std::vector<float> work;
    std::vector<float> masked;
    float lastMedian = 0; // of the tracked bins of the last spectrum
    // Transmissions heard but not yet given (see take), with their tone
    // finder, and whether a beacon of theirs was given from the other one.
    struct Pending {
        std::size_t chain = 0;
        HeardTransmission transmission;
        bool givenFromTheOther = false;
    };
    std::vector<Pending> pending;
    // The spans of the transmissions with beacons given, by tone finder.
    struct Given {
        std::size_t chain = 0;
        double from = 0;
        double to = 0;
    };
    std::vector<Given> givenBeacons;
    // Where the second finder's mask is (a bin), how many frames the first
    // finder's tone has been near it, and how many it has been away.
    int maskBin = -1;
    int heldFrames = 0;
    int awayFrames = 0;

    void spectrum(std::span<const float> power, std::span<const float> centre);
    // The UT2 counts of the beacons heard, which check each new one.
    Ut2Clock clock;
    // The last beacons heard: where UT2 began (seconds into the
    // recording), the tone there, and the unit they were keyed on (frames).
    struct BeaconHeard {
        double offset = 0;
        double toneHz = 0;
        double unit = 0;
    };
    std::deque<BeaconHeard> lastBeacons;
    // The unit the last beacon was heard on (0 before any).
    double beaconUnit() const { return lastBeacons.empty() ? 0 : lastBeacons.back().unit; }
    // The words read for sure as UT1, and how often (see NameTheIdentifier).
    std::vector<std::pair<std::string, int>> identifiers;
    // The gaps between the groups of the beacons read (see GroupGap).
    GapCounts groupGaps{};
    // The units before the last beacons' UT2s, and the word they read as
    // together (see StackedIdentifier).
    std::deque<std::vector<float>> beforeUt2;
    // The units before the last beacons' UT2s (their first digits read for
    // sure), and the words read afresh from them where the transmission
    // was measured over kStackedSnr (see LikeliestIdentifier).
    IdentifierWindows identWindows;
    std::string stackedIdentifier;
    bool finished = false;
    void run(std::size_t chain, bool last);
    void decode(Chain& chain, const Segment& segment);
    // What is ready to be given (see take), where each tone finder will
    // give no transmission from now on that begins before `settled`.
    std::vector<HeardTransmission> give(const std::array<double, 2>& settled, bool all);
    std::array<double, 2> settledNow() const;

    // With ListenerOptions::threads > 1, the segments are decoded and what
    // is ready given on a thread of its own (`worker`), job by job, in the
    // order the caller's thread handed them over: the same work in the same
    // order as on one thread, so the same transmissions.
    struct Job {
        std::vector<std::pair<std::size_t, Segment>> segments; // by tone finder
        bool give = false; // then what is ready, as a take() now would
        std::array<double, 2> settled{};
        bool all = false;
    };
    Job next; // being filled on the caller's thread
    std::thread worker;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    std::size_t queuedSegments = 0;
    bool segmentsSinceGive = false; // handed over since the last job that gives
    bool working = false;
    // After the last job: nothing heard waits to be given. With no segment
    // handed over since, a job that gives would give nothing (and change
    // nothing that matters): it is left out, so that the threads do not wake
    // each other for every block.
    bool nothingHeld = true;
    bool stop = false;
    std::vector<HeardTransmission> given;
    std::exception_ptr failure;
    void submit();
    void decodeJobs();

    // When the centre of frame `frame` was in the recording.
    double frameTime(double frame) const {
        return (frame * kHop + kFftSize / 2.0) / kWorkRate - decimator.delay();
    }
};

Listener::Listener(const ListenerOptions& options) : state_(std::make_unique<State>(options)) {}

Listener::~Listener() = default;

void Listener::push(std::span<const float> samples) {
    State& s = *state_;
    s.work.clear();
    s.decimator.process(samples, s.work);
    s.sonogram.process(s.work, [&](std::span<const float> power, std::span<const float> centre) {
        s.spectrum(power, centre);
    });
    for (std::size_t c = 0; c < s.chains.size(); ++c)
        s.run(c, false);
    if (!s.next.segments.empty())
        s.submit();
}

void Listener::finish() {
    State& s = *state_;
    for (std::size_t c = 0; c < s.chains.size(); ++c) {
        s.chains[c].tracker.finish(s.chains[c].frames);
        s.run(c, true);
    }
    if (!s.next.segments.empty())
        s.submit();
    s.finished = true;
}

std::vector<HeardTransmission> Listener::take() {
    State& s = *state_;
    if (!s.worker.joinable())
        return s.give(s.settledNow(), s.finished);
    if (!s.finished && !s.segmentsSinceGive) {
        std::lock_guard lock(s.mutex);
        if (s.failure)
            std::rethrow_exception(s.failure);
        if (s.jobs.empty() && !s.working && s.nothingHeld)
            return std::exchange(s.given, {});
    }
    s.next.give = true;
    s.next.settled = s.settledNow();
    s.next.all = s.finished;
    s.submit();
    std::unique_lock lock(s.mutex);
    // Once the recording ended, everything is given now.
    if (s.finished)
        s.changed.wait(lock, [&] { return s.failure || (s.jobs.empty() && !s.working); });
    if (s.failure)
        std::rethrow_exception(s.failure);
    return std::exchange(s.given, {});
}

void Listener::State::submit() {
    // A few segments wait at most: where the decoding is slower, the
    // caller's thread waits for it, and memory stays bounded.
    constexpr std::size_t kMostQueued = 2;
    Job job = std::exchange(next, Job{});
    segmentsSinceGive = !job.give && (segmentsSinceGive || !job.segments.empty());
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] {
        return failure || queuedSegments == 0 ||
               queuedSegments + job.segments.size() <= kMostQueued;
    });
    if (failure)
        return; // take() rethrows it
    queuedSegments += job.segments.size();
    jobs.push_back(std::move(job));
    changed.notify_all();
}

void Listener::State::decodeJobs() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return stop || !jobs.empty(); });
        if (stop)
            return;
        Job job = std::move(jobs.front());
        jobs.pop_front();
        working = true;
        lock.unlock();
        std::vector<HeardTransmission> out;
        std::exception_ptr failed;
        try {
            for (const auto& [c, segment] : job.segments)
                decode(chains[c], segment);
            if (job.give)
                out = give(job.settled, job.all);
        } catch (...) {
            failed = std::current_exception();
        }
        const bool held =
            !pending.empty() || std::any_of(chains.begin(), chains.end(),
                                            [](const Chain& c) { return !c.heard.empty(); });
        lock.lock();
        working = false;
        nothingHeld = !held;
        queuedSegments -= job.segments.size();
        if (failed && !failure)
            failure = failed;
        for (HeardTransmission& t : out)
            given.push_back(std::move(t));
        changed.notify_all();
    }
}

std::array<double, 2> Listener::State::settledNow() const {
    std::array<double, 2> settled{};
    for (std::size_t c = 0; c < chains.size(); ++c)
        settled[c] = finished ? std::numeric_limits<double>::infinity()
                              : frameTime(double(chains[c].segmenter.settledUntil()));
    return settled;
}

std::vector<HeardTransmission> Listener::State::give(const std::array<double, 2>& settled,
                                                     bool all) {
    State& s = *this;
    for (std::size_t c = 0; c < s.chains.size(); ++c) {
        for (HeardTransmission& t : s.chains[c].heard)
            s.pending.push_back({c, std::move(t), false});
        s.chains[c].heard.clear();
    }
    // A beacon both tone finders followed (one lost it for a while) is
    // given once: where it was copied best.
    for (State::Pending& entry : s.pending) {
        HeardTransmission& t = entry.transmission;
        for (const State::Pending& other : s.pending) {
            const HeardTransmission& u = other.transmission;
            if (&t == &u)
                continue;
            // Kept where it was read more surely, or by the first tone finder.
            const bool firstBetter = other.chain < entry.chain;
            const std::size_t erased = std::erase_if(t.beacons, [&](const HeardBeacon& b) {
                return std::any_of(u.beacons.begin(), u.beacons.end(), [&](const HeardBeacon& o) {
                    return std::abs(o.offset - b.offset) < 2 &&
                           (o.confidence > b.confidence ||
                            (o.confidence == b.confidence && firstBetter));
                });
            });
            entry.givenFromTheOther =
                entry.givenFromTheOther || (erased > 0 && other.chain != entry.chain);
        }
    }
    // A transmission is given once the other tone finder can give nothing
    // more that overlaps it (its transmissions to come begin after this
    // one's end), and after all that begins before it: in time order,
    // whichever finder heard it.
    std::stable_sort(s.pending.begin(), s.pending.end(),
                     [](const State::Pending& a, const State::Pending& b) {
                         return a.transmission.offset < b.transmission.offset;
                     });
    std::size_t ready = 0;
    while (ready < s.pending.size() &&
           s.pending[ready].transmission.end <= settled[1 - s.pending[ready].chain])
        ++ready;
    // Text without a beacon comes from the tone that gave more beacons
    // (the first on a tie): the other one is some other station. Not where
    // the other tone held beacons meanwhile: that is the beacon's
    // transmitter, this text another station's or the same keying read
    // worse; nor where its beacons were given from the other tone. (Where
    // one tone's transmission was cut in two by a fade, its text stays
    // whichever part's copy of the beacon was given.)
    const std::size_t shown = s.chains[1].beacons > s.chains[0].beacons ? 1 : 0;
    auto beaconsMeanwhile = [&](const State::Pending& p) {
        const HeardTransmission& t = p.transmission;
        auto overlaps = [&](double from, double to) { return from < t.end && t.offset < to; };
        for (const State::Pending& q : s.pending)
            if (q.chain != p.chain && !q.transmission.beacons.empty() &&
                overlaps(q.transmission.offset, q.transmission.end))
                return true;
        return std::any_of(s.givenBeacons.begin(), s.givenBeacons.end(), [&](const auto& g) {
            return g.chain != p.chain && overlaps(g.from, g.to);
        });
    };
    std::vector<HeardTransmission> out;
    for (std::size_t i = 0; i < ready; ++i) {
        State::Pending& p = s.pending[i];
        if (p.transmission.beacons.empty() &&
            (p.chain != shown || p.givenFromTheOther || beaconsMeanwhile(p)))
            continue;
        if (!p.transmission.beacons.empty())
            s.givenBeacons.push_back({p.chain, p.transmission.offset, p.transmission.end});
        out.push_back(std::move(p.transmission));
    }
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(ready));
    // Only those that may still overlap what is to come are kept.
    double oldest = std::min(settled[0], settled[1]);
    for (const State::Pending& p : s.pending)
        oldest = std::min(oldest, p.transmission.offset);
    std::erase_if(s.givenBeacons, [&](const auto& g) { return g.to < oldest; });
    return s.clock.release(std::move(out), all);
}

void Listener::State::spectrum(std::span<const float> power, std::span<const float> centre) {
    Chain& first = chains[0];
    first.tracker.push(power, centre, first.frames);
    // The second tone finder sees the spectrum without the first one's
    // tone (as it stands now) and its neighbours: the noise there instead.
    masked.assign(power.begin(), power.end());
    const int bin = first.tracker.leadingBin();
    constexpr std::size_t kTracked = ToneTracker::kHighBin - ToneTracker::kLowBin + 1;
    constexpr std::size_t kMiddle = kTracked / 2;
    // (Room for a whole vector past the last.)
    std::array<float, kTracked + kCompactLanes> tracked;
    std::array<float, kTracked> spare;
    // The median moves little from frame to frame: mostly, it is among the
    // few powers near the last one, and only those are searched.
    const float low = 0.7F * lastMedian;
    const float high = lastMedian / 0.7F;
    const auto [below, near] =
        PowersNear(power.data() + ToneTracker::kLowBin, low, high, tracked.data());
    float median = 0;
    if (below <= kMiddle && kMiddle < below + near) {
        median = SelectRank<float>(std::span(tracked).first(near), spare, kMiddle - below);
    } else {
        std::copy_n(power.begin() + ToneTracker::kLowBin, kTracked, tracked.begin());
        median = SelectRank<float>(std::span(tracked).first(kTracked), spare, kMiddle);
    }
    lastMedian = median;
    // The mask follows the first finder's tone as it drifts. Where that
    // jumps to another signal after holding one for kMaskHold, the mask
    // stays on the one held until the first finder has been away from it as
    // long: two stations alike may take turns in the first finder's path, a
    // few seconds each, and the second finder, on the other one, must not
    // lose it to the mask each time.
    constexpr int kHoldFrames = static_cast<int>(kMaskHold * kFrameRate);
    if (maskBin < 0 || std::abs(bin - maskBin) <= kMaskBins) {
        maskBin = bin;
        awayFrames = 0;
        heldFrames = std::min(heldFrames + 1, kHoldFrames);
    } else if (heldFrames < kHoldFrames || ++awayFrames >= kHoldFrames) {
        maskBin = bin;
        awayFrames = 0;
        heldFrames = 0;
    }
    for (int k = std::max(0, maskBin - kMaskBins); k <= std::min(kBins - 1, maskBin + kMaskBins);
         ++k)
        masked[static_cast<std::size_t>(k)] = median;
    chains[1].tracker.push(masked, centre, chains[1].frames);
}

void Listener::State::run(std::size_t c, bool last) {
    Chain& chain = chains[c];
    chain.segmenter.push(chain.frames, chain.segments);
    chain.frames.clear();
    if (last)
        chain.segmenter.finish(chain.segments);
    for (Segment& segment : chain.segments) {
        if (worker.joinable())
            next.segments.emplace_back(c, std::move(segment));
        else
            decode(chain, segment);
    }
    chain.segments.clear();
}

void Listener::State::decode(Chain& chain, const Segment& segment) {
    const std::optional<Measured> measured = Measure(chain, segment, beaconUnit());
    if (!measured)
        return;
    const KeyedUnits& units = measured->units;
    const KeyedUnits& plain = measured->plain;
    const bool steadyTone = measured->steadyTone;
    const double snrDb = measured->snrDb;
    const double faintSnr =
        measured->fixedTone && units.phaseHolds >= kPhaseHeld ? kFaintFixedSnr : kFaintSteadySnr;
    auto partOf = [&](int unit) { return PartOf(units, unit); };
    // The matched filter needs the tone's phase to hold over a unit; where
    // it does not (a tone that jumps, as a ground station's Doppler
    // correction in steps makes it), the units' plain power reads better.
    // Both are read, and each transmission is given from the surer one.
    //
    // A transmission ends at a long pause, where the keying clock starts
    // afresh (a stretch of its grid): each stretch is given on its own, but
    // where a beacon goes on across its start (see givenWith).
    const std::size_t parts = std::max<std::size_t>(units.stretches.size(), 1);
    auto unitTime = [&](double u) {
        return frameTime(double(segment.firstFrame) + units.frameOf(u));
    };
    const double unitSeconds = units.unit / kFrameRate;
    // A beacon is keyed without a pause: where one is read for sure on
    // across the start of a stretch (a long fade taken for a pause), the
    // stretch is taken and given with the one before it, as one
    // transmission.
    std::vector<std::size_t> givenWith(parts);
    for (std::size_t part = 0; part < parts; ++part)
        givenWith[part] = part;
    auto joinAcross = [&](const Reading& r) {
        for (const ReadBeacon& b : r.beacons) {
            std::vector<std::size_t> sureParts;
            for (int j = b.firstDigit; j <= b.lastDigit; ++j)
                if (const ReadCharacter& d = b.digits[static_cast<std::size_t>(j)];
                    d.margin >= kDigitMargin)
                    sureParts.push_back(partOf(d.unit));
            if (sureParts.empty())
                continue;
            for (std::size_t part = sureParts.front() + 1; part <= sureParts.back(); ++part)
                givenWith[part] = givenWith[sureParts.front()];
        }
    };
    auto shownIn = [&](int unit) { return givenWith[partOf(unit)]; };
    // Both readings of units `from` to `to`, taken together; the counts
    // `told` tell the UT2 of its beacons (see ReadOptions::ut2).
    const std::size_t unitCount = units.llr.size();
    std::string identifier = KnownIdentifier(WithStacked(identifiers, stackedIdentifier));
    Gap groupGap = GroupGap(groupGaps);
    auto readBoth = [&](const std::vector<std::uint16_t>& told, std::size_t from, std::size_t to) {
        const ReadOptions readOptions{segment.atStart && from == 0,
                                      segment.atEnd && to == unitCount,
                                      told.empty()
                                          ? std::span<const std::uint16_t>()
                                          : std::span(told).subspan(6 * from, 6 * (to - from)),
                                      identifier,
                                      groupGap.units,
                                      groupGap.otherPrice};
        auto read = [&](const KeyedUnits& u) {
            Reading r = ReadUnits(std::span(u.llr).subspan(from, to - from), readOptions);
            EachCharacter(r, [&](ReadCharacter& c) { c.unit += static_cast<int>(from); });
            return r;
        };
        Reading reading = read(units);
        TrustSlow(reading, units,
                  steadyTone ? SteadyTrust(snrDb, kClearSteadyTrust, faintSnr) : kSteadyTrust,
                  steadyTone ? SteadyTrust(snrDb, kClearDigitTrust, faintSnr) : kSteadyTrust,
                  steadyTone ? kSlowTrust : 1.0F, true);
        if (plain.llr.size() == unitCount) {
            Reading other = read(plain);
            TrustSlow(other, units, kSteadyTrust, kSteadyTrust, 1.0F, false);
            // Both readings are on one grid: they are taken transmission by
            // transmission.
            joinAcross(reading);
            joinAcross(other);
            TakeSurer(reading, other, parts, shownIn);
            DoubtWhereTheOtherDiffers(reading, other, units);
        }
        return reading;
    };
    // The UT2s counted: those before, and those of `r` read in full.
    auto countsOf = [&](const Reading& r) {
        std::vector<Ut2Count> counts = clock.counts();
        for (const ReadBeacon& b : r.beacons) {
            if (b.firstDigit != 0 || b.lastDigit < 5)
                continue;
            const std::array<char, 6> ut2 = SureUt2(b);
            if (const std::optional<std::int64_t> count =
                    CountOf(std::string_view(ut2.data(), ut2.size())))
                counts.emplace_back(unitTime(b.digits[0].unit), *count);
        }
        return counts;
    };
    // UT2 counts seconds: the counts heard tell the UT2 of the other beacons,
    // and so where each beacon begins. Those heard before tell this
    // transmission's at once. Where it holds UT2s read in full that tell
    // more than those, the stretches of its beacons whose beginning is in
    // doubt (their UT2 and UT3 not all read for sure) are read again.
    const std::vector<std::uint16_t> toldBefore =
        TellUt2(clock.counts(), unitCount, unitSeconds, unitTime);
    Reading reading = readBoth(toldBefore, 0, unitCount);
    // UT1, and the keyer's gap between words, learnt from this
    // transmission's own beacons: it is read again knowing them.
    {
        std::deque<std::vector<float>> before = beforeUt2;
        if (snrDb <= kStackedSnr)
            AddBeforeUt2(reading, units.llr, before);
        std::vector<std::pair<std::string, int>> seen = identifiers;
        CountIdentifiers(reading, seen);
        seen = WithStacked(std::move(seen), StackedIdentifier(before));
        // Stronger than kStackedSnr, the words are weighed before the last
        // beacons of the recording, and those read afresh there compete;
        // fainter, before this transmission's own beacons alone, and only
        // the words read for sure: a faint word read afresh, or the keying
        // of beacons heard before, took the reading of a faint pass
        // elsewhere (hard -4 dB 0.1 to 0.5 points more lost).
        IdentifierWindows last;
        if (snrDb > kStackedSnr) {
            last = identWindows;
            last.add(reading, units.llr, true, true);
        } else {
            last.add(reading, units.llr, false, false);
        }
        // And the keyer's gap between words.
        GapCounts gaps = groupGaps;
        CountGroupGaps(reading, gaps);
        std::string learnt = LikeliestIdentifier(last.units, seen, last.words);
        const Gap learntGap = GroupGap(gaps);
        if (learnt != identifier || learntGap != groupGap) {
            identifier = std::move(learnt);
            groupGap = learntGap;
            reading = readBoth(toldBefore, 0, unitCount);
        }
    }
    const std::vector<Ut2Count> firstCounts = countsOf(reading);
    // Per stretch: 1 where a beacon was read whose beginning is sure, 2
    // where one's is in doubt (and 0 where none was read).
    std::vector<int> doubt(parts, 0);
    for (const ReadBeacon& b : reading.beacons) {
        bool inDoubt = b.firstDigit > 0;
        for (int j = b.firstDigit; j <= std::min(b.lastDigit, kGroupFirstDigit[2] - 1); ++j)
            inDoubt = inDoubt || b.digits[static_cast<std::size_t>(j)].margin < kDigitMargin;
        int& d = doubt[shownIn(FirstUnit(b))];
        d = std::max(d, inDoubt ? 2 : 1);
    }
    // (A stretch given with the one before it is read again with it.)
    for (std::size_t part = 0; part < parts; ++part)
        doubt[part] = doubt[givenWith[part]];
    // The stretches to read again: from the first not read surely to the last.
    auto firstUnitOf = [&](std::size_t part) {
        return part < units.stretches.size() ? units.stretches[part].firstUnit : unitCount;
    };
    std::size_t doubtFrom = unitCount;
    std::size_t doubtTo = 0;
    for (std::size_t part = 0; part < parts; ++part)
        if (doubt[part] != 1) {
            doubtFrom = std::min(doubtFrom, part == 0 ? 0 : firstUnitOf(part));
            doubtTo = std::max(doubtTo, firstUnitOf(part + 1));
        }
    std::vector<std::uint16_t> told;
    if (doubtFrom < doubtTo && firstCounts.size() > clock.counts().size())
        told = TellUt2(firstCounts, unitCount, unitSeconds, unitTime);
    if (!told.empty()) {
        Reading again = readBoth(told, doubtFrom, doubtTo);
        auto outside = [&](int unit) {
            return unit < static_cast<int>(doubtFrom) || unit >= static_cast<int>(doubtTo);
        };
        Append(again, reading, outside);
        auto byUnit = [](const auto& x, const auto& y) { return FirstUnit(x) < FirstUnit(y); };
        std::stable_sort(again.words.begin(), again.words.end(), byUnit);
        std::stable_sort(again.beacons.begin(), again.beacons.end(), byUnit);
        reading = std::move(again);
    }

    DoubtPartOfAnother(reading, steadyTone, segment.atStart, units, snrDb);
    // Where UT2 began: counted back from the first digit read, over the
    // digits before it as long as those `known` (UT2's, from the counts; 0
    // where not known) and the others on average; or, where the counts tell
    // every digit before the first read for sure, from that one (a digit
    // read unsure may be misplaced, as UT2 read in the noise before it).
    auto ut2Start = [&](const ReadBeacon& b, const std::array<char, 6>& known = {}) {
        int anchor = b.firstDigit;
        while (anchor < b.lastDigit &&
               b.digits[static_cast<std::size_t>(anchor)].margin < kDigitMargin)
            ++anchor;
        // Only over digits the counts tell (else, the first digit read).
        for (int j = b.firstDigit; j < anchor; ++j)
            if (j >= 6 || known[static_cast<std::size_t>(j)] == '\0')
                anchor = b.firstDigit;
        double back = 0;
        for (int j = 0; j < anchor; ++j) {
            const char c = j < 6 ? known[static_cast<std::size_t>(j)] : '\0';
            back += c != '\0' ? MorseUnits(MorseCode(c)) + 3 : MeanDigitUnits();
        }
        for (std::size_t g = 1; g < 5; ++g)
            if (anchor >= kGroupFirstDigit[g])
                back += 4;
        return unitTime(b.digits[static_cast<std::size_t>(anchor)].unit - back);
    };
    // UT2 counts seconds: in a beacon read surely enough to be one, the
    // digits of UT2 not read for sure that every count fitting the UT2s
    // read in full (before, and in this transmission) and the digits read
    // shares are known all the same.
    const std::vector<Ut2Count> heardCounts = countsOf(reading);
    // What the counts tell of each beacon's UT2: of the digits not read for
    // sure where UT2 was read, of those before the first digit read where
    // it was not (UT2 lost in a fade: the beacon read from later on).
    // (And where each beacon's UT2 began, before the digits filled in make
    // them look read for sure.)
    std::vector<std::array<char, 6>> counted(reading.beacons.size());
    std::vector<double> starts(reading.beacons.size());
    std::vector<bool> startHeard(reading.beacons.size(), false); // see StartHeard
    std::vector<std::pair<int, char>> fills; // unit of a UT2 digit, and its digit
    for (std::size_t i = 0; i < reading.beacons.size(); ++i) {
        const ReadBeacon& b = reading.beacons[i];
        startHeard[i] = StartHeard(b);
        starts[i] = ut2Start(b);
        if (SureDigits(b) < kMinBeaconDigits)
            continue;
        counted[i] = FromCounts(heardCounts, b, starts[i]);
        starts[i] = ut2Start(b, counted[i]);
        for (std::size_t j = 0; j < 6 && b.firstDigit == 0; ++j)
            if (counted[i][j] != 0 && b.digits[j].margin < kDigitMargin)
                fills.emplace_back(b.digits[j].unit, counted[i][j]);
    }
    EachDigit(reading, [&](ReadCharacter& d) {
        for (const auto& [unit, digit] : fills)
            if (d.digit >= 0 && d.digit < 6 && d.unit == unit) {
                d.character = digit;
                d.margin = std::max(d.margin, kDigitMargin);
            }
    });

    CountIdentifiers(reading, identifiers);
    CountGroupGaps(reading, groupGaps);
    identWindows.add(reading, units.llr, snrDb > kStackedSnr, true);
    if (snrDb <= kStackedSnr) {
        AddBeforeUt2(reading, units.llr, beforeUt2);
        stackedIdentifier = StackedIdentifier(beforeUt2);
    }
    NameTheIdentifier(reading, WithStacked(identifiers, stackedIdentifier));
    std::vector<HeardTransmission> heard(parts);
    std::vector<bool> worded(parts, false);
    // Noise, speech and clicks read as scattered short letters (E, I, T,
    // A); keyed text has words. Without a beacon, a transmission is shown
    // only when some word has kWordLetters characters read for sure, one of
    // them of three elements or more.
    // A word of text with no character read for sure is most likely noise
    // between words, and is left out (a beacon's groups are always shown,
    // but of one with too few digits read to be given: noise that the counts
    // of UT2 make read as its first digits).
    std::vector<int> fewDigits; // the units of those beacons' digits
    for (std::size_t i = 0; i < reading.beacons.size(); ++i) {
        const ReadBeacon& b = reading.beacons[i];
        int known = SureDigits(b);
        for (int j = 0; j < std::min(b.firstDigit, 6); ++j)
            known += counted[i][static_cast<std::size_t>(j)] != 0 ? 1 : 0;
        if (known < kMinBeaconDigits)
            for (int j = b.firstDigit; j <= b.lastDigit; ++j)
                fewDigits.push_back(b.digits[static_cast<std::size_t>(j)].unit);
    }
    std::sort(fewDigits.begin(), fewDigits.end());
    for (const ReadWord& word : reading.words) {
        if (word.characters.empty())
            continue;
        std::string text;
        int sureInWord = 0;
        int longInWord = 0;
        bool inBeacon = false;
        for (const ReadCharacter& c : word.characters) {
            const bool sure = c.margin >= (c.digit >= 0 ? kDigitMargin : kTextMargin);
            sureInWord += sure ? 1 : 0;
            longInWord += sure && MorseCode(c.character).size() >= 3 ? 1 : 0;
            inBeacon = inBeacon || (c.digit >= 0 && !std::binary_search(fewDigits.begin(),
                                                                        fewDigits.end(), c.unit));
            text += sure ? c.character : '?';
        }
        if (sureInWord == 0 && !inBeacon)
            continue;
        const std::size_t part = shownIn(word.characters.front().unit);
        HeardTransmission& t = heard[part];
        if (t.text.empty())
            t.offset = unitTime(word.characters.front().unit);
        else
            t.text += ' ';
        t.text += text;
        const ReadCharacter& last = word.characters.back();
        t.end = std::max(t.end, unitTime(last.unit + last.length));
        worded[part] = worded[part] || (sureInWord >= kWordLetters && longInWord > 0);
    }

    for (std::size_t index = 0; index < reading.beacons.size(); ++index) {
        const ReadBeacon& b = reading.beacons[index];
        HeardBeacon found;
        int known = 0;
        const bool cutAtEnd = segment.atEnd && b.lastDigit < kBeaconDigits - 1 && [&] {
            const ReadCharacter& lastRead = b.digits[static_cast<std::size_t>(b.lastDigit)];
            return double(lastRead.unit + lastRead.length) + 8 >= double(units.llr.size());
        }();
        int j = 0;
        found.groupCount = 0;
        for (std::size_t g = 0; g < 5; ++g) {
            std::string group;
            for (int i = 0; i < kGroupDigits[g]; ++i, ++j) {
                // Cut by the end: the group it was cut in keeps its length,
                // the groups after it are left out.
                if (cutAtEnd && j > b.lastDigit && i == 0)
                    break;
                const auto at = static_cast<std::size_t>(j);
                const ReadCharacter& d = b.digits[at];
                const bool read = j >= b.firstDigit && j <= b.lastDigit && d.margin >= kDigitMargin;
                const char fromCount =
                    j < b.firstDigit && at < counted[index].size() ? counted[index][at] : '\0';
                const char digit = read ? d.character : (fromCount != 0 ? fromCount : '.');
                group += digit;
                known += digit != '.' ? 1 : 0;
            }
            if (!group.empty()) {
                found.groups[g] = group;
                found.groupCount = static_cast<int>(g) + 1;
            }
        }
        if (known < kMinBeaconDigits)
            continue;
        if (UnanchoredStart(reading, b, segment.atStart))
            continue;
        const ReadCharacter& first = b.digits[static_cast<std::size_t>(b.firstDigit)];
        found.offset = starts[index];
        const auto frame = static_cast<std::size_t>(
            std::clamp(units.frameOf(first.unit), 0.0, double(segment.tone.size() - 1)));
        found.toneHz = segment.tone[frame];
        // (The stretch it was read on may be keyed on a unit of its own: see
        // MeasureUnits.)
        const double keyedOn =
            units.stretches.empty() ? units.unit : units.stretches[PartOf(units, first.unit)].unit;
        found.wpm = 1.2 * kFrameRate / keyedOn;
        found.snrDb = snrDb;
        found.confidence = double(known) / kBeaconDigits;
        if (clock.admit(found, startHeard[index])) {
            heard[shownIn(first.unit)].beacons.push_back(found);
            lastBeacons.push_back({found.offset, found.toneHz, keyedOn});
            if (lastBeacons.size() > kLastBeaconsKept)
                lastBeacons.pop_front();
        }
    }
    // Text without a beacon is another station's where it is keyed at
    // another speed than the beacons', or where its tone lies well above
    // the tone of a beacon before it: a satellite's tone only falls through
    // a pass (or, where a ground station corrects its Doppler, stays within
    // a few hundred hertz).
    auto anotherStations = [&](std::size_t part) {
        if (lastBeacons.empty() || part >= units.stretches.size())
            return false;
        if (OtherKeyers(units.stretches[part].unit, beaconUnit()))
            return true;
        const std::size_t from = units.stretches[part].from;
        const std::size_t to = part + 1 < units.stretches.size() ? units.stretches[part + 1].from
                                                                 : segment.tone.size();
        if (to <= from || to > segment.tone.size())
            return false;
        std::vector<float> tones(segment.tone.begin() + static_cast<std::ptrdiff_t>(from),
                                 segment.tone.begin() + static_cast<std::ptrdiff_t>(to));
        const auto mid = tones.begin() + static_cast<std::ptrdiff_t>(tones.size() / 2);
        std::nth_element(tones.begin(), mid, tones.end());
        const double when = frameTime(double(segment.firstFrame) + double(from));
        double before = 0;
        for (const BeaconHeard& b : lastBeacons)
            if (b.offset < when)
                before = b.toneHz;
        return before > 0 && double(*mid) > before + kRisingHz;
    };
    for (std::size_t part = 0; part < parts; ++part) {
        HeardTransmission& t = heard[part];
        if (t.text.empty() || (t.beacons.empty() && !worded[part]))
            continue;
        if (t.beacons.empty() && anotherStations(part))
            continue;
        chain.beacons += static_cast<int>(t.beacons.size());
        chain.heard.push_back(std::move(t));
    }
}

} // namespace orbisk::audio
