// SPDX-License-Identifier: GPL-3.0-or-later
#include "decimator.h"

#include "vector_clones.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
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

// A sample as later stages take it: one that is not finite is silence,
// and one beyond kClip is clipped to it. Worked out on the bits, without a
// branch, so that the compiler can clean several at once in vector lanes:
// a float's magnitude orders as its bits with the sign cleared do, and
// infinities and NaNs lie above every finite value.
inline float Clean(float sample) {
    constexpr auto kClipBits = std::bit_cast<std::int32_t>(kClip);
    constexpr std::int32_t kInfinityBits = 0x7f800000;
    constexpr std::int32_t kMagnitude = 0x7fffffff;
    const auto b = std::bit_cast<std::int32_t>(sample);
    const std::int32_t magnitude = b & kMagnitude;
    const std::int32_t inside = magnitude <= kClipBits ? -1 : 0;
    const std::int32_t finite = magnitude < kInfinityBits ? -1 : 0;
    const std::int32_t clipped = (b ^ magnitude) | kClipBits; // its sign, kClip's magnitude
    return std::bit_cast<float>((b & inside) | (clipped & ~inside & finite));
}

// Every sample of `in` cleaned into `out`, eight at a time.
ORBISK_VECTOR_CLONES
void CleanAll(const float* __restrict in, float* __restrict out, std::size_t n) {
    std::size_t i = 0;
    for (; i + kCleanTogether <= n; i += kCleanTogether)
        for (std::size_t k = 0; k < kCleanTogether; ++k)
            out[i + k] = Clean(in[i + k]);
    for (; i < n; ++i)
        out[i] = Clean(in[i]);
}

// The running sums of a dot product added up, in order.
float Total(const std::array<float, 8>& sums) {
    float total = 0;
    for (float v : sums)
        total += v;
    return total;
}

// Appends to `out` the filtered samples of the `size` samples of `line` at
// every `step`th sample, as far as the taps reach; returns the sample the
// next output begins at. Each output from eight running sums, so that the
// compiler can use vector lanes (eight to a register where the processor
// has AVX2, with the same sums in the same order as four to a register);
// several outputs at a time, so that the additions of one need not wait
// for those of another: eight where the processor has AVX2 (`wide`), whose
// sixteen registers hold all their sums, else four. (The eight and the four
// are written out: a template over their number compiled to slower code.)
ORBISK_VECTOR_CLONES
std::size_t Decimate(const float* line, std::size_t size, const std::vector<float>& taps,
                     std::size_t step, bool wide, std::vector<float>& out) {
    const std::size_t length = taps.size();
    std::size_t at = 0;
    if (wide) {
        for (; at + 7 * step + length <= size; at += 8 * step) {
            std::array<float, 8> s0{};
            std::array<float, 8> s1{};
            std::array<float, 8> s2{};
            std::array<float, 8> s3{};
            std::array<float, 8> s4{};
            std::array<float, 8> s5{};
            std::array<float, 8> s6{};
            std::array<float, 8> s7{};
            const float* x0 = line + at;
            const float* x1 = x0 + step;
            const float* x2 = x1 + step;
            const float* x3 = x2 + step;
            const float* x4 = x3 + step;
            const float* x5 = x4 + step;
            const float* x6 = x5 + step;
            const float* x7 = x6 + step;
            for (std::size_t k = 0; k < length; k += 8) {
                for (std::size_t lane = 0; lane < 8; ++lane)
                    s0[lane] += taps[k + lane] * x0[k + lane];
                for (std::size_t lane = 0; lane < 8; ++lane)
                    s1[lane] += taps[k + lane] * x1[k + lane];
                for (std::size_t lane = 0; lane < 8; ++lane)
                    s2[lane] += taps[k + lane] * x2[k + lane];
                for (std::size_t lane = 0; lane < 8; ++lane)
                    s3[lane] += taps[k + lane] * x3[k + lane];
                for (std::size_t lane = 0; lane < 8; ++lane)
                    s4[lane] += taps[k + lane] * x4[k + lane];
                for (std::size_t lane = 0; lane < 8; ++lane)
                    s5[lane] += taps[k + lane] * x5[k + lane];
                for (std::size_t lane = 0; lane < 8; ++lane)
                    s6[lane] += taps[k + lane] * x6[k + lane];
                for (std::size_t lane = 0; lane < 8; ++lane)
                    s7[lane] += taps[k + lane] * x7[k + lane];
            }
            out.push_back(Total(s0));
            out.push_back(Total(s1));
            out.push_back(Total(s2));
            out.push_back(Total(s3));
            out.push_back(Total(s4));
            out.push_back(Total(s5));
            out.push_back(Total(s6));
            out.push_back(Total(s7));
        }
    }
    for (; at + 3 * step + length <= size; at += 4 * step) {
        std::array<float, 8> s0{};
        std::array<float, 8> s1{};
        std::array<float, 8> s2{};
        std::array<float, 8> s3{};
        const float* x0 = line + at;
        const float* x1 = x0 + step;
        const float* x2 = x1 + step;
        const float* x3 = x2 + step;
        for (std::size_t k = 0; k < length; k += 8) {
            for (std::size_t lane = 0; lane < 8; ++lane)
                s0[lane] += taps[k + lane] * x0[k + lane];
            for (std::size_t lane = 0; lane < 8; ++lane)
                s1[lane] += taps[k + lane] * x1[k + lane];
            for (std::size_t lane = 0; lane < 8; ++lane)
                s2[lane] += taps[k + lane] * x2[k + lane];
            for (std::size_t lane = 0; lane < 8; ++lane)
                s3[lane] += taps[k + lane] * x3[k + lane];
        }
        out.push_back(Total(s0));
        out.push_back(Total(s1));
        out.push_back(Total(s2));
        out.push_back(Total(s3));
    }
    for (; at + length <= size; at += step) {
        std::array<float, 8> sums{};
        const float* x = line + at;
        for (std::size_t k = 0; k < length; k += 8)
            for (std::size_t lane = 0; lane < 8; ++lane)
                sums[lane] += taps[k + lane] * x[k + lane];
        out.push_back(Total(sums));
    }
    return at;
}

// Whether Decimate takes eight outputs at a time.
bool WideDecimation() {
#if defined(ORBISK_AVX2_FORMS)
    return HasAvx2();
#else
    return false;
#endif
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
        lineSize_ = line_.size();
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
    std::span<float> stepped;
    if (step_ > 1) {
        // Cleaned straight onto the end of the samples not yet used up (the
        // buffer only grows, so that it is not filled with zeros first for
        // every block), and those left moved to its front.
        const std::size_t kept = lineSize_;
        if (line_.size() < kept + in.size())
            line_.resize(kept + in.size());
        CleanAll(in.data(), line_.data() + kept, in.size());
        lineSize_ = kept + in.size();
        between_.clear();
        const std::size_t at =
            Decimate(line_.data(), lineSize_, taps_, static_cast<std::size_t>(step_),
                     WideDecimation(), between_);
        std::copy(line_.begin() + static_cast<std::ptrdiff_t>(at),
                  line_.begin() + static_cast<std::ptrdiff_t>(lineSize_), line_.begin());
        lineSize_ -= at;
        stepped = between_;
    } else {
        clean_.resize(in.size());
        CleanAll(in.data(), clean_.data(), in.size());
        stepped = clean_;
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
