// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small recordings made in a test with libsndfile.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace orbisk::testing {

// Writes `samples` (interleaved, `channels` a frame) to `path` in
// `format` (SF_FORMAT_WAV | SF_FORMAT_PCM_16 and the like); with `bext`, a
// Broadcast WAV header too. Whether that worked.
inline bool WriteRecording(const QString& path, int format, int rate, int channels,
                           const std::vector<float>& samples,
                           const SF_BROADCAST_INFO* bext = nullptr) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    bool ok = bext == nullptr ||
              sf_command(file, SFC_SET_BROADCAST_INFO, const_cast<SF_BROADCAST_INFO*>(bext),
                         sizeof *bext) == SF_TRUE;
    const auto frames = static_cast<sf_count_t>(samples.size()) / channels;
    ok = ok && sf_writef_float(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && ok;
}

// `frames` frames of a tone on every channel, channel c at (c + 1) * `hz`,
// amplitude 0.5.
inline std::vector<float> Tones(int frames, int rate, int channels, double hz = 440) {
    std::vector<float> samples(static_cast<std::size_t>(frames) *
                               static_cast<std::size_t>(channels));
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples[static_cast<std::size_t>(i * channels + c)] =
                static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * (c + 1) * i / rate));
        }
    }
    return samples;
}

} // namespace orbisk::testing
