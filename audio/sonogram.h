// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Second stage: short-time power spectra of the working-rate samples (FFTW),
// a Hann window of 32 ms every 5 ms. Bin k is k * 31.25 Hz.

#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace orbisk::audio {

inline constexpr int kFftSize = 256;
inline constexpr int kHop = 40;
inline constexpr int kBins = kFftSize / 2 + 1;
inline constexpr double kFrameRate = 8000.0 / kHop; // frames per second
inline constexpr double kBinHz = 8000.0 / kFftSize;

// FFTW's planner is not thread-safe, and recordings are decoded in
// parallel: every plan is made and destroyed under this lock.
std::mutex& FftwPlannerLock();

class Sonogram {
public:
    Sonogram();
    ~Sonogram();
    Sonogram(const Sonogram&) = delete;
    Sonogram& operator=(const Sonogram&) = delete;

    // For every frame completed by `in`, calls `frame` with its kBins powers
    // and the kHop samples at its centre. Frame n covers samples
    // [n * kHop, n * kHop + kFftSize); its centre ones begin at
    // n * kHop + kCentre.
    void process(std::span<const float> in,
                 const std::function<void(std::span<const float>, std::span<const float>)>& frame);

    static constexpr int kCentre = (kFftSize - kHop) / 2;

private:
    std::vector<float> pending_;
    std::size_t start_ = 0; // first sample of the next frame in pending_
    std::vector<float> window_;
    std::vector<float> power_;
    float* input_ = nullptr; // fftwf_malloc'd
    void* output_ = nullptr; // fftwf_complex[kBins]
    void* plan_ = nullptr;
};

} // namespace orbisk::audio
