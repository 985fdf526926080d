// SPDX-License-Identifier: GPL-3.0-or-later
#include "ut2_clock.h"

#include <algorithm>
#include <iterator>

namespace orbisk::audio {

namespace {

int KnownDigits(std::string_view ut2) {
    return static_cast<int>(std::count_if(ut2.begin(), ut2.end(), [](char c) { return c != '.'; }));
}

std::array<char, 6> Digits(std::string_view ut2) {
    std::array<char, 6> digits{};
    std::copy_n(ut2.begin(), 6, digits.begin());
    return digits;
}

} // namespace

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
    std::vector<std::size_t> open;
    std::int64_t fixed = 0;
    for (std::size_t j = 0; j < 6; ++j) {
        if (a[j] == '.')
            open.push_back(j);
        else
            fixed |= static_cast<std::int64_t>(kHexDigits.find(a[j])) << (4 * (5 - j));
    }
    bool agree = false;
    const std::array<char, 6> other = Digits(b);
    for (std::int64_t fill = 0; fill < (std::int64_t{1} << (4 * open.size())) && !agree; ++fill) {
        std::int64_t count = fixed;
        for (std::size_t i = 0; i < open.size(); ++i)
            count |= ((fill >> (4 * i)) & 0xF) << (4 * (5 - open[i]));
        EachFittingCount({{aAt, count}}, other, bAt, [&](const auto&) { agree = true; });
    }
    return agree;
}

bool Ut2Clock::partFits(std::string_view ut2, double at) const {
    if (counts_.empty() || KnownDigits(ut2) < kPartCountDigits)
        return true;
    if (ut2.size() != 6)
        return false;
    bool fits = false;
    EachFittingCount(counts_, Digits(ut2), at, [&](const auto&) { fits = true; });
    return fits;
}

bool Ut2Clock::admit(const HeardBeacon& beacon) {
    const std::string& ut2 = beacon.groups[0];
    const std::optional<std::int64_t> read = CountOf(ut2);
    if (!read) {
        if (counts_.empty())
            unchecked_.push_back(beacon.offset);
        return partFits(ut2, beacon.offset);
    }
    bool agrees = counts_.empty();
    for (const auto& [at, heard] : counts_)
        agrees = agrees || std::abs(double(*read - heard) - (beacon.offset - at)) <= kCountSlack;
    counts_.emplace_back(beacon.offset, *read);
    return agrees;
}

std::vector<HeardTransmission> Ut2Clock::release(std::vector<HeardTransmission> ready, bool last) {
    if (unchecked_.empty())
        return ready;
    held_.insert(held_.end(), std::make_move_iterator(ready.begin()),
                 std::make_move_iterator(ready.end()));
    if (counts_.empty() && !last)
        return {};
    std::vector<HeardTransmission> out = std::move(held_);
    held_.clear();
    auto isUnchecked = [&](const HeardBeacon& b) {
        return std::find(unchecked_.begin(), unchecked_.end(), b.offset) != unchecked_.end();
    };
    // Without a count, the beacons read most fully first: each is kept
    // where it can be on one clock with those kept before it.
    std::vector<const HeardBeacon*> weighed;
    for (const HeardTransmission& t : out)
        for (const HeardBeacon& b : t.beacons)
            if (isUnchecked(b))
                weighed.push_back(&b);
    std::stable_sort(weighed.begin(), weighed.end(),
                     [](const auto* x, const auto* y) { return x->confidence > y->confidence; });
    std::vector<const HeardBeacon*> kept;
    std::vector<double> left;
    for (const HeardBeacon* b : weighed) {
        const bool fits = counts_.empty()
                              ? std::all_of(kept.begin(), kept.end(),
                                            [&](const HeardBeacon* k) {
                                                return PartsAgree(k->groups[0], k->offset,
                                                                  b->groups[0], b->offset);
                                            })
                              : partFits(b->groups[0], b->offset);
        if (fits)
            kept.push_back(b);
        else
            left.push_back(b->offset);
    }
    for (HeardTransmission& t : out)
        std::erase_if(t.beacons, [&](const HeardBeacon& b) {
            return std::find(left.begin(), left.end(), b.offset) != left.end();
        });
    unchecked_.clear();
    return out;
}

} // namespace orbisk::audio
