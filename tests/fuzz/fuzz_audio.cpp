// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: arbitrary bytes as a recording. They go through
// libsndfile by the reader's virtual I/O and on into the listener; bytes that
// are no recording libsndfile reads go to the listener as raw float samples
// (silence, DC, clipping, NaN, infinities) at a sample rate their first byte
// picks, from 8 kHz to 192 kHz. Nothing may crash or hang, and whatever is
// heard must make well-formed log lines.

#include "audio/audio_reader.h"
#include "audio/listener.h"
#include "audio/read_ahead.h"
#include "batch/recording.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace orbisk;

namespace {

// Samples listened to at most, so that a few bytes of a compressed format
// cannot make a run of minutes.
constexpr std::size_t kMaxSamples = 1 << 18;

constexpr double kRates[] = {8000, 11025, 16000, 22050, 44100, 48000, 96000, 192000};

void Require(bool condition) {
    if (!condition)
        std::abort();
}

bool IsGroupCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '.';
}

// What the listener hands out keeps to its interface.
void Check(const std::vector<audio::HeardTransmission>& heard) {
    ReceptionTime start;
    Require(ParseReceptionTime("2026-12-13T07:36:02Z", start).empty());
    for (const audio::HeardTransmission& t : heard) {
        Require(std::isfinite(t.offset));
        for (const audio::HeardBeacon& b : t.beacons) {
            Require(std::isfinite(b.offset));
            Require(b.groupCount >= 0 && b.groupCount <= 5);
            Require(b.confidence >= 0 && b.confidence <= 1);
            for (int g = 0; g < b.groupCount; ++g) {
                const std::string& group = b.groups[static_cast<std::size_t>(g)];
                Require(group.size() ==
                        static_cast<std::size_t>(
                            audio::kBeaconGroupLengths[static_cast<std::size_t>(g)]));
                for (const char c : group)
                    Require(IsGroupCharacter(c));
            }
            if (b.groupCount == 0)
                continue;
            for (const bool timed : {false, true}) {
                const std::string line =
                    HeardBeaconLine(timed ? std::optional(start) : std::nullopt, b);
                BeaconLine parsed;
                ParseBeaconLine(line, parsed);
                Require(parsed.kind == BeaconLine::Kind::Beacon);
                Require(parsed.groupCount == b.groupCount);
                Require(parsed.hasTime == timed);
            }
        }
    }
}

void Listen(audio::Listener& listener, std::span<const float> samples, std::size_t block) {
    for (std::size_t at = 0; at < samples.size(); at += block) {
        listener.push(samples.subspan(at, std::min(block, samples.size() - at)));
        Check(listener.take());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto reader = audio::AudioReader::OpenMemory({data, size}, error);
    if (reader != nullptr) {
        const audio::RecordingInfo& info = reader->info();
        Require(error.empty());
        Require(info.sampleRate >= audio::kMinSampleRate &&
                info.sampleRate <= audio::kMaxSampleRate);
        Require(info.channels >= 1);
        // The last byte picks a channel, sometimes one that is not there.
        const int channel = size > 0 ? data[size - 1] % (info.channels + 2) : 0;
        const bool picked = reader->pickChannel(channel, error);
        Require(picked == (channel <= info.channels) && picked == error.empty());

        // Read and decoded as orbisk-decode does it: the recording read
        // ahead on a thread of its own, each transmission decoded on another.
        audio::Listener listener(audio::ListenerOptions{
            .sampleRate = static_cast<double>(info.sampleRate), .threads = 2});
        const std::size_t blockSize = size > 1 ? 1 + data[1] * 37 : 4096;
        std::size_t total = 0;
        bool ended = false;
        {
            audio::ReadAhead ahead(*reader, blockSize, 3);
            while (total < kMaxSamples) {
                const std::span<const float> block = ahead.next();
                Require(block.size() <= blockSize);
                if (block.empty()) {
                    ended = true;
                    break;
                }
                total += block.size();
                listener.push(block);
                Check(listener.take());
            }
        }
        if (ended) {
            Require(reader->framesRead() == static_cast<std::int64_t>(total));
            (void)reader->problem();
        }
        listener.finish();
        Check(listener.take());
        return 0;
    }
    Require(!error.empty());

    // Raw float samples: byte 0 picks the rate, byte 1 the block size and
    // how often the samples repeat, the rest are the samples.
    if (size < 2)
        return 0;
    audio::Listener listener(audio::ListenerOptions{kRates[data[0] % 8]});
    std::vector<float> samples((size - 2) / sizeof(float));
    // (An empty vector's data() may be null, which memcpy must not be given
    // even for no bytes.)
    if (!samples.empty())
        std::memcpy(samples.data(), data + 2, samples.size() * sizeof(float));
    const std::size_t block = 1 + (data[1] & 0x1F) * 61;
    const int repeats = 1 + (data[1] >> 5) * 8;
    for (int r = 0; r < repeats; ++r)
        Listen(listener, samples, block);
    listener.finish();
    Check(listener.take());
    return 0;
}
