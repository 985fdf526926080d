// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/read_ahead.h"

#include <algorithm>
#include <ctime>

namespace orbisk::audio {

namespace {

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

ReadAhead::ReadAhead(AudioReader& reader, std::size_t blockSamples, std::size_t blocks)
    : reader_(reader),
      // One block is the decoder's while the others fill: at least two.
      buffers_(std::max<std::size_t>(blocks, 2),
               std::vector<float>(std::max<std::size_t>(blockSamples, 1))),
      sizes_(buffers_.size(), 0), thread_([this] { run(); }) {}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Block `block` takes the buffer of block - buffers, which must have been
// given out and handed back (the one given out last is still in use).
bool ReadAhead::roomFor(std::size_t block) const {
    return block < taken_ + buffers_.size() - 1;
}

void ReadAhead::run() {
    const double cpuStart = ThreadCpuSeconds();
    for (std::size_t block = 0;; ++block) {
        {
            // Where there is no room, the reading waits until about half
            // the buffers are free again, so that the threads do not wake
            // each other for every block.
            std::unique_lock lock(mutex_);
            if (!roomFor(block)) {
                readerWaits_ = true;
                changed_.wait(lock, [&] { return stop_ || roomFor(block + resume()); });
                readerWaits_ = false;
            }
            if (stop_)
                break;
        }
        const std::size_t slot = block % buffers_.size();
        const std::size_t n = reader_.read(buffers_[slot]);
        if (n == 0)
            break;
        std::lock_guard lock(mutex_);
        sizes_[slot] = n;
        filled_ = block + 1;
        if (decoderWaits_)
            changed_.notify_all();
    }
    const double cpu = ThreadCpuSeconds() - cpuStart;
    std::lock_guard lock(mutex_);
    readingCpu_ = cpu;
    done_ = true;
    changed_.notify_all();
}

std::span<const float> ReadAhead::next() {
    std::unique_lock lock(mutex_);
    // The block given out last, if any, is handed back now.
    const std::size_t block = taken_;
    if (block >= filled_ && !done_) {
        decoderWaits_ = true;
        changed_.wait(lock, [&] { return block < filled_ || done_; });
        decoderWaits_ = false;
    }
    if (block >= filled_)
        return {};
    taken_ = block + 1;
    if (readerWaits_ && roomFor(filled_ + resume()))
        changed_.notify_all();
    const std::size_t slot = block % buffers_.size();
    return std::span<const float>(buffers_[slot].data(), sizes_[slot]);
}

double ReadAhead::readingCpuSeconds() const {
    std::lock_guard lock(mutex_);
    return readingCpu_;
}

} // namespace orbisk::audio
