// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit_decoder.h"

#include "morse.h"
#include "vector_clones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string>

namespace orbisk::audio {

namespace {

constexpr double kNever = -1e18;

// Prices of the grammar, in natural log-likelihood.
constexpr double kEnterWhole = 2; // a beacon that begins with UT2
constexpr double kEnterPart = 14; // one that begins further on
constexpr double kLeaveEarly = 8; // one that ends before the last digit of UT6
constexpr int kLeaveQuiet = 10;   // units of quiet after a beacon left early
// Groups run together (3 units apart, as between characters) happen, but
// seldom: without a price, the 10 digits of UT6 would read as well as the
// 8 of UT3 and the start of UT4.
constexpr double kRunTogether = 6;
// A UT2 digit other than the counts of the other beacons tell: they are
// seldom wrong, but a digit read surely all the same is not read otherwise.
constexpr double kNotCounted = 8;
// A digit of a beacon not heard at all (its units as quiet as a gap): a
// fade within the beacon. Dearer than most digits read, cheaper than
// leaving the beacon and entering it again after the fade.
constexpr double kLoseDigit = 12;
// The identifier read as a whole before a beacon's UT2: a beacon is
// most likely sent with it, but not always heard with it.
constexpr double kIdentifierPrice = 2;

// How far apart (in units) a rival character is looked for.
constexpr int kDigitReach = 20;
constexpr int kFreeReach = 2;
// How far apart (in units) a reading of the same stretch as another digit
// or as text is looked for.
constexpr int kShiftReach = 2;

struct Pattern {
    char character = 0;
    int index = 0; // among all patterns
    int length = 0;
    std::vector<std::pair<int, int>> marks; // {first unit, units}
    // A word read as one (the identifier; `character` is then 0): its
    // characters, and the unit each begins at within it.
    std::string word;
    std::vector<int> wordUnits;
};

Pattern PatternOf(char c, std::string_view code) {
    Pattern p;
    p.character = c;
    int at = 0;
    for (char e : code) {
        const int len = e == '-' ? 3 : 1;
        p.marks.emplace_back(at, len);
        at += len + 1;
    }
    p.length = at - 1;
    return p;
}

// The characters of `text` as one word: 3 units between characters.
Pattern WordPattern(std::string_view text, int index) {
    Pattern p;
    p.index = index;
    int at = 0;
    for (char c : text) {
        const Pattern one = PatternOf(c, MorseCode(c));
        p.word += c;
        p.wordUnits.push_back(at);
        for (const auto& [first, units] : one.marks)
            p.marks.emplace_back(at + first, units);
        at += one.length + 3;
    }
    p.length = at - 3;
    return p;
}

struct Patterns {
    std::vector<Pattern> all;
    std::vector<Pattern> hex;
    // A digit lost in a fade: any of a digit's lengths, its units quiet.
    std::vector<Pattern> lost;
    Patterns() {
        for (int length = 9; length <= 19; length += 2) {
            Pattern p;
            p.character = kLostDigit;
            p.index = -1;
            p.length = length;
            lost.push_back(p);
        }
        for (const MorseSymbol& s : MorseAlphabet())
            all.push_back(PatternOf(s.character, s.code));
        for (char c : kHexDigits)
            hex.push_back(PatternOf(c, MorseCode(c)));
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i].index = static_cast<int>(i);
        for (Pattern& h : hex)
            for (const Pattern& a : all)
                if (a.character == h.character)
                    h.index = a.index;
    }
};

const Patterns& ThePatterns() {
    static const Patterns patterns;
    return patterns;
}

// States of the grammar at a unit boundary.
enum : int {
    kGap = 0,                          // between words, 4 or more units quiet so far
    kFreeStart = 1,                    // a character of free text begins here
    kFreeEnd = 2,                      // one ended here
    kDigitStart = 3,                   // + j: digit j of a beacon begins here
    kDigitEnd = 3 + kBeaconDigits,     // + j: digit j ended here
    kIdentEnd = 3 + 2 * kBeaconDigits, // the identifier ended here: UT2 follows
    kStates = kIdentEnd + 1,           //
    kEnd = kStates                     // after the last unit
};

struct Layout {
    std::array<int, kBeaconDigits> group{};
    std::array<int, 5> first{};
    std::array<int, 5> last{};
    Layout() {
        int j = 0;
        for (int g = 0; g < 5; ++g) {
            first[static_cast<std::size_t>(g)] = j;
            for (int i = 0; i < kGroupDigits[static_cast<std::size_t>(g)]; ++i)
                group[static_cast<std::size_t>(j++)] = g;
            last[static_cast<std::size_t>(g)] = j - 1;
        }
    }
};

const Layout kLayout;

// UT2's digits, whose priors the counts may tell.
constexpr std::size_t kToldDigits = 6;

// A move out of the digit states: for every digit j of a beacon, from
// "digit j begins" to "digit j ended" at unit `to`, with its score: first[j]
// for the first kFirstDigits (UT2's, whose priors the counts may tell, and
// two more at `rest`), `rest` for the others. (Eight and 28: the 36 go
// through whole vectors.)
constexpr std::size_t kFirstDigits = 8;
static_assert(kFirstDigits >= kToldDigits && (kBeaconDigits - kFirstDigits) % 4 == 0);
struct DigitMove {
    const Pattern* pattern = nullptr; // the character read
    int to = 0;
    std::array<double, kFirstDigits> first{};
    double rest = 0;
    double score(std::size_t j) const { return j < kFirstDigits ? first[j] : rest; }
};
// Hex digits and lost digits of each length.
constexpr std::size_t kDigitMoves = 16 + 6;

// The score of reading a character of `length` units with `marks` from
// each of the first `fits` units on, into `out`: the quiet of its units
// (from their prefix sums `quiet`), less twice that of each mark, in
// order; all units side by side, eight at a time (a loop of a fixed
// length, which the compiler puts in vector lanes), then one by one.
ORBISK_VECTOR_CLONES
void PatternScores(const double* __restrict quiet, int length,
                   const std::pair<int, int>* __restrict marks, std::size_t markCount,
                   std::size_t fits, double* __restrict out) {
    constexpr std::size_t kLanes = 8;
    const double* end = quiet + length;
    std::size_t u = 0;
    for (; u + kLanes <= fits; u += kLanes)
        for (std::size_t i = u; i < u + kLanes; ++i)
            out[i] = end[i] - quiet[i];
    for (; u < fits; ++u)
        out[u] = end[u] - quiet[u];
    for (std::size_t m = 0; m < markCount; ++m) {
        const double* from = quiet + marks[m].first;
        const double* to = from + marks[m].second;
        for (u = 0; u + kLanes <= fits; u += kLanes)
            for (std::size_t i = u; i < u + kLanes; ++i)
                out[i] -= 2 * (to[i] - from[i]);
        for (; u < fits; ++u)
            out[u] -= 2 * (to[u] - from[u]);
    }
}

class Search {
public:
    Search(std::span<const float> llr, const ReadOptions& options)
        : units_(static_cast<int>(llr.size())), options_(options), quiet_(llr.size() + 1, 0.0),
          freePrior_(-std::log(double(ThePatterns().all.size()))), hexPrior_(-std::log(16.0)) {
        const std::string_view ident = options.identifier;
        std::vector<const Pattern*> scored;
        for (const Pattern& p : patterns_.all)
            scored.push_back(&p);
        if (!ident.empty() &&
            std::all_of(ident.begin(), ident.end(), [](char c) { return !MorseCode(c).empty(); })) {
            ident_ = WordPattern(ident, static_cast<int>(patterns_.all.size()));
            scored.push_back(&*ident_);
        }
        for (std::size_t i = 0; i < llr.size(); ++i)
            quiet_[i + 1] = quiet_[i] - 0.5 * llr[i];
        // Every character's score at every unit, once (36 digit states
        // would ask for each again); kept unit by unit, so that the
        // characters read from one unit are side by side. Worked out
        // character by character, for all units at once (see
        // PatternScores), and put in place.
        patternCount_ = scored.size();
        scores_.assign(patternCount_ * (llr.size() + 1), 0.0);
        std::vector<double> fromEach(llr.size());
        for (const Pattern* pattern : scored) {
            const Pattern& p = *pattern;
            if (p.length > units_)
                continue;
            const auto fits = static_cast<std::size_t>(units_ - p.length + 1);
            PatternScores(quiet_.data(), p.length, p.marks.data(), p.marks.size(), fits,
                          fromEach.data());
            double* to = scores_.data() + static_cast<std::size_t>(p.index);
            for (std::size_t u = 0; u < fits; ++u)
                to[u * patternCount_] = fromEach[u];
        }
    }

    int units() const { return units_; }

    double quiet(int a, int b) const {
        return quiet_[static_cast<std::size_t>(b)] - quiet_[static_cast<std::size_t>(a)];
    }

    // The score of reading `p` from unit `at` on (it must fit).
    double score(const Pattern& p, int at) const {
        return scores_[static_cast<std::size_t>(at) * patternCount_ +
                       static_cast<std::size_t>(p.index)];
    }

    double freePrior() const { return freePrior_; }
    const std::optional<Pattern>& identifier() const { return ident_; }
    // The digits that digit `j` of a beacon begun at unit `at` may be, as
    // the counts tell it (0: any).
    std::uint16_t told(int j, int at) const {
        const std::size_t i = 6 * static_cast<std::size_t>(at) + static_cast<std::size_t>(j);
        return j < 6 && i < options_.ut2.size() ? options_.ut2[i] : 0;
    }
    // The prior of reading `c` where `toldDigits` are told: any of the 16,
    // but where the counts tell a UT2 digit, any of those they allow.
    double digitPrior(std::uint16_t toldDigits, char c) const {
        if (toldDigits == 0)
            return hexPrior_;
        return (toldDigits & DigitBit(c)) != 0 ? toldPrior_[std::popcount(toldDigits)]
                                               : -kNotCounted;
    }

    // A beacon begun part of the way is dear, but where the recording
    // began within it: there, all that came before the first mark is gone.
    double enter(int digit, int p) const {
        if (digit == 0 || (options_.cutAtStart && p <= kCutReach))
            return -kEnterWhole;
        return -kEnterPart;
    }

    // Calls next(state, position, score, pattern) for every move out of
    // `state` at `p`; pattern is the character read by the move, or null.
    template <class Next> void moves(int state, int p, Next&& next) const {
        const int n = units_;
        if (state == kGap) {
            if (p == n)
                next(kEnd, n, 0.0, nullptr);
            else
                next(kGap, p + 1, quiet(p, p + 1), nullptr);
            next(kFreeStart, p, 0.0, nullptr);
            for (int j = 0; j < kBeaconDigits; ++j)
                next(kDigitStart + j, p, enter(j, p), nullptr);
            if (ident_ && p + ident_->length <= n)
                next(kIdentEnd, p + ident_->length, score(*ident_, p) - kIdentifierPrice, &*ident_);
        } else if (state == kIdentEnd) {
            for (int gap = 3; gap <= kLongestGroupGap && p + gap <= n; ++gap)
                next(kDigitStart, p + gap, quiet(p, p + gap) - kEnterWhole, nullptr);
        } else if (state == kFreeStart) {
            for (const Pattern& c : patterns_.all)
                if (p + c.length <= n)
                    next(kFreeEnd, p + c.length, score(c, p) + freePrior_, &c);
        } else if (state == kFreeEnd) {
            if (p + 3 <= n)
                next(kFreeStart, p + 3, quiet(p, p + 3), nullptr);
            if (p + 4 <= n)
                next(kGap, p + 4, quiet(p, p + 4), nullptr);
            else
                next(kEnd, n, quiet(p, n), nullptr);
        } else if (state >= kDigitStart && state < kDigitEnd) {
            std::array<DigitMove, kDigitMoves> digits;
            const auto j = static_cast<std::size_t>(state - kDigitStart);
            const int count = digitMoves(p, digits);
            for (int m = 0; m < count; ++m) {
                const DigitMove& d = digits[static_cast<std::size_t>(m)];
                next(state + kBeaconDigits, d.to, d.score(j), d.pattern);
            }
        } else if (state >= kDigitEnd && state < kIdentEnd) {
            digitEndMoves(state - kDigitEnd, p, endScores(p), next);
        }
    }

    // The scores of the moves out of the states "digit j ended" at `p`, the
    // same for every j: the few quiet stretches they cross (each where it
    // fits before the end).
    struct EndScores {
        double next = 0; // to the next digit of the group, 3 units on
        std::array<double, kLongestGroupGap + 1> group{}; // to the next group, `gap` on
        double leave = 0;                                 // left early, kLeaveQuiet on
        double last = 0;                                  // after the last digit, 4 on
    };
    EndScores endScores(int p) const {
        const int n = units_;
        EndScores e;
        if (p + 3 <= n)
            e.next = quiet(p, p + 3);
        for (int gap = 3; gap <= kLongestGroupGap && p + gap <= n; ++gap)
            e.group[static_cast<std::size_t>(gap)] =
                quiet(p, p + gap) - std::max(gap == 3 ? kRunTogether : 0.0, gapPrice(gap));
        if (p + kLeaveQuiet <= n)
            e.leave = quiet(p, p + kLeaveQuiet) + -kLeaveEarly;
        if (p + 4 <= n)
            e.last = quiet(p, p + 4) + 0.0;
        return e;
    }

    // moves() out of the state "digit j of a beacon ended" at `p`, with the
    // scores `e` of endScores(p).
    template <class Next> void digitEndMoves(int j, int p, const EndScores& e, Next&& next) const {
        const int n = units_;
        const int g = kLayout.group[static_cast<std::size_t>(j)];
        const bool lastOfGroup = kLayout.last[static_cast<std::size_t>(g)] == j;
        if (!lastOfGroup && p + 3 <= n)
            next(kDigitStart + j + 1, p + 3, e.next, nullptr);
        // Groups are a word gap apart, or less where the keyer runs them
        // together, never more: a digit's last elements cannot hide in a
        // long gap.
        if (lastOfGroup && g < 4)
            for (int gap = 3; gap <= kLongestGroupGap && p + gap <= n; ++gap)
                next(kDigitStart + kLayout.first[static_cast<std::size_t>(g + 1)], p + gap,
                     e.group[static_cast<std::size_t>(gap)], nullptr);
        // A beacon left before its end is followed by a long quiet (a fade):
        // groups read further on belong to it, not to a new one.
        const bool last = j == kBeaconDigits - 1;
        const double leave = last ? 0.0 : -kLeaveEarly;
        const int after = last ? 4 : kLeaveQuiet;
        if (p + after <= n)
            next(kGap, p + after, last ? e.last : e.leave, nullptr);
        // Where the recording ended within the beacon, it may stop short of
        // UT6's last digit at no price.
        const bool cut = cutNear(p);
        if (p + after > n || cut)
            next(kEnd, n, quiet(p, n) + (cut ? 0.0 : leave), nullptr);
    }

    // Whether the recording ended within a beacon a few units after `p`.
    bool cutNear(int p) const { return options_.cutAtEnd && units_ - p <= kCutReach; }
    // The price of a gap of `gap` units between two groups of a beacon. A
    // machine leaves the same gap between words every time: where the
    // recording has told it, another gap is unlikely. (Else the last digit
    // of a group that begins another, read into a gap of 7 units, 5 as 4
    // or D as B, is in doubt wherever a unit or two after it says little.)
    double gapPrice(int gap) const {
        return options_.groupGap > 0 && gap != options_.groupGap ? options_.otherGapPrice : 0.0;
    }

    // The moves out of every digit state at `p` into `out`: the character
    // read, where it ends, and the score for each digit j. Returns how many.
    int digitMoves(int p, std::array<DigitMove, kDigitMoves>& out) const {
        int count = 0;
        std::array<std::uint16_t, kToldDigits> toldDigits{};
        bool anyTold = false;
        for (std::size_t j = 0; j < kToldDigits; ++j) {
            toldDigits[j] = told(static_cast<int>(j), p);
            anyTold = anyTold || toldDigits[j] != 0;
        }
        // A move reading `c`, of one score for every digit.
        auto add = [&](const Pattern& c, double score) -> DigitMove& {
            DigitMove& move = out[static_cast<std::size_t>(count++)];
            move.pattern = &c;
            move.to = p + c.length;
            move.first.fill(score);
            move.rest = score;
            return move;
        };
        for (const Pattern& c : patterns_.hex) {
            if (p + c.length > units_)
                continue;
            const double s = score(c, p);
            DigitMove& move = add(c, s + hexPrior_);
            if (anyTold)
                for (std::size_t j = 0; j < kToldDigits; ++j)
                    move.first[j] = s + digitPrior(toldDigits[j], c.character);
        }
        for (const Pattern& c : patterns_.lost)
            if (p + c.length <= units_)
                add(c, quiet(p, p + c.length) - kLoseDigit);
        return count;
    }

private:
    const Patterns& patterns_ = ThePatterns();
    int units_;
    ReadOptions options_;
    std::vector<double> quiet_; // prefix sums of the score of quiet units
    std::optional<Pattern> ident_;
    std::size_t patternCount_ = 0;
    std::vector<double> scores_; // per unit and pattern: the score of reading it there
    double freePrior_;
    double hexPrior_;
    // The prior of each of k digits the counts tell.
    std::array<double, 17> toldPrior_ = [] {
        std::array<double, 17> priors{};
        for (std::size_t k = 1; k < priors.size(); ++k)
            priors[k] = -std::log(double(k));
        return priors;
    }();
};

// The digit moves out of one unit for all 36 digits of a beacon at once,
// going forward: from the digits begun at `from` (their scores, one after
// the other) to those ended where each move ends (`kStates` apart, the
// first at `ended`). Every digit may begin wherever a gap is, and a gap is
// at every unit: none of the 36 is out of reach.
ORBISK_VECTOR_CLONES
void PushDigits(const double* __restrict from, const DigitMove* moves, int count,
                double* __restrict ended) {
    for (int m = 0; m < count; ++m) {
        const DigitMove& move = moves[m];
        double* __restrict to = ended + static_cast<std::size_t>(move.to) * kStates;
        for (std::size_t j = 0; j < kFirstDigits; ++j)
            to[j] = std::max(to[j], from[j] + move.first[j]);
        for (std::size_t j = kFirstDigits; j < kBeaconDigits; ++j)
            to[j] = std::max(to[j], from[j] + move.rest);
    }
}

// ... and going backward, from the digits ended further on into `best`.
ORBISK_VECTOR_CLONES
void PullDigits(const double* __restrict ended, const DigitMove* moves, int count,
                double* __restrict best) {
    for (int m = 0; m < count; ++m) {
        const DigitMove& move = moves[m];
        const double* __restrict rest = ended + static_cast<std::size_t>(move.to) * kStates;
        for (std::size_t j = 0; j < kFirstDigits; ++j)
            best[j] = std::max(best[j], move.first[j] + rest[j]);
        for (std::size_t j = kFirstDigits; j < kBeaconDigits; ++j)
            best[j] = std::max(best[j], move.rest + rest[j]);
    }
}

// The best of readings through a character begun at one unit as any digit
// of a beacon, for all 36 at once: how far each got there (`before`), plus
// the character's score, its prior (`first` for the first kFirstDigits, as
// in DigitMove, `rest` for the others) and the best from its end on
// (`after`), into `best`. (Every digit state is within reach at every unit;
// see PushDigits.)
ORBISK_VECTOR_CLONES
void BestDigits(const double* __restrict before, double score,
                const std::array<double, kFirstDigits>& first, double rest,
                const double* __restrict after, double* __restrict best) {
    for (std::size_t j = 0; j < kFirstDigits; ++j)
        best[j] = std::max(best[j], before[j] + score + first[j] + after[j]);
    for (std::size_t j = kFirstDigits; j < kBeaconDigits; ++j)
        best[j] = std::max(best[j], before[j] + score + rest + after[j]);
}

// The order in which the states at one position are finished going
// forward: moves within a position go from gaps to character starts.
constexpr std::array<int, 3> kForwardHead{kGap, kFreeStart, kFreeEnd};

} // namespace

double MeanDigitUnits() {
    double sum = 0;
    for (const Pattern& p : ThePatterns().hex)
        sum += p.length + 3;
    return sum / double(ThePatterns().hex.size());
}

std::optional<double> WordBefore(std::span<const float> llr, std::string_view word, int end,
                                 int shortestGap, int longestGap) {
    if (word.empty() ||
        std::any_of(word.begin(), word.end(), [](char c) { return MorseCode(c).empty(); }))
        return std::nullopt;
    const Pattern p = WordPattern(word, 0);
    std::optional<double> best;
    for (int gap = shortestGap; gap <= longestGap; ++gap) {
        const int at = end - gap - p.length;
        if (at < 0 || end - gap > static_cast<int>(llr.size()))
            continue;
        // Against all quiet, a unit keyed gains its log-likelihood ratio.
        double v = 0;
        for (const auto& [first, units] : p.marks)
            for (int u = at + first; u < at + first + units; ++u)
                v += double(llr[static_cast<std::size_t>(u)]);
        best = std::max(best.value_or(v), v);
    }
    return best;
}

Reading ReadUnits(std::span<const float> llr, const ReadOptions& options) {
    Reading out;
    const Search search(llr, options);
    const int n = search.units();
    // Position by position, so that the moves out of one position, which
    // reach a few units ahead, stay within a few pages.
    const auto at = [&](int state, int p) {
        return static_cast<std::size_t>(p) * static_cast<std::size_t>(kStates) +
               static_cast<std::size_t>(state);
    };
    const std::size_t size = static_cast<std::size_t>(kStates) * static_cast<std::size_t>(n + 1);
    // A long transmission's tables run to megabytes: fresh pages for them at
    // every reading cost more than the search, so each thread keeps its own.
    thread_local std::vector<double> aheadTable;
    thread_local std::vector<double> behindTable;
    aheadTable.assign(size, kNever); // best score from the start to here
    behindTable.resize(size);        // best score from here to the end (all written below)
    double* const ahead = aheadTable.data();
    double* const behind = behindTable.data();
    // The moves out of the 36 digit states at a position are the same
    // characters for every digit, but for the prior of the UT2 digits the
    // counts tell: they are taken for all 36 at once (the same sums, in the
    // same order, as the moves give one by one).
    std::array<DigitMove, kDigitMoves> digitMoves{};

    // Forward, pushing each state's best score along its moves; at each
    // position, the states in this order: the heads, the digits begun, the
    // digits ended, the identifier ended. (Backward, in the reverse order.)
    auto push = [&](int s, int p) {
        const double here = ahead[at(s, p)];
        if (here <= kNever / 2)
            return;
        auto along = [&](int to, int q, double score, const Pattern*) {
            if (to == kEnd)
                return;
            double& there = ahead[at(to, q)];
            there = std::max(there, here + score);
        };
        search.moves(s, p, along);
    };
    // The 36 states "digit j ended" at a position take most of the moves:
    // they are taken here all at once, the quiet stretches they cross worked
    // out once (see Search::endScores).
    auto pushDigitEnds = [&](int p) {
        const Search::EndScores e = search.endScores(p);
        const double* ended = ahead + at(kDigitEnd, p);
        for (int j = 0; j < kBeaconDigits; ++j) {
            const double here = ended[j];
            if (here <= kNever / 2)
                continue;
            search.digitEndMoves(j, p, e, [&](int to, int q, double score, const Pattern*) {
                if (to == kEnd)
                    return;
                double& there = ahead[at(to, q)];
                there = std::max(there, here + score);
            });
        }
    };
    auto pullDigitEnds = [&](int p) {
        const Search::EndScores e = search.endScores(p);
        for (int j = kBeaconDigits - 1; j >= 0; --j) {
            double best = kNever;
            search.digitEndMoves(j, p, e, [&](int to, int q, double score, const Pattern*) {
                const double rest = to == kEnd ? 0.0 : behind[at(to, q)];
                best = std::max(best, score + rest);
            });
            behind[at(kDigitEnd + j, p)] = best;
        }
    };
    // Forward, then backward.
    ahead[at(kGap, 0)] = 0;
    for (int p = 0; p <= n; ++p) {
        for (int s : kForwardHead)
            push(s, p);
        const int count = search.digitMoves(p, digitMoves);
        PushDigits(ahead + at(kDigitStart, p), digitMoves.data(), count, ahead + at(kDigitEnd, 0));
        pushDigitEnds(p);
        push(kIdentEnd, p);
    }
    // ... and backward, pulling the best score from there to the end.
    auto pull = [&](int s, int p) {
        double best = kNever;
        auto along = [&](int to, int q, double score, const Pattern*) {
            const double rest = to == kEnd ? 0.0 : behind[at(to, q)];
            best = std::max(best, score + rest);
        };
        search.moves(s, p, along);
        behind[at(s, p)] = best;
    };
    for (int p = n; p >= 0; --p) {
        pull(kIdentEnd, p);
        pullDigitEnds(p);
        const int count = search.digitMoves(p, digitMoves);
        double* best = behind + at(kDigitStart, p);
        std::fill(best, best + kBeaconDigits, kNever);
        PullDigits(behind + at(kDigitEnd, 0), digitMoves.data(), count, best);
        for (auto it = kForwardHead.rbegin(); it != kForwardHead.rend(); ++it)
            pull(*it, p);
    }
    const double total = behind[at(kGap, 0)];

    // The best reading, step by step.
    int state = kGap;
    int p = 0;
    ReadWord word;
    ReadBeacon beacon;
    bool inBeacon = false;
    auto endWord = [&] {
        if (!word.characters.empty())
            out.words.push_back(std::move(word));
        word = ReadWord();
    };
    auto endBeacon = [&] {
        if (inBeacon)
            out.beacons.push_back(beacon);
        inBeacon = false;
    };
    while (state != kEnd) {
        int bestTo = kEnd;
        int bestQ = n;
        const Pattern* bestChar = nullptr;
        double best = kNever;
        search.moves(state, p, [&](int to, int q, double score, const Pattern* c) {
            const double v = score + (to == kEnd ? 0.0 : behind[at(to, q)]);
            if (v > best) {
                best = v;
                bestTo = to;
                bestQ = q;
                bestChar = c;
            }
        });
        // The best reading in which a character other than `skip` begins in
        // state `from`, within `reach` units of unit `centre` (or other than
        // `skip` where it begins at `skipAt`).
        auto bestFrom = [&](int from, int centre, int reach, char skip, int skipAt = -1) {
            const bool isDigit = from >= kDigitStart;
            const auto& readAs = isDigit ? ThePatterns().hex : ThePatterns().all;
            const int ends = from + (isDigit ? kBeaconDigits : 1);
            double found = kNever;
            for (int q = std::max(0, centre - reach); q <= std::min(n, centre + reach); ++q) {
                const double before = ahead[at(from, q)];
                if (before <= kNever / 2)
                    continue;
                const std::uint16_t toldDigits = isDigit ? search.told(from - kDigitStart, q) : 0;
                for (const Pattern& c : readAs) {
                    if ((c.character == skip && (skipAt < 0 || q == skipAt)) || q + c.length > n)
                        continue;
                    const double prior =
                        isDigit ? search.digitPrior(toldDigits, c.character) : search.freePrior();
                    found = std::max(found, before + search.score(c, q) + prior +
                                                behind[at(ends, q + c.length)]);
                }
            }
            return found;
        };
        // bestFrom for every digit state at once: the best reading with any
        // digit j begun within `reach` units of `centre`, for each j.
        auto digitsFrom = [&](int centre, int reach) {
            std::array<double, kBeaconDigits> found;
            found.fill(kNever);
            for (int q = std::max(0, centre - reach); q <= std::min(n, centre + reach); ++q) {
                for (const Pattern& c : ThePatterns().hex) {
                    if (q + c.length > n)
                        continue;
                    const double rest = search.digitPrior(0, c.character);
                    std::array<double, kFirstDigits> priors{};
                    priors.fill(rest);
                    for (std::size_t j = 0; j < kToldDigits; ++j)
                        priors[j] =
                            search.digitPrior(search.told(static_cast<int>(j), q), c.character);
                    BestDigits(ahead + at(kDigitStart, q), search.score(c, q), priors, rest,
                               behind + at(kDigitEnd, q + c.length), found.data());
                }
            }
            return found;
        };
        // The best reading with the identifier begun within `reach` units of
        // `centre`, but for one begun at `centre` with `same` (the character
        // read there: the same reading of it).
        auto identFrom = [&](int centre, int reach, char same) {
            const std::optional<Pattern>& ident = search.identifier();
            double found = kNever;
            for (int q = std::max(0, centre - reach); ident && q <= std::min(n, centre + reach);
                 ++q) {
                if (q == centre && ident->word.front() == same)
                    continue;
                const double before = ahead[at(kGap, q)];
                if (before > kNever / 2 && q + ident->length <= n)
                    found = std::max(found, before + search.score(*ident, q) - kIdentifierPrice +
                                                behind[at(kIdentEnd, q + ident->length)]);
            }
            return found;
        };
        if (bestChar != nullptr && !bestChar->word.empty()) {
            // The identifier: each of its characters is as sure as no
            // other reading has another character there.
            for (std::size_t i = 0; i < bestChar->word.size(); ++i) {
                ReadCharacter rc;
                rc.character = bestChar->word[i];
                rc.unit = p + bestChar->wordUnits[i];
                rc.length = MorseUnits(MorseCode(rc.character));
                double rival = bestFrom(kFreeStart, rc.unit, kFreeReach, rc.character);
                for (const double v : digitsFrom(rc.unit, kShiftReach))
                    rival = std::max(rival, v);
                rc.margin = static_cast<float>(std::min(total - rival, 1e6));
                rc.sameTextMargin = rc.margin;
                word.characters.push_back(rc);
            }
        } else if (bestChar != nullptr) {
            ReadCharacter rc;
            rc.character = bestChar->character;
            rc.unit = p;
            rc.length = bestChar->length;
            const bool digit = state >= kDigitStart && state < kDigitEnd;
            rc.digit = digit ? state - kDigitStart : -1;
            const bool lost = bestChar->index < 0; // a digit lost in a fade
            // The margin: the best reading with another character here, or
            // with this stretch read otherwise: as another digit of a beacon
            // (its groups placed wrong, as after a fade) or as text. Within
            // two units, no other character of the best reading begins, so
            // whatever does is another reading.
            if (lost) {
                rc.margin = 0;
            } else {
                double rival =
                    std::max(bestFrom(state, p, digit ? kDigitReach : kFreeReach, rc.character),
                             identFrom(p, kShiftReach, rc.character));
                double sameText = rival;
                double placed = kNever;
                const std::array<double, kBeaconDigits> digits = digitsFrom(p, kShiftReach);
                for (int other = kFreeStart; other < kDigitEnd; ++other) {
                    if (other == kFreeEnd || other == state)
                        continue;
                    const double v = other >= kDigitStart
                                         ? digits[static_cast<std::size_t>(other - kDigitStart)]
                                         : bestFrom(other, p, kShiftReach, 0);
                    rival = std::max(rival, v);
                    if (other >= kDigitStart)
                        placed = std::max(placed, v);
                    sameText =
                        std::max(sameText, other == kFreeStart && digit
                                               ? bestFrom(other, p, kShiftReach, rc.character, p)
                                               : v);
                }
                rc.margin = static_cast<float>(std::min(total - rival, 1e6));
                rc.sameTextMargin =
                    digit ? static_cast<float>(std::min(total - sameText, 1e6)) : rc.margin;
                rc.placeMargin = digit ? static_cast<float>(std::min(total - placed, 1e6)) : 0.0F;
            }
            word.characters.push_back(rc);
            if (digit) {
                beacon.digits[static_cast<std::size_t>(rc.digit)] = rc;
                beacon.lastDigit = rc.digit;
            }
        }
        // Words and beacons begin and end with the moves between states.
        const bool fromDigitEnd = state >= kDigitEnd && state < kIdentEnd;
        if (state == kIdentEnd)
            endWord();
        if ((state == kGap || state == kIdentEnd) && bestTo >= kDigitStart && bestTo < kDigitEnd) {
            inBeacon = true;
            beacon = ReadBeacon();
            beacon.firstDigit = bestTo - kDigitStart;
            beacon.lastDigit = beacon.firstDigit - 1;
        }
        if ((state == kFreeEnd || fromDigitEnd) && (bestTo == kGap || bestTo == kEnd))
            endWord();
        if (fromDigitEnd && bestTo >= kDigitStart && bestTo < kDigitEnd &&
            kLayout.group[static_cast<std::size_t>(bestTo - kDigitStart)] !=
                kLayout.group[static_cast<std::size_t>(state - kDigitEnd)])
            endWord();
        if (fromDigitEnd && (bestTo == kGap || bestTo == kEnd))
            endBeacon();
        state = bestTo;
        p = bestQ;
    }
    endWord();
    endBeacon();
    return out;
}

} // namespace orbisk::audio
