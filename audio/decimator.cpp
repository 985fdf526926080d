// SPDX-License-Identifier: GPL-3.0-or-later
#include "decimator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <liquid/liquid.h>

namespace orbisk::audio {

namespace {

// Far above any recording's level (full scale is 1), far below what could
// overflow a sum of squares over a spectrum frame.
constexpr float kClip = 1.0e6F;

// Stop-band attenuation of the filters.
constexpr float kStopBandDb = 60;
// Everything up to here is kept; from kWorkRate - kKeep on is what would
// fold back below it, and is filtered out.
constexpr double kKeep = 3300;

// Samples cleaned together (integer vector lanes).
constexpr std::size_t kCleanTogether = 8;

// `Count` samples as later stages take them: a sample that is not finite
// is silence, and one beyond kClip is clipped to it. Worked out on the
// bits, without a branch: a float's magnitude orders as its bits with the
// sign cleared do, and infinities and NaNs lie above every finite value.
template <std::size_t Count> void Clean(const float* in, float* out) {
    constexpr auto kClipBits = std::bit_cast<std::int32_t>(kClip);
    constexpr std::int32_t kInfinityBits = 0x7f800000;
    constexpr std::int32_t kMagnitude = 0x7fffffff;
    std::array<std::int32_t, Count> bits;
    std::memcpy(bits.data(), in, sizeof bits);
    for (std::int32_t& b : bits) {
        const std::int32_t magnitude = b & kMagnitude;
        const std::int32_t inside = -static_cast<std::int32_t>(magnitude <= kClipBits);
        const std::int32_t finite = -static_cast<std::int32_t>(magnitude < kInfinityBits);
        const std::int32_t clipped = (b ^ magnitude) | kClipBits; // its sign, kClip's magnitude
        b = (b & inside) | (clipped & ~inside & finite);
    }
    std::memcpy(out, bits.data(), sizeof bits);
}

// The running sums of a dot product added up, in order.
float Total(const std::array<float, 8>& sums) {
    float total = 0;
    for (float v : sums)
        total += v;
    return total;
}

} // namespace

Decimator::Decimator(double inputRate) {
    // An integer step down to the lowest rate at or above the working rate
    // (cheap: one output in every `step_` is computed), then, where that
    // rate is not the working rate already, a polyphase resampler over the
    // few samples left.
    step_ = std::max(1, static_cast<int>(std::floor(inputRate / kWorkRate + 1e-9)));
    const double between = inputRate / step_;
    if (step_ > 1) {
        // liquid-dsp designs the filter (Kaiser window); it runs here, on
        // whole blocks, computing only the samples that are kept.
        const double transition = (kWorkRate - 2 * kKeep) / inputRate;
        const unsigned length = std::max(static_cast<unsigned>(estimate_req_filter_len(
                                             static_cast<float>(transition), kStopBandDb)),
                                         static_cast<unsigned>(2 * step_ + 1));
        taps_.resize(length);
        liquid_firdes_kaiser(length, static_cast<float>(0.5 * kWorkRate / inputRate), kStopBandDb,
                             0, taps_.data());
        float sum = 0;
        for (float t : taps_)
            sum += t;
        for (float& t : taps_)
            t /= sum; // a gain of one at 0 Hz
        // Padded to whole groups of eight for the dot product.
        while (taps_.size() % 8 != 0)
            taps_.push_back(0.0F);
        line_.assign(taps_.size() - 1, 0.0F);
        delay_ += (length - 1) / 2.0 / inputRate;
    }
    if (std::abs(between - kWorkRate) > 1e-6) {
        auto resamp = resamp_rrrf_create_default(static_cast<float>(kWorkRate / between));
        resamp_ = resamp;
        delay_ += resamp_rrrf_get_delay(resamp) / kWorkRate;
    }
}

Decimator::~Decimator() {
    if (resamp_ != nullptr)
        resamp_rrrf_destroy(static_cast<resamp_rrrf>(resamp_));
}

void Decimator::process(std::span<const float> in, std::vector<float>& out) {
    clean_.resize(in.size());
    std::size_t i = 0;
    for (; i + kCleanTogether <= in.size(); i += kCleanTogether)
        Clean<kCleanTogether>(in.data() + i, clean_.data() + i);
    for (; i < in.size(); ++i)
        Clean<1>(in.data() + i, clean_.data() + i);
    std::span<float> stepped(clean_);
    if (step_ > 1) {
        line_.insert(line_.end(), clean_.begin(), clean_.end());
        between_.clear();
        const std::size_t length = taps_.size();
        const auto step = static_cast<std::size_t>(step_);
        std::size_t at = 0;
        // Each output from eight running sums, so that the compiler can use
        // vector lanes; two outputs at a time, so that the additions of one
        // need not wait for those of the other.
        for (; at + step + length <= line_.size(); at += 2 * step) {
            std::array<float, 8> first{};
            std::array<float, 8> second{};
            const float* x = line_.data() + at;
            const float* y = x + step;
            for (std::size_t k = 0; k < length; k += 8) {
                for (std::size_t lane = 0; lane < 8; ++lane)
                    first[lane] += taps_[k + lane] * x[k + lane];
                for (std::size_t lane = 0; lane < 8; ++lane)
                    second[lane] += taps_[k + lane] * y[k + lane];
            }
            between_.push_back(Total(first));
            between_.push_back(Total(second));
        }
        for (; at + length <= line_.size(); at += step) {
            std::array<float, 8> sums{};
            const float* x = line_.data() + at;
            for (std::size_t k = 0; k < length; k += 8)
                for (std::size_t lane = 0; lane < 8; ++lane)
                    sums[lane] += taps_[k + lane] * x[k + lane];
            between_.push_back(Total(sums));
        }
        line_.erase(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(at));
        stepped = between_;
    }
    if (resamp_ != nullptr) {
        // At most ceil(rate * n) + 1 out per n in; rate <= 1 here.
        resampled_.resize(stepped.size() + 4);
        unsigned written = 0;
        resamp_rrrf_execute_block(static_cast<resamp_rrrf>(resamp_), stepped.data(),
                                  static_cast<unsigned>(stepped.size()), resampled_.data(),
                                  &written);
        out.insert(out.end(), resampled_.begin(), resampled_.begin() + written);
    } else {
        out.insert(out.end(), stepped.begin(), stepped.end());
    }
}

} // namespace orbisk::audio
