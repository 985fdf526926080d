// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a recording with libsndfile: from a file, from a pipe or from
// memory, in blocks, as mono float samples.
//
// Every format libsndfile reads is read (WAV, RF64, AIFF, FLAC, OGG Vorbis
// and Opus, MP3, ...), at the rate it was recorded: nothing is resampled.
// Integer samples are scaled to -1..1; float samples pass unchanged, NaN and
// infinities too. Memory stays the same whatever the recording's length.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orbisk::audio {

inline constexpr int kMinSampleRate = 8000;
inline constexpr int kMaxSampleRate = 192000;

// How many bytes at the start of an input tell a recording from a text.
inline constexpr std::size_t kSignatureBytes = 12;

// Whether `head`, the first bytes of an input, start the way a recording
// does: the signature of a container libsndfile reads (RIFF/WAVE, RF64,
// Wave64, AIFF, FLAC, Ogg, CAF, AU, an ID3 tag or an MPEG audio frame).
bool HasAudioSignature(std::string_view head);

// A date and time of the proleptic Gregorian calendar, checked.
struct CivilTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The origination date and time of a Broadcast WAV file ("bext" chunk):
// "yyyy-mm-dd" and "hh:mm:ss", the separators may be any of "-_:./ ".
// Empty when either is missing, malformed or impossible.
std::optional<CivilTime> ReadOrigination(std::string_view date, std::string_view time);

struct RecordingInfo {
    std::string
        format; // libsndfile's name of the container, e.g. "FLAC (Free Lossless Audio Codec)"
    int sampleRate = 0;
    int channels = 0;
    std::int64_t frames = -1; // -1 when the recording does not say (a stream)
    std::optional<CivilTime> origination;
};

class AudioReader {
public:
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // Each returns the reader, or null with the reason in `error` when the
    // bytes are no recording libsndfile reads or its sample rate is out of
    // range.
    //
    // A file by its name.
    static std::unique_ptr<AudioReader> OpenFile(const std::string& path, std::string& error);
    // The bytes from `fd` on, of which `head` were read already (they are
    // not read again; the descriptor stays the caller's and must outlive the
    // reader). A pipe is read once from start to end: the first megabyte is
    // kept so libsndfile can look back into the header.
    static std::unique_ptr<AudioReader> OpenDescriptor(int fd, std::string_view head,
                                                       std::string& error);
    // Bytes in memory, which must outlive the reader.
    static std::unique_ptr<AudioReader> OpenMemory(std::span<const std::uint8_t> bytes,
                                                   std::string& error);

    const RecordingInfo& info() const;

    // Which channel read() gives: 0 (the default) the mean of all of them,
    // 1 to channels one of them. False, with the reason, for a channel the
    // recording does not have.
    bool pickChannel(int channel, std::string& error);

    // The next samples, up to out.size(); how many were read. 0 at the end
    // of the recording, or where it could not be read further: see problem().
    std::size_t read(std::span<float> out);

    // Frames read so far.
    std::int64_t framesRead() const;

    // Once read() returned 0: empty when the recording ended where it says
    // it ends, otherwise why it ended early (cut short, damaged).
    std::string problem() const;

private:
    struct State;
    explicit AudioReader(std::unique_ptr<State> state);
    static std::unique_ptr<AudioReader> Open(std::unique_ptr<State> state, std::string& error);
    std::unique_ptr<State> state_;
};

} // namespace orbisk::audio
