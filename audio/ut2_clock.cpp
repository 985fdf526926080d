// SPDX-License-Identifier: GPL-3.0-or-later
#include "ut2_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>

namespace orbisk::audio {

namespace {

int KnownDigits(std::string_view ut2) {
    return static_cast<int>(std::count_if(ut2.begin(), ut2.end(), [](char c) { return c != '.'; }));
}

int KnownDigits(const HeardBeacon& b) {
    int known = 0;
    for (int g = 0; g < b.groupCount; ++g)
        known += KnownDigits(b.groups[static_cast<std::size_t>(g)]);
    return known;
}

std::array<char, 6> Digits(std::string_view ut2) {
    std::array<char, 6> digits{};
    std::copy_n(ut2.begin(), 6, digits.begin());
    return digits;
}

// Replaces the word `was` (a UT2, '.' shown as '?') in `text` by `now`,
// where it is there once.
void MendWord(std::string& text, std::string_view was, std::string_view now) {
    auto shown = [](std::string_view word) {
        std::string out(word);
        std::replace(out.begin(), out.end(), '.', '?');
        return out;
    };
    const std::string from = shown(was);
    std::size_t found = std::string::npos;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
        const std::size_t end = at + from.size();
        if ((at > 0 && text[at - 1] != ' ') || (end < text.size() && text[end] != ' '))
            continue;
        if (found != std::string::npos)
            return;
        found = at;
    }
    if (found != std::string::npos)
        text.replace(found, from.size(), shown(now));
}

// Calls f(count) for every count a UT2 read in part (`part`, '.' where not
// read) may hold; stops where f returns true, and tells whether one did.
template <class F> bool AnyCountOf(std::string_view part, F f) {
    std::vector<std::size_t> open;
    std::int64_t fixed = 0;
    for (std::size_t j = 0; j < 6; ++j) {
        if (part[j] == '.')
            open.push_back(j);
        else
            fixed |= static_cast<std::int64_t>(kHexDigits.find(part[j])) << (4 * (5 - j));
    }
    for (std::int64_t fill = 0; fill < (std::int64_t{1} << (4 * open.size())); ++fill) {
        std::int64_t count = fixed;
        for (std::size_t i = 0; i < open.size(); ++i)
            count |= ((fill >> (4 * i)) & 0xF) << (4 * (5 - open[i]));
        if (f(count))
            return true;
    }
    return false;
}

// Whether `isCountAt(read, at)` for the UT4 or UT5 of `beacon`, read in
// full as the count `read`, where that group began (`at`, seconds in),
// where its UT2 was not read at all.
template <class F> bool AnyLaterGroup(const HeardBeacon& beacon, F isCountAt) {
    if (beacon.groupCount < 4 || KnownDigits(beacon.groups[0]) > 0 || beacon.wpm <= 0)
        return false;
    // A hex digit's Morse is 11.4 units long on average (E 1, 0 19), and
    // 3 units lie between two digits, 7 between two groups.
    constexpr double kDigitUnits = 182.0 / 16;
    const double unit = 1.2 / beacon.wpm;
    // The digits before UT4 and UT5, and the groups.
    for (const auto& [group, digitsBefore] : {std::pair(2, 14), std::pair(3, 20)}) {
        const std::optional<std::int64_t> read =
            CountOf(beacon.groups[static_cast<std::size_t>(group)]);
        if (!read)
            continue;
        const double before = digitsBefore * kDigitUnits + (digitsBefore - group) * 3 + group * 7;
        if (isCountAt(*read, beacon.offset + before * unit))
            return true;
    }
    return false;
}

// Whether `read`, heard at `at`, is `count` (heard at `countAt`) as of
// then, within kLaterCountSlack.
bool LaterCount(std::int64_t read, double at, std::int64_t count, double countAt) {
    const auto shift = static_cast<std::int64_t>(std::lround(at - countAt));
    return std::abs(read - (count + shift)) <= std::int64_t(kLaterCountSlack);
}

// Fills the digits of `b`'s UT2 not known ('.') that `shared` tells ('\0'
// where it does not), in the beacon and in the text of `t`.
void FillUt2(HeardTransmission& t, HeardBeacon& b, const std::array<char, 6>& shared) {
    if (b.groupCount < 1 || b.groups[0].size() != 6)
        return;
    std::string filled = b.groups[0];
    int told = 0;
    for (std::size_t j = 0; j < 6; ++j) {
        if (filled[j] == '.' && shared[j] != '\0') {
            filled[j] = shared[j];
            ++told;
        }
    }
    if (told == 0)
        return;
    MendWord(t.text, b.groups[0], filled);
    b.groups[0] = filled;
    b.confidence = std::min(1.0, b.confidence + double(told) / kBeaconDigits);
}

// Where no two UT2s were read in full, the UT2s read in part may still
// keep one clock between them: the counts the one read most fully may
// hold, each taken where every other beacon's UT2 holds a count within
// kCountSlack of it (as of its start). What the counts so taken tell of
// each beacon's UT2, every one of them alike, is known. Only UT2s of which
// kPartCountDigits or more were read take part: one with fewer may be
// another group read in its place, which no clock checked.
void FillTogether(std::vector<HeardTransmission>& out) {
    std::vector<std::pair<HeardTransmission*, HeardBeacon*>> all;
    for (HeardTransmission& t : out)
        for (HeardBeacon& b : t.beacons)
            if (b.groupCount >= 1 && b.groups[0].size() == 6 &&
                KnownDigits(b.groups[0]) >= kPartCountDigits)
                all.emplace_back(&t, &b);
    if (all.size() < std::size_t(kAgreeingCounts))
        return;
    const auto most = std::max_element(all.begin(), all.end(), [](const auto& x, const auto& y) {
        return KnownDigits(x.second->groups[0]) < KnownDigits(y.second->groups[0]);
    });
    const HeardBeacon& reference = *most->second;
    std::vector<SharedDigits> shared(all.size());
    AnyCountOf(reference.groups[0], [&](std::int64_t count) {
        const std::vector<Ut2Count> clock{{reference.offset, count}};
        std::vector<SharedDigits> these(all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            EachFittingCount(clock, Digits(all[i].second->groups[0]), all[i].second->offset,
                             [&](const std::array<char, 6>& digits) { these[i].add(digits); });
            if (!these[i].any)
                return false; // not a count of one clock with every beacon
        }
        for (std::size_t i = 0; i < all.size(); ++i)
            shared[i].add(these[i].digits);
        return false;
    });
    for (std::size_t i = 0; i < all.size(); ++i)
        if (shared[i].any)
            FillUt2(*all[i].first, *all[i].second, shared[i].digits);
}

} // namespace

std::optional<ClockSpan> SpanOf(const std::vector<Ut2Count>& agreeing) {
    if (agreeing.empty())
        return std::nullopt;
    ClockSpan span{1e300, -1e300};
    for (const auto& [when, count] : agreeing) {
        span.least = std::min(span.least, double(count) - when);
        span.most = std::max(span.most, double(count) - when);
    }
    return span;
}

std::array<char, 6> CountedDigits(const std::vector<Ut2Count>& known,
                                  const std::array<char, 6>& read, double at, bool startHeard) {
    if (startHeard) {
        // The fine clock: its one count, where the counts that keep the
        // clock began at one time after their count ticked.
        const std::vector<Ut2Count> agreeing = AgreeingCounts(known);
        const std::optional<ClockSpan> span = SpanOf(agreeing);
        if (span && agreeing.size() >= std::size_t(kFineCounts) &&
            span->most - span->least <= kFineSpread) {
            const double count = std::ceil(at + span->least - kFineMargin);
            std::array<char, 6> digits{};
            bool fits = count <= at + span->most + kFineMargin && count >= 0 && count <= 0xFFFFFF;
            for (std::size_t j = 0; j < 6 && fits; ++j) {
                digits[j] = CountDigit(static_cast<std::int64_t>(count), j);
                fits = read[j] == '.' || read[j] == digits[j];
            }
            if (fits)
                return digits;
        }
    }
    SharedDigits shared;
    EachFittingCount(known, read, at,
                     [&](const std::array<char, 6>& digits) { shared.add(digits); });
    return shared.digits;
}

std::optional<std::int64_t> CountOf(std::string_view ut2) {
    if (ut2.size() != 6)
        return std::nullopt;
    std::int64_t count = 0;
    for (const char c : ut2) {
        const std::size_t value = kHexDigits.find(c);
        if (value == std::string_view::npos)
            return std::nullopt;
        count = count * 16 + static_cast<std::int64_t>(value);
    }
    return count;
}

bool PartsAgree(std::string_view a, double aAt, std::string_view b, double bAt) {
    if (a.size() != 6 || b.size() != 6 || KnownDigits(a) < kPartCountDigits ||
        KnownDigits(b) < kPartCountDigits)
        return true;
    // Every count that `a` may hold, each checked as a count heard at aAt.
    const std::array<char, 6> other = Digits(b);
    return AnyCountOf(a, [&](std::int64_t count) {
        bool agree = false;
        EachFittingCount({{aAt, count}}, other, bAt, [&](const auto&) { agree = true; });
        return agree;
    });
}

std::vector<Ut2Count> AgreeingCounts(const std::vector<Ut2Count>& known) {
    auto clockOf = [](const Ut2Count& c) { return double(c.second) - c.first; };
    auto near = [&](const Ut2Count& a, const Ut2Count& b) {
        return std::abs(clockOf(a) - clockOf(b)) <= kCountSlack;
    };
    // The count with the most others near its clock (the first on a tie).
    std::size_t best = 0;
    std::ptrdiff_t most = 0;
    for (std::size_t i = 0; i < known.size(); ++i) {
        const std::ptrdiff_t n = std::count_if(
            known.begin(), known.end(), [&](const Ut2Count& c) { return near(c, known[i]); });
        if (n > most) {
            most = n;
            best = i;
        }
    }
    std::vector<Ut2Count> out;
    if (most >= kAgreeingCounts)
        std::copy_if(known.begin(), known.end(), std::back_inserter(out),
                     [&](const Ut2Count& c) { return near(c, known[best]); });
    return out;
}

bool LaterGroupIsCount(const HeardBeacon& beacon, std::string_view reference, double referenceAt) {
    if (reference.size() != 6 || KnownDigits(reference) < kLaterReferenceDigits)
        return false;
    // Every count the reference may hold.
    return AnyLaterGroup(beacon, [&](std::int64_t read, double at) {
        return AnyCountOf(reference, [&](std::int64_t count) {
            return LaterCount(read, at, count, referenceAt);
        });
    });
}

bool LaterGroupIsCount(const HeardBeacon& beacon, const Ut2Count& count) {
    return AnyLaterGroup(beacon, [&](std::int64_t read, double at) {
        return LaterCount(read, at, count.second, count.first);
    });
}

Ut2Clock::Fit Ut2Clock::fit(std::string_view ut2, double at, std::string& mended) const {
    const int known = KnownDigits(ut2);
    if (clock_.empty() || known < kPartCountDigits)
        return Fit::Unchecked;
    if (ut2.size() != 6)
        return Fit::Not;
    // The counts of the clock around `at`: by how few digits read any of
    // them differs, and the digits those that differ so little share.
    int fewest = 7;
    std::array<char, 6> shared{};
    EachFittingCount(clock_, Digits("......"), at, [&](const std::array<char, 6>& digits) {
        int off = 0;
        for (std::size_t j = 0; j < 6; ++j)
            off += ut2[j] != '.' && ut2[j] != digits[j] ? 1 : 0;
        if (off < fewest) {
            fewest = off;
            shared = digits;
        } else if (off == fewest) {
            for (std::size_t j = 0; j < 6; ++j)
                shared[j] = shared[j] == digits[j] ? shared[j] : '.';
        }
    });
    if (fewest == 0)
        return Fit::Fits;
    if (fewest > 1 || known < 6)
        return Fit::Not;
    mended.assign(ut2);
    for (std::size_t j = 0; j < 6; ++j)
        if (ut2[j] != shared[j])
            mended[j] = shared[j];
    return Fit::OneDigitOff;
}

bool Ut2Clock::admit(const HeardBeacon& beacon, bool startHeard) {
    const std::string& ut2 = beacon.groups[0];
    if (startHeard)
        startsHeard_.push_back(beacon.offset);
    if (const std::optional<std::int64_t> read = CountOf(ut2)) {
        counts_.emplace_back(beacon.offset, *read);
        clock_ = AgreeingCounts(counts_);
    }
    if (clock_.empty()) {
        holding_ = true;
        return true;
    }
    std::string mended;
    return fit(ut2, beacon.offset, mended) != Fit::Not;
}

void Ut2Clock::check(std::vector<HeardTransmission>& out) const {
    for (HeardTransmission& t : out) {
        std::vector<HeardBeacon> kept;
        for (HeardBeacon& b : t.beacons) {
            std::string mended;
            const Fit f = fit(b.groups[0], b.offset, mended);
            if (f == Fit::Not || (f == Fit::Unchecked && KnownDigits(b) < kUncheckedDigits))
                continue;
            if (std::any_of(clock_.begin(), clock_.end(),
                            [&](const Ut2Count& c) { return LaterGroupIsCount(b, c); }))
                continue;
            if (f == Fit::OneDigitOff) {
                MendWord(t.text, b.groups[0], mended);
                b.groups[0] = mended;
            }
            // A beacon read before the clock was kept, or its UT2 read
            // barely: what the counts tell of it is known.
            if (!clock_.empty() && b.groups[0].size() == 6)
                FillUt2(t, b,
                        CountedDigits(clock_, Digits(b.groups[0]), b.offset,
                                      std::find(startsHeard_.begin(), startsHeard_.end(),
                                                b.offset) != startsHeard_.end()));
            kept.push_back(std::move(b));
        }
        t.beacons = std::move(kept);
    }
}

std::vector<HeardTransmission> Ut2Clock::release(std::vector<HeardTransmission> ready, bool last) {
    if (!holding_) {
        check(ready);
        return ready;
    }
    held_.insert(held_.end(), std::make_move_iterator(ready.begin()),
                 std::make_move_iterator(ready.end()));
    if (clock_.empty() && !last)
        return {};
    std::vector<HeardTransmission> out = std::move(held_);
    held_.clear();
    holding_ = false;
    if (!clock_.empty()) {
        check(out);
        return out;
    }
    // Without a clock, the beacons read most fully first: each is kept
    // where it can be on one clock with those kept before it, and where
    // kUncheckedDigits of it were read.
    std::vector<const HeardBeacon*> weighed;
    for (const HeardTransmission& t : out)
        for (const HeardBeacon& b : t.beacons)
            weighed.push_back(&b);
    std::stable_sort(weighed.begin(), weighed.end(),
                     [](const auto* x, const auto* y) { return x->confidence > y->confidence; });
    std::vector<const HeardBeacon*> kept;
    std::vector<double> left;
    for (const HeardBeacon* b : weighed) {
        if (KnownDigits(*b) >= kUncheckedDigits &&
            std::all_of(kept.begin(), kept.end(),
                        [&](const HeardBeacon* k) {
                            return PartsAgree(k->groups[0], k->offset, b->groups[0], b->offset);
                        }) &&
            std::none_of(weighed.begin(), weighed.end(), [&](const HeardBeacon* other) {
                return other != b && LaterGroupIsCount(*b, other->groups[0], other->offset);
            }))
            kept.push_back(b);
        else
            left.push_back(b->offset);
    }
    for (HeardTransmission& t : out)
        std::erase_if(t.beacons, [&](const HeardBeacon& b) {
            return std::find(left.begin(), left.end(), b.offset) != left.end();
        });
    FillTogether(out);
    return out;
}

} // namespace orbisk::audio
