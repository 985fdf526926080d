// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// First stage: the recording's samples brought to the working rate. Samples
// that are not finite are read as silence, and huge ones are clipped, so
// nothing later can overflow. liquid-dsp's multi-stage resampler (half-band
// decimators, then an arbitrary-rate stage) filters and resamples.

#include <span>
#include <vector>

namespace orbisk::audio {

// The rate every later stage works at: the tone lies below 3,200 Hz.
inline constexpr double kWorkRate = 8000;

class Decimator {
public:
    explicit Decimator(double inputRate);
    ~Decimator();
    Decimator(const Decimator&) = delete;
    Decimator& operator=(const Decimator&) = delete;

    // Appends the working-rate samples for `in` to `out`.
    void process(std::span<const float> in, std::vector<float>& out);

private:
    void* resampler_ = nullptr; // msresamp_rrrf; none when the rate is already right
    std::vector<float> clean_;
    std::vector<float> resampled_;
};

} // namespace orbisk::audio
