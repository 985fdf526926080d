// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// First stage: the recording's samples brought to the working rate. Samples
// that are not finite are read as silence, and huge ones are clipped, so
// nothing later can overflow. A decimating FIR filter (designed by
// liquid-dsp) steps down by a whole factor, and where the rate left is not
// the working rate, liquid-dsp's polyphase resampler goes the rest of the way.

#include <cstddef>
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

    // Seconds by which the output lags the input.
    double delay() const { return delay_; }

private:
    int step_ = 1;
    std::vector<float> taps_; // the decimating filter, when step_ > 1
    std::vector<float> line_; // input samples not yet used up: the first lineSize_
    std::size_t lineSize_ = 0;
    void* resamp_ = nullptr; // resamp_rrrf, when the stepped rate is not the working rate
    double delay_ = 0;
    std::vector<float> clean_;
    std::vector<float> between_;
    std::vector<float> resampled_;
};

} // namespace orbisk::audio
