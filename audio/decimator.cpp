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

// Stop-band attenuation of the filters.
constexpr float kStopBandDb = 60;
// Everything up to here is kept; from kWorkRate - kKeep on is what would
// fold back below it, and is filtered out.
constexpr double kKeep = 3300;

} // namespace

Decimator::Decimator(double inputRate) {
    // An integer step down to the lowest rate at or above the working rate
    // (cheap: one output in every `step_` is computed), then, where that
    // rate is not the working rate already, a polyphase resampler over the
    // few samples left.
    step_ = std::max(1, static_cast<int>(std::floor(inputRate / kWorkRate + 1e-9)));
    const double between = inputRate / step_;
    if (step_ > 1) {
        const double transition = (kWorkRate - 2 * kKeep) / inputRate;
        const unsigned length = std::max(static_cast<unsigned>(estimate_req_filter_len(
                                             static_cast<float>(transition), kStopBandDb)),
                                         static_cast<unsigned>(2 * step_ + 1));
        std::vector<float> taps(length);
        liquid_firdes_kaiser(length, static_cast<float>(0.5 * kWorkRate / inputRate), kStopBandDb,
                             0, taps.data());
        auto decim = firdecim_rrrf_create(static_cast<unsigned>(step_), taps.data(), length);
        firdecim_rrrf_set_scale(decim, 1.0F / static_cast<float>(step_));
        decim_ = decim;
        delay_ += (length - 1) / 2.0 / inputRate;
    }
    if (std::abs(between - kWorkRate) > 1e-6) {
        auto resamp = resamp_rrrf_create_default(static_cast<float>(kWorkRate / between));
        resamp_ = resamp;
        delay_ += resamp_rrrf_get_delay(resamp) / kWorkRate;
    }
}

Decimator::~Decimator() {
    if (decim_ != nullptr)
        firdecim_rrrf_destroy(static_cast<firdecim_rrrf>(decim_));
    if (resamp_ != nullptr)
        resamp_rrrf_destroy(static_cast<resamp_rrrf>(resamp_));
}

void Decimator::process(std::span<const float> in, std::vector<float>& out) {
    clean_.insert(clean_.end(), in.begin(), in.end());
    for (std::size_t i = clean_.size() - in.size(); i < clean_.size(); ++i) {
        const float x = clean_[i];
        clean_[i] = std::isfinite(x) ? std::clamp(x, -kClip, kClip) : 0.0F;
    }
    // Whole steps only; the rest waits for the next block.
    const std::size_t steps = clean_.size() / static_cast<std::size_t>(step_);
    const std::size_t used = steps * static_cast<std::size_t>(step_);
    std::span<float> stepped(clean_.data(), used);
    if (decim_ != nullptr) {
        between_.resize(steps);
        firdecim_rrrf_execute_block(static_cast<firdecim_rrrf>(decim_), clean_.data(),
                                    static_cast<unsigned>(steps), between_.data());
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
    clean_.erase(clean_.begin(), clean_.begin() + static_cast<std::ptrdiff_t>(used));
}

} // namespace orbisk::audio
