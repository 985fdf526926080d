// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The value of a given rank among many, as std::nth_element finds it, but
// without a branch on the values: the decoder takes medians and percentiles
// of noise, whose comparisons no branch predictor can guess.

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

namespace orbisk::audio {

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
        std::size_t below = 0;
        std::size_t above = n;
        for (std::size_t i = 0; i < n; ++i) {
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
