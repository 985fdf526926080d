// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The value of a given rank among many, as std::nth_element finds it, but
// without a branch on the values: the decoder takes medians and percentiles
// of noise, whose comparisons no branch predictor can guess.

#include "vector_clones.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

namespace orbisk::audio {

// For each mask of eight lanes, the lanes set, in order: the permutation
// that packs them at the front of a vector, or (`back`) at its back, the
// first set lane last.
constexpr std::array<std::array<std::uint8_t, 8>, 256> PackLanes(bool back) {
    std::array<std::array<std::uint8_t, 8>, 256> out{};
    for (std::size_t mask = 0; mask < out.size(); ++mask) {
        std::size_t n = 0;
        for (std::uint8_t lane = 0; lane < 8; ++lane)
            if ((mask >> lane & 1) != 0) {
                out[mask][back ? 7 - n : n] = lane;
                ++n;
            }
    }
    return out;
}
inline constexpr std::array<std::array<std::uint8_t, 8>, 256> kPackLanes = PackLanes(false);
inline constexpr std::array<std::array<std::uint8_t, 8>, 256> kPackLanesBack = PackLanes(true);

namespace select_detail {

// Where a pass of SelectRank stands: the values taken, and how many of
// them went below and above the pivot.
struct Split {
    std::size_t taken = 0;
    std::size_t below = 0;
    std::size_t above = 0;
};

#if defined(ORBISK_AVX2_FORMS)
// The start of a pass of SelectRank over floats, eight at a time with
// AVX2: the values below the pivot packed at the front of a vector, stored
// where the next one goes, those above it packed at the back of one, the
// first last, stored where the next one goes from the back: the same
// places as one by one. While 16 values or more are left, the two stores
// (each of a whole vector) lie apart, and within the places not yet taken.
__attribute__((target("avx2,popcnt"))) inline Split SplitEightByEight(const float* x, std::size_t n,
                                                                      float pivot, float* to) {
    const __m256 p = _mm256_set1_ps(pivot);
    Split s{0, 0, n};
    for (; s.taken + 16 <= n; s.taken += 8) {
        const __m256 v = _mm256_loadu_ps(x + s.taken);
        const auto lower =
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(v, p, _CMP_LT_OQ)));
        const auto higher =
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(p, v, _CMP_LT_OQ)));
        const __m256i front = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackLanes[lower].data())));
        const __m256i back = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackLanesBack[higher].data())));
        _mm256_storeu_ps(to + s.below, _mm256_permutevar8x32_ps(v, front));
        _mm256_storeu_ps(to + s.above - 8, _mm256_permutevar8x32_ps(v, back));
        s.below += static_cast<std::size_t>(std::popcount(lower));
        s.above -= static_cast<std::size_t>(std::popcount(higher));
    }
    return s;
}
#endif

} // namespace select_detail

// The value of rank `k` (0 the lowest) among `values`, none of them NaN.
// Each pass copies the values below a pivot (the median of three) to the
// front of the other buffer, those above it to the back, and leaves those
// equal to it out. `spare` holds at least as many values; both are
// overwritten.
template <class T> T SelectRank(std::span<T> values, std::span<T> spare, std::size_t k) {
    T* from = values.data();
    T* to = spare.data();
    const T* x = from;
    std::size_t n = values.size();
    while (n > 1) {
        const T a = x[0];
        const T b = x[n / 2];
        const T c = x[n - 1];
        const T pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        std::size_t i = 0;
        std::size_t below = 0;
        std::size_t above = n;
#if defined(ORBISK_AVX2_FORMS)
        if constexpr (std::is_same_v<T, float>) {
            if (n >= 16 && HasAvx2()) {
                const select_detail::Split split =
                    select_detail::SplitEightByEight(x, n, pivot, to);
                i = split.taken;
                below = split.below;
                above = split.above;
            }
        }
#endif
        for (; i < n; ++i) {
            const T v = x[i];
            to[below] = v;
            to[above - 1] = v;
            below += static_cast<std::size_t>(v < pivot);
            above -= static_cast<std::size_t>(pivot < v);
        }
        if (k >= below && k < above)
            return pivot;
        if (k < below) {
            x = to;
            n = below;
        } else {
            x = to + above;
            n -= above;
            k -= above;
        }
        std::swap(from, to);
    }
    return x[0];
}

} // namespace orbisk::audio
