// SPDX-License-Identifier: GPL-3.0-or-later
// The audio decoder on synthetic passes (make-pass's generator): how well it
// copies, against SNR, beside multimon-ng's MORSE_CW on the same audio; how
// fast it reads 48 kHz recordings; and how much memory a two-hour recording
// takes.
//
//     bench_audio [--beacons=N] [--jobs=N] [--only=accuracy,speed,memory]
//                 [--no-multimon] [--show=CONDITION:SNR] [--held-out]
//                 [--first-seed=N]
//
// --show=steady:+3 runs that point alone and writes out what was sent and
// heard in each of its recordings, and how many of its unknown digits were
// in beacons not found and in groups with no digit known.
// --held-out takes each point's recordings from the 21st on, which a run
// of up to 120 beacons a point does not use: seeds a change was not tuned
// on, to judge it by. --first-seed=N draws every point's recordings from
// seeds N on instead of 7000 (N of 11000 or more: seeds no run of the
// benchmark has used, nor the speed and memory passes).
//
// Accuracy: for each condition (below) at 20 WPM and each SNR, recordings at
// 8 kHz of 6 beacons each, N beacons in all (default 30), are decoded by the
// Listener in blocks, several recordings at a time (--jobs, default 2).
// Per point:
// - CER: the Levenshtein distance between the sent text (every transmission
//   of the beacon's transmitter, joined by one blank) and the decoded text
//   (every transmission's text, joined by one blank), over the sent text's
//   length. Whatever is printed from noise between beacons counts.
// - Digits: each sent beacon is matched to the decoded beacon whose UT2
//   begins within a second of it; a beacon not found has all 36 digits
//   unknown. A digit is unknown ('.'), wrong (known but not the one sent) or
//   right. A decoded beacon that matches none sent within a second is
//   compared with the nearest sent beacon within 15 s; when there is none,
//   all its known digits are wrong.
// - multimon-ng: the same samples through sox (band-pass `sinc` over the band
//   the tone occupies in that recording, 100 Hz either side; normalised to
//   -6 dBFS; 22,050 Hz signed 16-bit raw) into `multimon-ng -a MORSE_CW`,
//   its text in capitals with one blank between words, scored like ours.
//   Skipped when multimon-ng or sox is missing.
// Speed: a 10-minute 48 kHz pass written once as 16-bit WAV and as OGG
// Vorbis, best of 3. The WAV is read with libsndfile and decoded on one
// thread, judged on its CPU time, which a shared machine does not inflate.
// The OGG is read as orbisk-decode reads it, on three threads: the Vorbis
// decoded a few blocks ahead (audio::ReadAhead), the tone followed, each
// transmission read (ListenerOptions::threads); judged on its wall time
// against `sox FILE -n`'s (its decoding alone, best of 3), with the CPU time
// of all three threads beside it.
// Memory: a two-hour 48 kHz pass streamed from the generator straight into a
// Listener on two threads (as orbisk-decode runs it), no file: the growth of
// the process's peak resident size (VmHWM) after 10, 20, 40 and 80 minutes
// and at the end. It runs first, so nothing else has raised the peak.

#include "audio/audio_reader.h"
#include "audio/listener.h"
#include "audio/read_ahead.h"
#include "pass_synth.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using orbisk::audio::HeardBeacon;
using orbisk::audio::HeardTransmission;
using orbisk::audio::Listener;
using orbisk::audio::ListenerOptions;
using orbisk::synth::PassOptions;
using orbisk::synth::PassSynth;
using orbisk::synth::Sender;
using orbisk::synth::SentTransmission;
namespace fs = std::filesystem;

constexpr double kWpm = 20;
constexpr double kAccuracyRate = 8000;
constexpr std::size_t kBlockFrames = 4096;
constexpr int kDigitsPerBeacon = 36;
constexpr std::uint64_t kFirstSeed = 7000;   // accuracy: 7000 to 9999
constexpr std::uint64_t kSpeedSeed = 10'000; // speed and memory

// From the strongest to the weakest. multimon-ng runs down to kLowestCompared;
// below it only our digits are of interest (never wrong when unsure).
constexpr int kSnrs[] = {10, 8,   6,   4,   3,   2,   0,   -2,  -4,  -6, -8,
                         -9, -10, -11, -12, -13, -14, -15, -16, -17, -18};
constexpr int kLowestCompared = -15;

// The conditions: what a listener's recording of the beacon goes through.
struct Condition {
    const char* name;
    const char* description;
    std::function<void(PassOptions&)> apply;
};

const std::vector<Condition>& Conditions() {
    static const std::vector<Condition> conditions{
        {"steady", "fixed tone of 800 Hz, no fading", [](PassOptions& o) { o.toneHz = 800; }},
        {"pass",
         "tone 800 Hz; a pass of +-3,500 Hz at up to 100 Hz/s corrected every second (a "
         "sawtooth residual of up to 100 Hz below the tone); Rayleigh fading of 0.1 Hz",
         [](PassOptions& o) {
             o.toneHz = 800;
             o.dopplerHz = 3500;
             o.dopplerRate = 100;
             o.dopplerStep = 1;
             o.rayleighHz = 0.1;
         }},
        {"hard",
         "tone 1,500 Hz; uncorrected Doppler of +-1,000 Hz at up to 50 Hz/s; spin fading of "
         "0.5 Hz with 20 dB nulls; another CW station 300 Hz above the tone, as strong",
         [](PassOptions& o) {
             o.toneHz = 1500;
             o.dopplerHz = 1000;
             o.dopplerRate = 50;
             o.spinHz = 0.5;
             o.spinDepthDb = 20;
             o.interfererOffsetHz = 300;
             o.interfererDb = 0;
         }},
    };
    return conditions;
}

// ---------------------------------------------------------------- helpers

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A field of /proc/self/status in kB (VmHWM, VmRSS), -1 when unreadable.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    return -1;
}

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const fs::path dir(std::string(rest.substr(0, colon)));
        if (!dir.empty() && access((dir / program).c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Runs a shell command and returns what it wrote on standard output, or
// nothing when it could not be run or failed.
std::optional<std::string> Capture(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

// Capitals, one blank between words, none at either end.
std::string Normalised(std::string_view text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The characters of UTF-8 text (multimon-ng may print a few beyond ASCII);
// a stray byte counts as one character.
std::u32string Characters(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80         ? 1
                                   : lead >> 5 == 0x6  ? 2
                                   : lead >> 4 == 0xE  ? 3
                                   : lead >> 3 == 0x1E ? 4
                                                       : 1;
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        std::size_t n = 1;
        for (; n < length && i + n < text.size() &&
               (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80;
             ++n)
            c = c << 6 | (static_cast<unsigned char>(text[i + n]) & 0x3F);
        out += n == length ? c : lead;
        i += n == length ? length : 1;
    }
    return out;
}

// Levenshtein distance in characters, two rows.
std::size_t EditDistance(std::string_view utf8A, std::string_view utf8B) {
    const std::u32string a = Characters(utf8A), b = Characters(utf8B);
    std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitute});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::vector<float> RenderAll(PassSynth& synth) {
    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(synth.frames()));
    orbisk::synth::StreamPass(synth, kBlockFrames, [&](std::span<const float> block) {
        samples.insert(samples.end(), block.begin(), block.end());
    });
    return samples;
}

// The Listener over samples pushed in blocks, as a reader hands them over.
std::vector<HeardTransmission> Listen(std::span<const float> samples, double rate) {
    Listener listener(ListenerOptions{.sampleRate = rate});
    std::vector<HeardTransmission> heard;
    auto collect = [&] {
        for (auto& t : listener.take())
            heard.push_back(std::move(t));
    };
    for (std::size_t at = 0; at < samples.size(); at += kBlockFrames) {
        listener.push(samples.subspan(at, std::min(kBlockFrames, samples.size() - at)));
        collect();
    }
    listener.finish();
    collect();
    return heard;
}

// ---------------------------------------------------------------- accuracy

struct Job {
    std::size_t condition = 0;
    int snrDb = 0;
    int beacons = 0;
    std::uint64_t seed = 0;
    bool show = false; // write out what was sent and heard (--show)
};

struct Score {
    int recordings = 0;
    int beacons = 0;          // sent
    int beaconsFound = 0;     // matched by a decoded beacon
    int extraBeacons = 0;     // decoded, matching none sent
    long long sentChars = 0;  // length of the sent text
    long long errors = 0;     // our edit distance
    long long digits = 0;     // sent
    long long unknown = 0;    // of them shown as '.' or not found
    long long notFound = 0;   // ... of those, in beacons not found
    long long groupsLost = 0; // ... in found beacons' groups with no digit known
    long long wrong = 0;      // shown as known, not the digit sent (extra beacons' too)
    long long mmErrors = -1;  // multimon-ng's edit distance; -1: not run
    double audioSeconds = 0;
    std::string detail; // --show: sent and heard, one recording

    void add(const Score& s) {
        recordings += s.recordings;
        beacons += s.beacons;
        beaconsFound += s.beaconsFound;
        extraBeacons += s.extraBeacons;
        sentChars += s.sentChars;
        errors += s.errors;
        digits += s.digits;
        unknown += s.unknown;
        notFound += s.notFound;
        groupsLost += s.groupsLost;
        wrong += s.wrong;
        if (s.mmErrors >= 0)
            mmErrors = (mmErrors < 0 ? 0 : mmErrors) + s.mmErrors;
        audioSeconds += s.audioSeconds;
    }
    double cer() const { return sentChars ? static_cast<double>(errors) / sentChars : 0; }
    double mmCer() const {
        return sentChars && mmErrors >= 0 ? static_cast<double>(mmErrors) / sentChars : -1;
    }
};

std::string Format(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string Groups(const HeardBeacon& b) {
    std::string text;
    for (int g = 0; g < b.groupCount && g < 5; ++g)
        text += (g ? " " : "") + b.groups.at(static_cast<std::size_t>(g));
    return text;
}

// Digits of the sent beacons against the decoded ones; with `detail`, each
// beacon as sent and as heard.
void ScoreDigits(const std::vector<const SentTransmission*>& sent,
                 const std::vector<HeardBeacon>& heard, Score& score, std::string* detail) {
    constexpr double kMatchSeconds = 1.0;
    std::vector<bool> used(heard.size(), false);
    for (const SentTransmission* beacon : sent) {
        ++score.beacons;
        score.digits += kDigitsPerBeacon;
        std::size_t best = heard.size();
        for (std::size_t i = 0; i < heard.size(); ++i) {
            const double distance = std::abs(heard[i].offset - beacon->ut2Start);
            if (!used[i] && distance <= kMatchSeconds &&
                (best == heard.size() ||
                 distance < std::abs(heard[best].offset - beacon->ut2Start)))
                best = i;
        }
        if (detail) {
            std::string groups;
            for (const std::string& g : beacon->groups)
                groups += (groups.empty() ? "" : " ") + g;
            *detail += Format("  sent  beacon %8.2f  %s\n", beacon->ut2Start, groups.c_str());
            *detail += best == heard.size()
                           ? std::string("  heard        (not found)\n")
                           : Format("  heard  beacon %8.2f  %s\n", heard[best].offset,
                                    Groups(heard[best]).c_str());
        }
        if (best == heard.size()) {
            score.unknown += kDigitsPerBeacon;
            score.notFound += kDigitsPerBeacon;
            continue;
        }
        used[best] = true;
        ++score.beaconsFound;
        const HeardBeacon& got = heard[best];
        for (std::size_t g = 0; g < orbisk::audio::kBeaconGroupLengths.size(); ++g) {
            const std::string& truth = beacon->groups.at(g);
            const std::string empty;
            const std::string& copy =
                static_cast<int>(g) < got.groupCount ? got.groups.at(g) : empty;
            long long unknown = 0;
            for (std::size_t d = 0; d < truth.size(); ++d) {
                if (d >= copy.size() || copy[d] == '.')
                    ++unknown;
                else if (copy[d] != truth[d])
                    ++score.wrong;
            }
            score.unknown += unknown;
            if (unknown == static_cast<long long>(truth.size()))
                score.groupsLost += unknown;
        }
    }
    // Decoded beacons that match none sent within a second: their known
    // digits against the nearest sent beacon not far off (a beacon placed
    // wrong in time whose digits are right has no wrong digits, one whose
    // groups are shifted has), all wrong when none is near.
    constexpr double kNearSeconds = 15;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (used[i])
            continue;
        ++score.extraBeacons;
        const SentTransmission* near = nullptr;
        for (const SentTransmission* beacon : sent) {
            const double distance = std::abs(heard[i].offset - beacon->ut2Start);
            if (distance <= kNearSeconds &&
                (!near || distance < std::abs(heard[i].offset - near->ut2Start)))
                near = beacon;
        }
        if (detail)
            *detail +=
                Format("  other  beacon %8.2f  %s", heard[i].offset, Groups(heard[i]).c_str()) +
                (near ? Format("   (nearest sent: %.2f)\n", near->ut2Start)
                      : std::string("   (no beacon sent near)\n"));
        for (int g = 0; g < heard[i].groupCount && g < 5; ++g) {
            const std::string& copy = heard[i].groups.at(static_cast<std::size_t>(g));
            for (std::size_t d = 0; d < copy.size(); ++d) {
                const std::string* truth =
                    near ? &near->groups.at(static_cast<std::size_t>(g)) : nullptr;
                if (copy[d] != '.' && (!truth || d >= truth->size() || (*truth)[d] != copy[d]))
                    ++score.wrong;
            }
        }
    }
}

// multimon-ng's text for the samples, band-passed to [lowHz, highHz].
std::optional<std::string> Multimon(std::span<const float> samples, double rate, double lowHz,
                                    double highHz, const fs::path& scratch) {
    {
        std::ofstream raw(scratch, std::ios::binary);
        raw.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size_bytes()));
        if (!raw)
            return std::nullopt;
    }
    char band[64];
    std::snprintf(band, sizeof band, "%.0f-%.0f", lowHz, highHz);
    char sampleRate[32];
    std::snprintf(sampleRate, sizeof sampleRate, "%.0f", rate);
    const std::string command = std::string("sox -D -V1 -t raw -e floating-point -b 32 -c 1 -r ") +
                                sampleRate + " " + Quoted(scratch.string()) +
                                " -t raw -e signed-integer -b 16 -c 1 -r 22050 - sinc " + band +
                                " gain -n -6 | multimon-ng -q -t raw -a MORSE_CW - 2>/dev/null";
    auto out = Capture(command);
    fs::remove(scratch);
    if (!out)
        return std::nullopt;
    // Anything but the decoded text (should a version print a header line).
    std::string text;
    std::size_t at = 0;
    while (at < out->size()) {
        std::size_t end = out->find('\n', at);
        if (end == std::string::npos)
            end = out->size();
        const std::string_view line(out->data() + at, end - at);
        if (!line.starts_with("Enabled demodulators") && !line.starts_with("multimon-ng"))
            text.append(line).append(" ");
        at = end + 1;
    }
    return Normalised(text);
}

Score RunJob(const Job& job, bool withMultimon, const fs::path& scratch) {
    PassOptions o;
    o.sampleRate = kAccuracyRate;
    o.wpm = kWpm;
    o.beacons = job.beacons;
    o.seed = job.seed;
    o.snrDb = job.snrDb;
    Conditions()[job.condition].apply(o);
    PassSynth synth(o);
    const std::vector<float> samples = RenderAll(synth);

    Score score;
    score.recordings = 1;
    score.audioSeconds = synth.duration();

    std::string sentText;
    std::vector<const SentTransmission*> sentBeacons;
    double firstMark = synth.duration(), lastMark = 0;
    for (const SentTransmission& t : synth.sent()) {
        if (t.sender == Sender::Interferer)
            continue;
        if (!sentText.empty())
            sentText += ' ';
        sentText += t.text();
        if (t.sender == Sender::Beacon)
            sentBeacons.push_back(&t);
        firstMark = std::min(firstMark, t.start);
        lastMark = std::max(lastMark, t.end);
    }
    score.sentChars = static_cast<long long>(sentText.size());

    const std::vector<HeardTransmission> heard = Listen(samples, o.sampleRate);
    std::string heardText;
    std::vector<HeardBeacon> heardBeacons;
    for (const HeardTransmission& t : heard) {
        if (!heardText.empty())
            heardText += ' ';
        heardText += t.text;
        heardBeacons.insert(heardBeacons.end(), t.beacons.begin(), t.beacons.end());
    }
    score.errors = static_cast<long long>(EditDistance(sentText, heardText));
    std::string* detail = job.show ? &score.detail : nullptr;
    if (detail) {
        *detail += Format("%s %+d dB, seed %llu, %.1f s:\n", Conditions()[job.condition].name,
                          job.snrDb, static_cast<unsigned long long>(job.seed), synth.duration());
        for (const SentTransmission& t : synth.sent())
            *detail += Format("  sent  %-6s %8.2f  ", t.sender == Sender::Interferer ? "other" : "",
                              t.start) +
                       t.text() + "\n";
        for (const HeardTransmission& t : heard)
            *detail += Format("  heard        %8.2f  ", t.offset) + t.text + "\n";
    }
    ScoreDigits(sentBeacons, heardBeacons, score, detail);

    if (withMultimon && job.snrDb >= kLowestCompared) {
        // The band the tone occupies while the beacon is sent, as a listener
        // who knows the pass would set it, 100 Hz wider on either side.
        double low = o.toneHz, high = o.toneHz;
        for (double t = firstMark; t <= lastMark; t += 0.05) {
            low = std::min(low, synth.frequencyAt(t));
            high = std::max(high, synth.frequencyAt(t));
        }
        if (auto text =
                Multimon(samples, o.sampleRate, std::max(50.0, low - 100), high + 100, scratch)) {
            score.mmErrors = static_cast<long long>(EditDistance(sentText, *text));
            if (detail)
                *detail += Format("  multimon-ng (%.0f-%.0f Hz): ", std::max(50.0, low - 100),
                                  high + 100) +
                           *text + "\n";
        }
    }
    return score;
}

std::string SnrText(int snrDb) {
    char text[16];
    std::snprintf(text, sizeof text, "%+d", snrDb);
    return text;
}

struct Goal {
    const char* condition;
    int snrDb;
    double maxCer;
};

constexpr Goal kCerGoals[] = {
    {"steady", -10, 0.01}, {"steady", -12, 0.02}, {"pass", 10, 0.01},
    {"pass", 3, 0.01},     {"hard", 3, 0.02},
};
constexpr double kMaxWrongShare = 0.001;

void Accuracy(int beaconsPerPoint, int jobs, bool withMultimon, const std::string& show,
              bool heldOut, std::uint64_t firstSeed, const fs::path& scratchDir) {
    // Recordings of a few beacons each, so the steepest part of every
    // Doppler curve (the middle of each recording) is met several times.
    // Each point has its own seeds, whatever the number of beacons.
    constexpr int kBeaconsPerRecording = 6;
    constexpr int kSeedsPerCondition = 1000;
    constexpr int kSeedsPerPoint = kSeedsPerCondition / static_cast<int>(std::size(kSnrs));
    // The recordings of a point that a run of up to 120 beacons uses.
    constexpr int kHeldOutRecordings = 120 / kBeaconsPerRecording;
    const auto& conditions = Conditions();
    std::vector<Job> work;
    for (std::size_t c = 0; c < conditions.size(); ++c)
        for (std::size_t s = 0; s < std::size(kSnrs); ++s) {
            const bool shown = show == std::string(conditions[c].name) + ":" + SnrText(kSnrs[s]);
            if (!show.empty() && !shown)
                continue;
            int recording = heldOut ? kHeldOutRecordings : 0;
            for (int left = beaconsPerPoint; left > 0 && recording < kSeedsPerPoint;
                 left -= kBeaconsPerRecording, ++recording)
                work.push_back({c, kSnrs[s], std::min(left, kBeaconsPerRecording),
                                firstSeed + c * kSeedsPerCondition + s * kSeedsPerPoint +
                                    static_cast<std::uint64_t>(recording),
                                shown});
        }
    if (work.empty()) {
        std::printf("No point %s: CONDITION:SNR, such as steady:+3 or pass:-10\n\n", show.c_str());
        return;
    }

    std::printf("Accuracy at %.0f WPM, %.0f kHz recordings of %d beacons, %d beacons per point "
                "(seeds %llu to %llu), %d threads:\n",
                kWpm, kAccuracyRate / 1000, kBeaconsPerRecording, beaconsPerPoint,
                static_cast<unsigned long long>(work.front().seed),
                static_cast<unsigned long long>(work.back().seed), jobs);
    for (const Condition& c : conditions)
        std::printf("  %-7s %s\n", c.name, c.description);
    if (withMultimon)
        std::printf("  multimon-ng: sox band-pass over the tone's span in each recording, 100 Hz "
                    "either side (steady 700-900 Hz),\n  22,050 Hz 16-bit raw, "
                    "multimon-ng -a MORSE_CW, down to %+d dB\n",
                    kLowestCompared);
    else
        std::printf("  multimon-ng or sox not found: its column is left out\n");
    std::fflush(stdout);

    std::vector<Score> results(work.size());
    std::atomic<std::size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    auto worker = [&](int index) {
        const fs::path scratch = scratchDir / ("multimon-" + std::to_string(index) + ".f32");
        for (std::size_t i = next++; i < work.size(); i = next++)
            results[i] = RunJob(work[i], withMultimon, scratch);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < jobs; ++i)
        threads.emplace_back(worker, i);
    for (auto& t : threads)
        t.join();
    const double took = Seconds(std::chrono::steady_clock::now() - start);

    // Per condition and SNR.
    std::vector<std::vector<Score>> table(conditions.size(), std::vector<Score>(std::size(kSnrs)));
    for (std::size_t i = 0; i < work.size(); ++i) {
        const std::size_t s = static_cast<std::size_t>(
            std::find(std::begin(kSnrs), std::end(kSnrs), work[i].snrDb) - std::begin(kSnrs));
        table[work[i].condition][s].add(results[i]);
    }
    double audio = 0;
    for (const Score& r : results)
        audio += r.audioSeconds;

    std::printf("\n%-7s %6s %7s %6s %8s %9s %11s %6s %11s\n", "", "SNR", "beacons", "found",
                "CER %", "unknown %", "wrong", "other", "multimon %");
    const Score* shownPoint = nullptr; // --show: the one point run
    for (std::size_t c = 0; c < conditions.size(); ++c) {
        bool rows = false;
        for (std::size_t s = 0; s < std::size(kSnrs); ++s) {
            const Score& p = table[c][s];
            if (p.recordings == 0)
                continue;
            rows = true;
            if (!show.empty())
                shownPoint = &p;
            char wrong[32];
            std::snprintf(wrong, sizeof wrong, "%lld/%lld", p.wrong, p.digits);
            char mm[16] = "-";
            if (p.mmCer() >= 0)
                std::snprintf(mm, sizeof mm, "%.1f", 100 * p.mmCer());
            std::printf("%-7s %6s %7d %6d %8.2f %9.1f %11s %6d %11s\n", conditions[c].name,
                        SnrText(kSnrs[s]).c_str(), p.beacons, p.beaconsFound, 100 * p.cer(),
                        p.digits ? 100.0 * p.unknown / p.digits : 0.0, wrong, p.extraBeacons, mm);
        }
        if (rows)
            std::printf("\n");
    }
    std::printf("(SNR: key-down power against noise in 2,500 Hz. found: sent beacons matched by a "
                "decoded beacon within 1 s of UT2.\n unknown: digits '.' or in beacons not "
                "found. wrong: digits shown as known that were not sent, of the digits sent.\n "
                "other: decoded beacons matching none sent within 1 s; their known digits are "
                "compared with the\n nearest sent beacon within 15 s (all wrong when there is "
                "none). multimon %%: its CER.)\n");
    std::printf("%.0f s of audio in %.0f s\n\n", audio, took);
    if (shownPoint) {
        // Where the unknown digits of the point shown are: which call for a
        // beacon found, which for a group held through a fade or a crossing.
        const Score& point = *shownPoint;
        std::printf("Unknown digits at %s: %lld of %lld; in beacons not found %lld, in groups "
                    "with no digit known %lld, elsewhere %lld\n\n",
                    show.c_str(), point.unknown, point.digits, point.notFound, point.groupsLost,
                    point.unknown - point.notFound - point.groupsLost);
    }
    for (const Score& r : results)
        if (!r.detail.empty())
            std::printf("%s\n", r.detail.c_str());

    std::printf("Goals:\n");
    for (const Goal& goal : kCerGoals) {
        const std::size_t c = static_cast<std::size_t>(
            std::find_if(
                conditions.begin(), conditions.end(),
                [&](const Condition& k) { return std::string_view(k.name) == goal.condition; }) -
            conditions.begin());
        const std::size_t s = static_cast<std::size_t>(
            std::find(std::begin(kSnrs), std::end(kSnrs), goal.snrDb) - std::begin(kSnrs));
        if (table[c][s].recordings == 0)
            continue;
        const double cer = table[c][s].cer();
        std::printf("  CER %-6s at %+3d dB  %6.2f %%   goal <= %.0f %%   %s\n", goal.condition,
                    goal.snrDb, 100 * cer, 100 * goal.maxCer,
                    cer <= goal.maxCer ? "met" : "MISSED");
    }
    for (std::size_t c = 0; c < conditions.size(); ++c) {
        Score all;
        int over = 0;
        for (std::size_t s = 0; s < std::size(kSnrs); ++s) {
            const Score& p = table[c][s];
            all.add(p);
            if (p.wrong > kMaxWrongShare * p.digits)
                ++over;
        }
        if (all.recordings == 0)
            continue;
        const double share = static_cast<double>(all.wrong) / all.digits;
        std::printf("  wrong digits, %-6s %+d to %+d dB: %lld of %lld (%.2f in 1,000); points over "
                    "1 in 1,000: %d (goal: 0)   %s\n",
                    conditions[c].name, kSnrs[0], kSnrs[std::size(kSnrs) - 1], all.wrong,
                    all.digits, 1000 * share, over, over == 0 ? "met" : "MISSED");
    }
    std::printf("\n");
}

// ---------------------------------------------------------------- speed

PassOptions SpeedPass(double seconds, std::uint64_t seed) {
    PassOptions o;
    o.sampleRate = 48000;
    o.wpm = kWpm;
    o.duration = seconds;
    o.seed = seed;
    o.snrDb = 3;
    Conditions()[1].apply(o); // pass
    return o;
}

// Wall-clock and CPU seconds. The machine may be shared: the CPU time is
// what the work costs on one core, the wall time what it took this time.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Reads a recording with libsndfile (mixing channels) and, with `listen`,
// decodes it; nothing when it cannot be read.
std::optional<Timing> DecodeFile(const fs::path& path, bool listen, int* beacons = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    std::optional<Listener> listener;
    if (listen)
        listener.emplace(ListenerOptions{.sampleRate = static_cast<double>(info.samplerate)});
    const std::size_t channels = static_cast<std::size_t>(info.channels);
    std::vector<float> frames(kBlockFrames * channels), mono(kBlockFrames);
    int found = 0;
    for (;;) {
        const sf_count_t got =
            sf_readf_float(file, frames.data(), static_cast<sf_count_t>(kBlockFrames));
        if (got <= 0)
            break;
        const std::size_t n = static_cast<std::size_t>(got);
        for (std::size_t i = 0; i < n; ++i) {
            float sum = 0;
            for (std::size_t ch = 0; ch < channels; ++ch)
                sum += frames[i * channels + ch];
            mono[i] = sum / static_cast<float>(channels);
        }
        if (listener) {
            listener->push(std::span<const float>(mono.data(), n));
            for (const auto& t : listener->take())
                found += static_cast<int>(t.beacons.size());
        }
    }
    sf_close(file);
    if (listener) {
        listener->finish();
        for (const auto& t : listener->take())
            found += static_cast<int>(t.beacons.size());
    }
    if (beacons)
        *beacons = found;
    return Timing{Seconds(std::chrono::steady_clock::now() - start),
                  CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart};
}

// A recording read as orbisk-decode reads it: a few blocks ahead on a thread
// of its own, and decoded with each transmission read on another one.
struct AheadTiming {
    double wall = 0;
    double reading = 0; // CPU, the reading thread
    double all = 0;     // CPU, every thread
};

std::optional<AheadTiming> DecodeAhead(const fs::path& path, int* beacons) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    std::string error;
    const auto reader = orbisk::audio::AudioReader::OpenFile(path.string(), error);
    if (!reader)
        return std::nullopt;
    int found = 0;
    double reading = 0;
    {
        Listener listener(ListenerOptions{
            .sampleRate = static_cast<double>(reader->info().sampleRate), .threads = 2});
        {
            orbisk::audio::ReadAhead ahead(*reader, kBlockFrames);
            for (std::span<const float> block; !(block = ahead.next()).empty();) {
                listener.push(block);
                for (const auto& t : listener.take())
                    found += static_cast<int>(t.beacons.size());
            }
            reading = ahead.readingCpuSeconds();
        }
        listener.finish();
        for (const auto& t : listener.take())
            found += static_cast<int>(t.beacons.size());
    }
    *beacons = found;
    return AheadTiming{Seconds(std::chrono::steady_clock::now() - start), reading,
                       CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart};
}

// A command's wall time and the CPU time of its processes.
std::optional<Timing> TimeCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ChildrenCpuSeconds();
    if (!Capture(command))
        return std::nullopt;
    return Timing{Seconds(std::chrono::steady_clock::now() - start),
                  ChildrenCpuSeconds() - cpuStart};
}

template <typename F> std::optional<Timing> BestOf(int runs, F&& once) {
    std::optional<Timing> best;
    for (int i = 0; i < runs; ++i) {
        const std::optional<Timing> t = once();
        if (!t)
            return std::nullopt;
        best = best ? Timing{std::min(best->wall, t->wall), std::min(best->cpu, t->cpu)} : *t;
    }
    return best;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    return in >> one ? Format("%.1f", one) : std::string("unknown");
}

void Speed(const fs::path& dir) {
    constexpr double kSeconds = 600;
    constexpr int kRuns = 3;
    constexpr double kRealTimeGoal = 1000;
    constexpr double kSoxRatioGoal = 1.5;
    const fs::path wav = dir / "pass.wav", ogg = dir / "pass.ogg";
    std::printf("Speed: a 10-minute pass at 48 kHz (the pass condition at +3 dB), read with "
                "libsndfile in blocks of %zu\nand decoded by one Listener (the WAV on one thread, "
                "the OGG on three); best of %d\n(load average %s on %u cores):\n",
                kBlockFrames, kRuns, LoadAverage().c_str(), std::thread::hardware_concurrency());
    std::fflush(stdout);
    try {
        for (const fs::path& path : {wav, ogg}) {
            PassSynth synth(SpeedPass(kSeconds, kSpeedSeed));
            orbisk::synth::WritePass(synth, path.string(), {});
        }
    } catch (const std::exception& e) {
        std::printf("  cannot write the recordings: %s\n\n", e.what());
        return;
    }

    int beacons = 0;
    if (const auto t = BestOf(kRuns, [&] { return DecodeFile(wav, true, &beacons); })) {
        const double multiple = kSeconds / t->cpu;
        std::printf("  WAV 16-bit    CPU %6.3f s = %5.0fx real time   goal >= %.0fx   %s   "
                    "(wall %.3f s = %.0fx; %d beacons)\n",
                    t->cpu, multiple, kRealTimeGoal, multiple >= kRealTimeGoal ? "met" : "MISSED",
                    t->wall, kSeconds / t->wall, beacons);
    } else {
        std::printf("  WAV: cannot read %s\n", wav.c_str());
    }
    std::optional<AheadTiming> decoded;
    for (int i = 0; i < kRuns; ++i) {
        const std::optional<AheadTiming> t = DecodeAhead(ogg, &beacons);
        if (t && (!decoded || t->wall < decoded->wall))
            decoded = t;
    }
    const auto read = BestOf(kRuns, [&] { return DecodeFile(ogg, false); });
    if (!decoded || !read) {
        std::printf("  OGG: cannot read %s\n\n", ogg.c_str());
        return;
    }
    std::printf("  OGG Vorbis    wall %6.3f s = %5.0fx real time (CPU: reading %.3f s, all three "
                "threads %.3f s; %d beacons)\n",
                decoded->wall, kSeconds / decoded->wall, decoded->reading, decoded->all, beacons);
    std::printf("    reading alone with libsndfile: CPU %.3f s = %.0fx (wall %.3f s)\n", read->cpu,
                kSeconds / read->cpu, read->wall);
    const auto sox =
        OnPath("sox")
            ? BestOf(kRuns, [&] { return TimeCommand("sox -V1 " + Quoted(ogg.string()) + " -n"); })
            : std::nullopt;
    if (sox) {
        const double ratio = decoded->wall / sox->wall;
        std::printf(
            "    sox FILE -n: wall %.3f s (CPU %.3f s); OGG decode / sox, wall: %.2f   goal <= "
            "%.1f   %s\n",
            sox->wall, sox->cpu, ratio, kSoxRatioGoal, ratio <= kSoxRatioGoal ? "met" : "MISSED");
    } else {
        std::printf("    sox not found or failed: no comparison\n");
    }
    std::printf("\n");
}

// ---------------------------------------------------------------- memory

void Memory() {
    constexpr double kHours = 2;
    constexpr double kGoalMb = 64;
    PassOptions o = SpeedPass(kHours * 3600, kSpeedSeed + 1);
    std::printf("Peak memory: a %.0f-hour pass at 48 kHz (the pass condition at +3 dB) streamed "
                "from the generator into one Listener in blocks of %zu samples, no file\n(each "
                "transmission read on a second thread, as orbisk-decode reads it):\n",
                kHours, kBlockFrames);
    std::fflush(stdout);
    // Start the peak from here where the kernel allows it.
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const long before = StatusKb("VmHWM");
    if (before < 0) {
        std::printf("  /proc/self/status has no VmHWM: not measured\n\n");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    PassSynth synth(o);
    Listener listener(ListenerOptions{.sampleRate = o.sampleRate, .threads = 2});
    int beacons = 0;
    long long frames = 0;
    long long nextReport = static_cast<long long>(600 * o.sampleRate);
    std::printf("  %-10s %10s\n", "audio", "VmHWM growth");
    orbisk::synth::StreamPass(synth, kBlockFrames, [&](std::span<const float> block) {
        listener.push(block);
        for (const auto& t : listener.take())
            beacons += static_cast<int>(t.beacons.size());
        frames += static_cast<long long>(block.size());
        if (frames >= nextReport) {
            std::printf("  %6.0f min %9.1f MB\n", frames / o.sampleRate / 60,
                        (StatusKb("VmHWM") - before) / 1024.0);
            std::fflush(stdout);
            nextReport *= 2;
        }
    });
    listener.finish();
    for (const auto& t : listener.take())
        beacons += static_cast<int>(t.beacons.size());
    const double growth = (StatusKb("VmHWM") - before) / 1024.0;
    std::printf("  %6.0f min %9.1f MB   goal < %.0f MB   %s   (%d beacons, %.0f s; VmHWM "
                "%.1f MB before)\n\n",
                frames / o.sampleRate / 60, growth, kGoalMb, growth < kGoalMb ? "met" : "MISSED",
                beacons, Seconds(std::chrono::steady_clock::now() - start), before / 1024.0);
}

bool Wanted(const std::string& only, const char* section) {
    if (only.empty())
        return true;
    std::string list = "," + only + ",";
    return list.find("," + std::string(section) + ",") != std::string::npos;
}

} // namespace

int main(int argc, char** argv) {
    int beaconsPerPoint = 30;
    int jobs = 2;
    bool multimon = true;
    bool heldOut = false;
    std::uint64_t firstSeed = kFirstSeed;
    std::string only, show;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with("--beacons="))
            beaconsPerPoint = std::max(1, std::atoi(argv[i] + 10));
        else if (arg.starts_with("--jobs="))
            jobs = std::max(1, std::atoi(argv[i] + 7));
        else if (arg.starts_with("--only="))
            only = std::string(arg.substr(7));
        else if (arg.starts_with("--show="))
            show = std::string(arg.substr(7));
        else if (arg == "--no-multimon")
            multimon = false;
        else if (arg == "--held-out")
            heldOut = true;
        else if (arg.starts_with("--first-seed=") && arg.size() > 13 &&
                 arg.find_first_not_of("0123456789", 13) == std::string_view::npos)
            firstSeed = std::strtoull(argv[i] + 13, nullptr, 10);
        else {
            std::fprintf(stderr,
                         "usage: %s [--beacons=N] [--jobs=N] [--only=accuracy,speed,memory] "
                         "[--no-multimon] [--show=CONDITION:SNR] [--held-out] "
                         "[--first-seed=N]\n",
                         argv[0]);
            return 2;
        }
    }
    char pattern[] = "/tmp/orbisk-bench-audio-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("bench_audio: temporary folder");
        return 1;
    }
    const fs::path dir(pattern);
    const auto start = std::chrono::steady_clock::now();

    // Memory first, while nothing else has raised the process's peak.
    if (Wanted(only, "memory"))
        Memory();
    if (Wanted(only, "speed"))
        Speed(dir);
    if (Wanted(only, "accuracy"))
        Accuracy(beaconsPerPoint, jobs, multimon && OnPath("multimon-ng") && OnPath("sox"), show,
                 heldOut, firstSeed, dir);

    std::error_code ignored;
    fs::remove_all(dir, ignored);
    std::printf("bench_audio took %.0f s\n", Seconds(std::chrono::steady_clock::now() - start));
    return 0;
}
