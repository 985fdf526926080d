// SPDX-License-Identifier: GPL-3.0-or-later
#include "sonogram.h"

#include "vector_clones.h"

#include <cmath>
#include <fftw3.h>
#include <mutex>
#include <numbers>

namespace orbisk::audio {

std::mutex& FftwPlannerLock() {
    static std::mutex lock;
    return lock;
}

Sonogram::Sonogram() : window_(kFftSize), power_(kBins) {
    double sum = 0;
    for (int i = 0; i < kFftSize; ++i) {
        window_[i] =
            static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / kFftSize));
        sum += double(window_[i]) * window_[i];
    }
    // Scaled so that white noise of variance s^2 gives a mean bin power of s^2.
    const auto scale = static_cast<float>(1.0 / std::sqrt(sum));
    for (float& w : window_)
        w *= scale;
    const std::lock_guard<std::mutex> guard(FftwPlannerLock());
    input_ = fftwf_alloc_real(kFftSize);
    auto* out = fftwf_alloc_complex(kBins);
    output_ = out;
    plan_ = fftwf_plan_dft_r2c_1d(kFftSize, input_, out, FFTW_ESTIMATE);
}

Sonogram::~Sonogram() {
    const std::lock_guard<std::mutex> guard(FftwPlannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    fftwf_free(input_);
    fftwf_free(output_);
}

namespace {

// The frame's samples through the window.
ORBISK_VECTOR_CLONES
void Windowed(const float* __restrict x, const float* __restrict window, float* __restrict out) {
    for (int i = 0; i < kFftSize; ++i)
        out[i] = x[i] * window[i];
}

// The power of each bin of a transform.
void PowersOneByOne(const fftwf_complex* __restrict bins, float* __restrict power) {
    for (int k = 0; k < kBins; ++k)
        power[k] = bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1];
}

#if defined(ORBISK_AVX2_FORMS)
// The same, eight bins at a time: each bin's real and imaginary parts
// squared side by side, then added pairwise (the real part's square plus
// the imaginary part's, as one by one), and the halves put back in order.
// (The compiler leaves the loop above one by one: the parts lie interleaved.)
__attribute__((target("avx2"))) void PowersEightByEight(const fftwf_complex* __restrict bins,
                                                        float* __restrict power) {
    constexpr int kLanes = 8;
    const float* parts = &bins[0][0];
    int k = 0;
    for (; k + kLanes <= kBins; k += kLanes) {
        const __m256 a = _mm256_loadu_ps(parts + 2 * k);
        const __m256 b = _mm256_loadu_ps(parts + 2 * k + kLanes);
        // Bins k to k + 1, k + 4 to k + 5, k + 2 to k + 3, k + 6 to k + 7.
        const __m256 sums = _mm256_hadd_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b));
        _mm256_storeu_ps(power + k, _mm256_castpd_ps(_mm256_permute4x64_pd(
                                        _mm256_castps_pd(sums), _MM_SHUFFLE(3, 1, 2, 0))));
    }
    for (; k < kBins; ++k)
        power[k] = bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1];
}
#endif

void Powers(const fftwf_complex* __restrict bins, float* __restrict power) {
#if defined(ORBISK_AVX2_FORMS)
    if (HasAvx2()) {
        PowersEightByEight(bins, power);
        return;
    }
#endif
    PowersOneByOne(bins, power);
}

} // namespace

void Sonogram::process(
    std::span<const float> in,
    const std::function<void(std::span<const float>, std::span<const float>)>& frame) {
    pending_.insert(pending_.end(), in.begin(), in.end());
    auto* out = static_cast<fftwf_complex*>(output_);
    while (pending_.size() - start_ >= static_cast<std::size_t>(kFftSize)) {
        const float* x = pending_.data() + start_;
        Windowed(x, window_.data(), input_);
        fftwf_execute(static_cast<fftwf_plan>(plan_));
        Powers(out, power_.data());
        frame(power_, std::span<const float>(x + kCentre, kHop));
        start_ += kHop;
    }
    if (start_ > 8192) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
}

} // namespace orbisk::audio
