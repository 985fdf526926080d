// SPDX-License-Identifier: GPL-3.0-or-later
// make-pass: writes a synthetic recording of a VE-DE pass and its truth.
// A development tool (tests, benchmarks, test recordings); not installed.

#include "pass_synth.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using orbisk::synth::Encoding;
using orbisk::synth::FileOptions;
using orbisk::synth::PassOptions;

// Turns the command line into a PassOptions and a FileOptions, then makes one pass from them. A
// table of setters, keyed by long option name, fills both structures and a few locals by reference
// while the loop walks through argv; a later option overwrites an earlier one. Apart from a few
// checks of form, ranges are left to PassSynth, which throws. The recording is written before the
// truth, because the clipped-sample count and the deepest fade listed there exist only once the
// samples have been made. Failures end in Fail.
constexpr const char* kHelp = R"(Usage: make-pass -o FILE [OPTION]...
Writes a synthetic recording of a VE-DE pass to FILE and what was sent to
FILE.truth. The type follows FILE's extension: .wav, .flac, .ogg (Vorbis),
.opus, .mp3. The same options and seed give the same audio every time.

Recording
  -o, --output FILE       the recording (required)
  --truth FILE            the truth (default FILE.truth)
  --rate HZ               sample rate, 8000 to 192000 (default 8000)
  --channels N            1 or 2 (default 1)
  --signal-channel N      stereo: the channel that carries the signals, 1 or 2
                          (default 1); the noise is on both
  --bits B                8, 16, 24, 32 or float (default 16); WAV takes all,
                          FLAC 8 to 24
  --quality Q             OGG Vorbis quality, 0 to 1 (default 0.4)
  --bext TIME             Broadcast WAV origination date and time in the
                          file, YYYY-MM-DDTHH:MM:SS (WAV only)
  --duration S            length in seconds (default: to the end of the last
                          of --beacons beacons, plus --tail)
  --tail S                seconds after the last beacon then (default 2)
  --seed N                everything random follows from it (default 1)
  --block N               frames made at a time (default 4096)

What is sent
  --ident WORD            UT1, the identifier (default VEDE); --no-ident
                          sends beacons without it
  --ut2 HEX               UT2 of the first beacon (default random); it counts
                          seconds: each beacon's UT2 is the first's plus the
                          seconds between their starts
  --beacons N             how many beacons (default: as many as fit; 0: none,
                          for noise or another signal alone)
  --first-at S            seconds from the start of the recording to the first
                          beacon's first mark (default 1); negative starts
                          the recording inside it
  --pause S               silence after each transmission, at least (default 4)
  --period S              seconds from one beacon's start to the next
                          (default: the next whole second after the pause)
  --between TEXT          words sent after each beacon, after a pause
                          ("DE VEDE")
  --random-words N        and N random callsign-like words with them
UT3 to UT6 are random hex digits (8, 6, 6, 10). To cut a beacon at the end,
choose --duration inside it; at the start, a negative --first-at.

Timing
  --wpm N                 speed, PARIS: a unit is 1.2/N seconds (default 20);
                          dit 1, dah 3, gaps 1, 3 and 7 units, exactly
  --word-gap U            units between words (default 7; 5 for short gaps)
  --run-together P        share of word gaps only 3 units long (default 0)
  --dropouts R            gaps inside marks, R per second of key-down time on
                          average (default 0)
  --dropout-max-ms MS     their length: 1 ms to MS (default 15)
  --shaping-ms MS         raised-cosine rise and fall of the keying, centred on
                          the element edges (default 4)

Tone and Doppler
  --tone HZ               the beacon's tone (default 800)
  --harmonics DB2,DB3     harmonics at 2x and 3x the tone, dB to it (e.g. -10,-15)
  --doppler HZ            an S-curve of a pass, HZ*(c-t)/sqrt((t-c)^2+T^2) with
                          T = HZ/RATE: from about +HZ to -HZ (default 0: none)
  --doppler-rate R        its steepest slope at closest approach, Hz/s (default 50)
  --doppler-centre S      the time of closest approach (default: the middle)
  --doppler-step S        a ground station corrects every S seconds; what is
                          left is curve(t) - curve(floor(t/S)*S) (default 0:
                          uncorrected). A plain residual of a few hundred Hz
                          is a small curve: --doppler 300 --doppler-rate 10.

Fading (of the beacon's transmitter)
  --rayleigh HZ           Rayleigh fading with this Doppler spread (Gaussian
                          spectrum), unit mean power (e.g. 0.1)
  --spin HZ               periodic fading of a tumbling satellite: HZ nulls per
                          second, unit mean power
  --spin-depth DB         depth of the nulls below the peaks (default 20)
  --fade-in S             the signal is absent until S seconds, then comes up
  --fade-ramp S           over S seconds (default 3)

Noise and receiver
  --snr DB                key-down power of the tone (mean over fading) to the
                          noise power in 2,500 Hz (default 15)
  --no-noise              no noise (the tone keeps the level of --snr)
  --band LOW:HIGH         receiver pass band in Hz (Butterworth high-pass and
                          low-pass), e.g. 300:2700; filters signal and noise
                          after they are added, gain 1 inside, so the SNR
                          holds for a tone inside the band
  --band-order N          order of each of the two filters (default 6)
  --gain DB               recording level: every sample scaled by DB last
                          (default 0); a quieter file makes a smaller FLAC

Other signals (on the signal channel, not faded or shifted)
  --interferer HZ         another CW station at HZ from the tone, random text
  --interferer-db DB      its key-down power to the beacon's (default 0)
  --interferer-wpm N      its speed (default: random, 12 to 28)
  --carrier HZ            an unkeyed carrier at HZ from the tone
  --carrier-db DB         its power to the beacon's key-down power (default 0)

Levels: the noise density is fixed (8e-8 of full scale squared per Hz); the
tone is scaled to the SNR: amplitude 0.2 (-14 dBFS) at +20 dB, so nothing
clips at +20 dB in 16 bit. Clipped samples are counted in the output.

The truth: one line per transmission (beacon, other words, the interfering
station): where it starts, for a beacon where UT2 starts and its tone there,
and the text sent; for a beacon cut by the recording's start or end also the
part inside it, and a line with its groups as a beacon log holds them. The
file's header says it all in full.

  -h, --help              this help
)";

// Ends the process with status 2, so code after a call needs no return; the two parsers below rely
// on that at their ends. std::exit does not unwind the stack: destructors of main's locals do not
// run, and a call inside main's try block never reaches its catch clauses.
[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "make-pass: " << message << "\n";
    std::exit(2);
}

// Accepts the text only if std::stod used all of it: 2.5 passes, while 2.5s stops after three
// characters and is refused. std::stod throws when the text does not start with a number or the
// value is out of range; both cases fall through the empty catch to the same message.
double ParseDouble(const std::string& name, const std::string& text) {
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        if (used == text.size())
            return v;
    } catch (const std::exception&) {
    }
    Fail(name + ": not a number: " + text);
}

// Same rule in the given base: 10.5 is refused because parsing stops at the point. Callers cast
// the result to the type of their option.
long long ParseInteger(const std::string& name, const std::string& text, int base = 10) {
    try {
        std::size_t used = 0;
        const long long v = std::stoll(text, &used, base);
        if (used == text.size())
            return v;
    } catch (const std::exception&) {
    }
    Fail(name + ": not a whole number: " + text);
}

} // namespace

// Returns 0 for a finished pass and for help. Clipped samples only give a warning on stderr and
// leave the status at 0.
int main(int argc, char** argv) {
    PassOptions o;
    FileOptions file;
    std::string output, truth;
    // Sets the buffer size and the length of each write, not the audio: the synthesizer carries
    // its whole state from one frame to the next.
    std::size_t block = 4096;
    // Grows with each argument in the loop below and goes into the truth as its "made by" line.
    std::string command = "make-pass";

    using Setter = std::function<void(const std::string&, const std::string&)>;
    // Options that take a value, by long name. A setter gets the name, for its error messages, and
    // the value's text. The lambdas refer to the locals above, so the map must not outlive them. A
    // new option needs an entry here and its text in kHelp, and a line in DescribeOptions if the
    // truth is to show it.
    const std::map<std::string, Setter> withValue{
        {"--output", [&](auto&, auto& v) { output = v; }},
        {"--truth", [&](auto&, auto& v) { truth = v; }},
        {"--rate", [&](auto& n, auto& v) { o.sampleRate = ParseDouble(n, v); }},
        {"--channels",
         [&](auto& n, auto& v) { o.channels = static_cast<int>(ParseInteger(n, v)); }},
        {"--signal-channel",
         [&](auto& n, auto& v) { o.signalChannel = static_cast<int>(ParseInteger(n, v)) - 1; }},
        {"--bits",
         [&](auto& n, auto& v) {
             // Built once, at the first --bits. The encoding matters for WAV and FLAC only:
             // WritePass does not look at it for the other types, and refuses 32 and float for
             // FLAC.
             static const std::map<std::string, Encoding> kBits{{"8", Encoding::Pcm8},
                                                                {"16", Encoding::Pcm16},
                                                                {"24", Encoding::Pcm24},
                                                                {"32", Encoding::Pcm32},
                                                                {"float", Encoding::Float}};
             const auto it = kBits.find(v);
             if (it == kBits.end())
                 Fail(n + ": 8, 16, 24, 32 or float");
             file.encoding = it->second;
         }},
        {"--quality", [&](auto& n, auto& v) { file.vorbisQuality = ParseDouble(n, v); }},
        {"--bext", [&](auto&, auto& v) { file.broadcastTime = v; }},
        {"--duration", [&](auto& n, auto& v) { o.duration = ParseDouble(n, v); }},
        {"--tail", [&](auto& n, auto& v) { o.tail = ParseDouble(n, v); }},
        {"--seed",
         [&](auto& n, auto& v) { o.seed = static_cast<std::uint64_t>(ParseInteger(n, v)); }},
        {"--block",
         [&](auto& n, auto& v) {
             // The limit bounds the buffer that StreamPass allocates, one float per frame and
             // channel: 4 MiB for mono at 1048576 frames.
             const long long b = ParseInteger(n, v);
             if (b < 1 || b > 1 << 20)
                 Fail(n + ": 1 to 1048576");
             block = static_cast<std::size_t>(b);
         }},
        {"--ident", [&](auto&, auto& v) { o.ident = v; }},
        {"--ut2",
         [&](auto& n, auto& v) {
             // The test for six characters makes leading zeros necessary, 00012F and not 12F, and
             // keeps the value within 24 bits. The sign test catches -12345, which has six
             // characters too.
             const long long u = ParseInteger(n, v, 16);
             if (v.size() != 6 || u < 0)
                 Fail(n + ": 6 hex digits");
             o.ut2 = static_cast<std::uint32_t>(u);
         }},
        {"--beacons", [&](auto& n, auto& v) { o.beacons = static_cast<int>(ParseInteger(n, v)); }},
        {"--first-at", [&](auto& n, auto& v) { o.firstAt = ParseDouble(n, v); }},
        {"--pause", [&](auto& n, auto& v) { o.pause = ParseDouble(n, v); }},
        {"--period", [&](auto& n, auto& v) { o.period = ParseDouble(n, v); }},
        {"--between", [&](auto&, auto& v) { o.between = v; }},
        {"--random-words",
         [&](auto& n, auto& v) { o.randomWords = static_cast<int>(ParseInteger(n, v)); }},
        {"--wpm", [&](auto& n, auto& v) { o.wpm = ParseDouble(n, v); }},
        {"--word-gap", [&](auto& n, auto& v) { o.wordGapUnits = ParseDouble(n, v); }},
        {"--run-together", [&](auto& n, auto& v) { o.runTogether = ParseDouble(n, v); }},
        {"--dropouts", [&](auto& n, auto& v) { o.dropoutRate = ParseDouble(n, v); }},
        {"--dropout-max-ms", [&](auto& n, auto& v) { o.dropoutMaxMs = ParseDouble(n, v); }},
        {"--shaping-ms", [&](auto& n, auto& v) { o.shapingMs = ParseDouble(n, v); }},
        {"--tone", [&](auto& n, auto& v) { o.toneHz = ParseDouble(n, v); }},
        {"--harmonics",
         [&](auto& n, auto& v) {
             // Splits at the first comma, so -10,-15 gives -10 dB for the second harmonic and -15
             // dB for the third. An empty part or a second comma is refused by ParseDouble.
             const auto comma = v.find(',');
             if (comma == std::string::npos)
                 Fail(n + ": DB2,DB3");
             o.harmonic2Db = ParseDouble(n, v.substr(0, comma));
             o.harmonic3Db = ParseDouble(n, v.substr(comma + 1));
         }},
        {"--doppler", [&](auto& n, auto& v) { o.dopplerHz = ParseDouble(n, v); }},
        {"--doppler-rate", [&](auto& n, auto& v) { o.dopplerRate = ParseDouble(n, v); }},
        {"--doppler-centre", [&](auto& n, auto& v) { o.dopplerCentre = ParseDouble(n, v); }},
        {"--doppler-step", [&](auto& n, auto& v) { o.dopplerStep = ParseDouble(n, v); }},
        {"--rayleigh", [&](auto& n, auto& v) { o.rayleighHz = ParseDouble(n, v); }},
        {"--spin", [&](auto& n, auto& v) { o.spinHz = ParseDouble(n, v); }},
        {"--spin-depth", [&](auto& n, auto& v) { o.spinDepthDb = ParseDouble(n, v); }},
        {"--fade-in", [&](auto& n, auto& v) { o.fadeInAt = ParseDouble(n, v); }},
        {"--fade-ramp", [&](auto& n, auto& v) { o.fadeInRamp = ParseDouble(n, v); }},
        {"--snr", [&](auto& n, auto& v) { o.snrDb = ParseDouble(n, v); }},
        {"--band",
         [&](auto& n, auto& v) {
             // 300:2700 gives 300 and 2700. Whether they are in order and below half the sample
             // rate is checked later by validate(), since --rate may still follow on the command
             // line.
             const auto colon = v.find(':');
             if (colon == std::string::npos)
                 Fail(n + ": LOW:HIGH");
             o.bandLowHz = ParseDouble(n, v.substr(0, colon));
             o.bandHighHz = ParseDouble(n, v.substr(colon + 1));
         }},
        {"--gain", [&](auto& n, auto& v) { o.gainDb = ParseDouble(n, v); }},
        {"--band-order",
         [&](auto& n, auto& v) { o.bandOrder = static_cast<int>(ParseInteger(n, v)); }},
        {"--interferer", [&](auto& n, auto& v) { o.interfererOffsetHz = ParseDouble(n, v); }},
        {"--interferer-db", [&](auto& n, auto& v) { o.interfererDb = ParseDouble(n, v); }},
        {"--interferer-wpm", [&](auto& n, auto& v) { o.interfererWpm = ParseDouble(n, v); }},
        {"--carrier", [&](auto& n, auto& v) { o.carrierOffsetHz = ParseDouble(n, v); }},
        {"--carrier-db", [&](auto& n, auto& v) { o.carrierDb = ParseDouble(n, v); }},
    };

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Added before -o is replaced and before the split at '=', so the truth shows the argument
        // as typed.
        command += std::string(" ") + arg;
        // Acts as soon as it is reached, without asking for an output file; a bad option in front
        // of it has already ended the program.
        if (arg == "-h" || arg == "--help") {
            std::cout << kHelp;
            return 0;
        }
        if (arg == "--no-noise") {
            o.noise = false;
            continue;
        }
        // With an empty identifier a beacon starts directly with UT2. If --ident is given as well,
        // the last of the two counts.
        if (arg == "--no-ident") {
            o.ident.clear();
            continue;
        }
        if (arg == "-o")
            arg = "--output";
        std::string value;
        bool inlineValue = false;
        // Only the first '=' splits, so a value may contain more of them. --between= gives an
        // empty value, which is why a flag, and not value.empty(), tells whether a value came with
        // the option.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        // Looked up after the split, so --snr=5 and --snr 5 reach the same entry. The flags
        // handled above are not in the map: --no-noise=1 counts as unknown.
        const auto it = withValue.find(arg);
        if (it == withValue.end())
            Fail("unknown option " + arg + " (see --help)");
        if (!inlineValue) {
            if (i + 1 >= argc)
                Fail(arg + " needs a value");
            // The next argument is taken whatever it looks like, so --first-at -3 works although
            // the value starts with a dash. Advancing i keeps the loop from reading the value as
            // an option.
            value = argv[++i];
            // Quoted when empty or holding a blank, so that 'DE VEDE' stays one argument in the
            // recorded command.
            command +=
                std::string(" ") +
                (value.find(' ') != std::string::npos || value.empty() ? "'" + value + "'" : value);
        }
        it->second(arg, value);
    }
    // Checked after the loop because options may come in any order.
    if (output.empty())
        Fail("no output file (-o FILE; see --help)");
    // The recording's extension stays in the name: pass.wav gets pass.wav.truth.
    if (truth.empty())
        truth = output + ".truth";

    try {
        // Checks the options and lays out the whole schedule. Bad options throw here, before a
        // file has been created or overwritten.
        orbisk::synth::PassSynth synth(o);
        std::vector<std::string> parameters{"made by: " + command};
        for (const std::string& d : orbisk::synth::DescribeOptions(o))
            parameters.push_back(d);
        // Runs the synthesizer to its end. The two figures added below depend on it: read earlier
        // they would be 0 samples and 0 dB.
        orbisk::synth::WritePass(synth, output, file, block);
        parameters.push_back("clipped samples " + std::to_string(synth.clippedSamples()));
        char fade[64];
        std::snprintf(fade, sizeof fade, "deepest fade in a mark %.1f dB", synth.deepestFadeDb());
        parameters.push_back(fade);
        // Binary mode keeps line ends as single newlines on platforms that would translate them. A
        // failure from here on leaves the finished recording in place.
        std::ofstream out(truth, std::ios::binary);
        orbisk::synth::WriteTruth(synth, out, parameters);
        // Closed by hand so that the check below also sees an error from the final flush, which
        // the destructor would swallow.
        out.close();
        if (!out)
            Fail(truth + ": cannot be written");
        if (synth.clippedSamples() > 0)
            std::cerr << "make-pass: " << synth.clippedSamples()
                      << " samples beyond full scale were clipped\n";
    } catch (const std::invalid_argument& e) {
        // Option errors name the setting, so no path is put in front. std::invalid_argument is not
        // derived from std::runtime_error, hence the two clauses.
        Fail(e.what());
    } catch (const std::runtime_error& e) {
        // WritePass describes the problem without the path, which is added here.
        Fail(output + ": " + e.what());
    }
    return 0;
}
