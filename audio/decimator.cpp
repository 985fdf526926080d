// SPDX-License-Identifier: GPL-3.0-or-later
#include "decimator.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <liquid/liquid.h>

namespace orbisk::audio {

namespace {

// Far above any recording's level (full scale is 1), far below what could
// overflow a sum of squares over a spectrum frame.
constexpr float kClip = 1.0e6F;

// Stop-band attenuation of the resampler's filters.
constexpr float kStopBandDb = 60;

msresamp_rrrf Resampler(void* p) {
    return static_cast<msresamp_rrrf>(p);
}

} // namespace

Decimator::Decimator(double inputRate) {
    if (std::abs(inputRate - kWorkRate) > 1e-9)
        resampler_ = msresamp_rrrf_create(static_cast<float>(kWorkRate / inputRate), kStopBandDb);
}

Decimator::~Decimator() {
    if (resampler_ != nullptr)
        msresamp_rrrf_destroy(Resampler(resampler_));
}

void Decimator::process(std::span<const float> in, std::vector<float>& out) {
    clean_.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float x = in[i];
        clean_[i] = std::isfinite(x) ? std::clamp(x, -kClip, kClip) : 0.0F;
    }
    if (resampler_ == nullptr) {
        out.insert(out.end(), clean_.begin(), clean_.end());
        return;
    }
    // liquid-dsp writes at most ceil(1 + 2 r n) samples; r <= 1 here.
    resampled_.resize(2 * in.size() + 16);
    unsigned int written = 0;
    msresamp_rrrf_execute(Resampler(resampler_), clean_.data(),
                          static_cast<unsigned int>(clean_.size()), resampled_.data(), &written);
    out.insert(out.end(), resampled_.begin(), resampled_.begin() + written);
}

} // namespace orbisk::audio
