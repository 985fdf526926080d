// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Synthetic recordings of a VE-DE pass: the beacon keyed in Morse at exact
// machine timing, through the channel a listener's receiver sees (Doppler,
// fading, noise, a pass band, other signals), with the truth of what was
// sent. Used by the tests and the benchmarks of the audio decoder, and by
// the program make-pass. Qt-free.
//
// The audio is made as a stream: PassSynth::render() hands out the next
// block of samples, so a recording of any length is never held whole. Only
// the schedule of what is sent (the text and its element times) is made up
// front. Every sample depends only on the options and the seed, never on
// how the stream is cut into blocks.
//
// Levels (full scale is +-1.0):
// - The noise has a fixed density N0 = 8e-8 per Hz (of full scale squared),
//   white up to half the sample rate: a noise power of N0 * fs / 2, an RMS
//   of 0.018 (35 dB below full scale) at 8 kHz and 0.088 (21 dB) at 192 kHz.
// - The beacon's tone is scaled to the SNR: its key-down power is
//   SNR * N0 * 2500, so +20 dB SNR is a tone of amplitude 0.2 (14 dB below
//   full scale) and -15 dB one of 0.0036. The beacon with its fading's
//   peaks (Rayleigh fading rarely rises 10 dB above its mean), harmonics
//   and the noise stays below full scale at +20 dB SNR at any sample rate,
//   so nothing clips in 16 bit; lower SNRs are quieter still. An
//   interfering station and a carrier add their own levels: both as strong
//   as the beacon, on top of a Rayleigh peak, may clip a rare sample (one in
//   20 minutes of 48 kHz audio when tried). Without noise (noise = false) the tone is scaled to
//   `snrDb` all the same.
// - The SNR is the key-down power of the tone (the fundamental, harmonics
//   not counted) averaged over the fading, which has unit mean power,
//   against the noise power in 2,500 Hz. The pass band filters tone and
//   noise alike after they are added: inside the band its gain is 1, so
//   the SNR holds there for a tone inside the band.
// - `gainDb` scales the finished samples, all levels above with them.
// - Samples beyond full scale are counted (clippedSamples()); the file
//   writer clips them.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace orbisk::synth {

struct PassOptions {
    // Recording
    double sampleRate = 8000; // 8,000 to 192,000 Hz
    int channels = 1;         // 1 or 2
    int signalChannel = 0;    // stereo: the channel that carries the signals (0 or 1)
    // Length in seconds; 0: up to the end of the last of `beacons` beacons
    // (then `beacons` must be given) plus `tail` seconds.
    double duration = 0;
    double tail = 2;
    std::uint64_t seed = 1;

    // What is sent
    std::string ident = "VEDE";       // UT1; empty: beacons without it
    std::optional<std::uint32_t> ut2; // UT2 of the first beacon; random if unset
    int beacons = -1;                 // how many; -1: as many as fit
    // Seconds from the first sample to the first beacon's first mark; negative
    // starts the recording inside it.
    double firstAt = 1;
    double pause = 4; // seconds of silence after each transmission at least
    // Seconds from one beacon's start to the next; 0: the next whole second
    // after the pause (beacons always start whole seconds apart, so UT2,
    // which counts seconds, advances by the seconds between their starts).
    double period = 0;
    std::string between; // words sent after each beacon, after a pause ("DE VEDE")
    int randomWords = 0; // and this many random callsign-like words with them

    // Timing
    double wpm = 20;          // PARIS: a unit is 1.2 / wpm seconds
    double wordGapUnits = 7;  // 5 for short word gaps as some transmitters send
    double runTogether = 0;   // share of word gaps only 3 units long (words run together)
    double dropoutRate = 0;   // dropouts inside marks, per second of key-down time
    double dropoutMaxMs = 15; // their length: 1 ms to this
    double shapingMs = 4;     // raised-cosine rise and fall time of the keying

    // Tone
    double toneHz = 800;
    std::optional<double> harmonic2Db; // level of the harmonic at 2x the tone (dB to the tone)
    std::optional<double> harmonic3Db; // and at 3x
    // Doppler: an S-curve of a pass, amplitude * (c - t) / sqrt((t - c)^2 + T^2)
    // with T = amplitude / maxRate, so it sweeps from about +amplitude to
    // -amplitude and is steepest (maxRate Hz/s) at its centre c. A plain
    // residual of a few hundred Hz is a small curve (amplitude 300, rate 10).
    double dopplerHz = 0;                // amplitude; 0: no Doppler
    double dopplerRate = 50;             // Hz/s at closest approach
    std::optional<double> dopplerCentre; // seconds; unset: the middle of the recording
    // A ground station correcting every `dopplerStep` seconds: what is left is
    // curve(t) - curve(floor(t / step) * step). 0: uncorrected.
    double dopplerStep = 0;

    // Fading of the beacon's signal (both have unit mean power)
    double rayleighHz = 0;   // Rayleigh fading of this Doppler spread (Gaussian spectrum); 0: none
    double spinHz = 0;       // periodic fading of a tumbling satellite, nulls per second; 0: none
    double spinDepthDb = 20; // depth of its nulls below its peaks
    double fadeInAt = -1;    // the signal is absent until this second (< 0: from the start)
    double fadeInRamp = 3;   // and comes up over this many seconds

    // Noise and receiver
    double snrDb = 15;
    bool noise = true;
    double bandLowHz = 0;  // receiver pass band (Butterworth high- and low-pass);
    double bandHighHz = 0; // 0 and 0: none
    int bandOrder = 6;     // order of each of the two filters
    // The recording level: every sample scaled by this last (dB). Below 0 it
    // makes a quieter recording, whose FLAC file is smaller.
    double gainDb = 0;

    // Other signals (on the signal channel, neither faded nor shifted)
    std::optional<double> interfererOffsetHz; // another CW station, offset from the tone
    double interfererDb = 0;                  // its key-down power to the beacon's
    double interfererWpm = 0;                 // 0: random, 12 to 28
    std::optional<double> carrierOffsetHz;    // an unkeyed carrier, offset from the tone
    double carrierDb = 0;

    // Throws std::invalid_argument with a reason when a value is out of range.
    void validate() const;
};

enum class Sender { Beacon, Words, Interferer };

struct SentCharacter {
    char character;
    double start; // seconds from the first sample to its first mark's start
    double end;   // and to its last mark's end
};

struct SentWord {
    std::vector<SentCharacter> characters;
};

struct SentTransmission {
    Sender sender = Sender::Beacon;
    std::vector<SentWord> words;
    double start = 0;                // first mark
    double end = 0;                  // last mark's end
    double ut2Start = 0;             // beacons: UT2's first mark
    double toneHz = 0;               // at UT2 (beacons) or at the start
    std::vector<std::string> groups; // beacons: UT2 to UT6
    int firstGroupWord = 0;          // beacons: the word that is UT2

    std::string text() const; // capitals, one blank between words
    // The characters wholly inside [from, to], words as sent.
    std::string textInside(double from, double to) const;
    // Beacons: UT2 to UT6 as a beacon log line holds them (without a time).
    // Digits not wholly inside [from, to] are '.'; groups that start after
    // `to` are left out.
    std::string logGroups(double from, double to) const;
};

struct Interval {
    double start;
    double end;
};

class PassSynth {
public:
    explicit PassSynth(const PassOptions& options); // validates
    ~PassSynth();
    PassSynth(const PassSynth&) = delete;
    PassSynth& operator=(const PassSynth&) = delete;

    const PassOptions& options() const;
    double duration() const;     // seconds
    std::int64_t frames() const; // of the whole recording
    // Everything sent that is (partly) inside the recording, in time order
    // of the start, beacons, their words and the interfering station mixed.
    const std::vector<SentTransmission>& sent() const;
    // Key-down intervals of the beacon's transmitter (beacons and words), in
    // order; the dropouts inside them.
    const std::vector<Interval>& marks() const;
    const std::vector<Interval>& dropouts() const;
    // Where the signal can be heard: from the end of a fade-in to the end.
    double audibleFrom() const;
    // The interfering station's speed (drawn from the seed unless given).
    double interfererWpm() const;
    // The beacon's frequency at `t` seconds (tone plus Doppler).
    double frequencyAt(double t) const;
    // Key-down amplitude of the tone before fading.
    double toneAmplitude() const;

    // The next frames, interleaved, into `out` (whose size must be a multiple
    // of the channels); returns the frames written, fewer than asked only at
    // the end of the recording, 0 after it.
    std::size_t render(std::span<float> out);
    std::int64_t framesDone() const;
    std::int64_t clippedSamples() const; // beyond +-1.0 so far
    // The lowest power the fading (Rayleigh and spin, mean 1) came down to
    // while the key was down and the signal audible, so far; 0 without fading.
    double deepestFadeDb() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs the rest of the recording through `sink` in blocks of `blockFrames`.
void StreamPass(PassSynth& synth, std::size_t blockFrames,
                const std::function<void(std::span<const float>)>& sink);

// Sample encodings a file may have.
enum class Encoding { Pcm8, Pcm16, Pcm24, Pcm32, Float };

struct FileOptions {
    Encoding encoding = Encoding::Pcm16; // WAV and FLAC (FLAC: 8, 16 or 24 bit)
    double vorbisQuality = 0.4;          // OGG Vorbis, 0 to 1
    // Broadcast WAV origination date and time, "YYYY-MM-DDTHH:MM:SS" (WAV only).
    std::string broadcastTime;
};

// Writes the recording with libsndfile; the type follows the name's
// extension: .wav, .flac, .ogg (Vorbis), .opus, .mp3. Throws
// std::runtime_error with the reason when it cannot.
void WritePass(PassSynth& synth, const std::string& path, const FileOptions& file,
               std::size_t blockFrames = 4096);

// The truth file: the format is described in its own header lines, which
// this writes first; then `parameters` as comment lines, then one line per
// transmission.
void WriteTruth(const PassSynth& synth, std::ostream& out,
                const std::vector<std::string>& parameters);

// The options as `name value` texts for the truth's comment lines.
std::vector<std::string> DescribeOptions(const PassOptions& options);

} // namespace orbisk::synth
