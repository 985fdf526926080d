// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a recording on a thread of its own, a few blocks ahead of the
// decoder: the decoding of a compressed format (Vorbis, Opus, FLAC, MP3)
// then runs beside the listener's work on another core instead of before it.
// The samples and their blocks are the ones AudioReader::read gives, in the
// same order; memory stays at a few blocks whatever the recording's length.

#include "audio/audio_reader.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace orbisk::audio {

class ReadAhead {
public:
    // Reads `reader` (which must outlive this) in blocks of up to
    // `blockSamples`, at most `blocks` of them waiting. The default, 1 MiB,
    // is 5 s of a 48 kHz recording: the listener works in bursts (a
    // transmission read at its end), and the reading goes on through them.
    explicit ReadAhead(AudioReader& reader, std::size_t blockSamples = 4096,
                       std::size_t blocks = 64);
    // Stops the reading and waits for it; the reader may be used again then.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next block, valid until the next call; empty at the end of the
    // recording (then the reader's problem() tells whether it ended early).
    std::span<const float> next();

    // The CPU time the reading thread took, once next() has given the end.
    double readingCpuSeconds() const;

private:
    void run();
    bool roomFor(std::size_t block) const;
    // Blocks beyond the next that must have room before a reading that
    // waits for room goes on: about half of them, and room for the next
    // once the decoder has taken every block read.
    std::size_t resume() const { return (buffers_.size() - 1) / 2; }

    AudioReader& reader_;
    std::vector<std::vector<float>> buffers_;
    std::vector<std::size_t> sizes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0; // blocks read so far
    std::size_t taken_ = 0;  // blocks given out so far, the last one still in use
    bool done_ = false;      // the thread has read its last and let go of the reader
    bool stop_ = false;
    bool readerWaits_ = false;  // for room
    bool decoderWaits_ = false; // for a block
    double readingCpu_ = 0;
    std::thread thread_;
};

} // namespace orbisk::audio
