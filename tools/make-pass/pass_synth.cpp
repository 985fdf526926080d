// SPDX-License-Identifier: GPL-3.0-or-later
#include "pass_synth.h"

#include "audio/morse.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <ostream>
#include <stdexcept>

#include <liquid/liquid.h>

namespace orbisk::synth {

namespace {

// Makes a pass in two stages. The constructor checks the options and lays out transmissions,
// marks, dropouts, levels and filters, with times in seconds from the first sample. render() then
// goes through time frame by frame: it multiplies a phase-continuous tone by keying, dropouts and
// fading, adds the other signals and the noise, filters and scales. Its helpers follow sorted
// lists forward only, so a PassSynth runs once from start to end. WritePass drives render()
// through StreamPass into a file; WriteTruth prints the schedule.
constexpr double kPi = std::numbers::pi;
constexpr double kNoiseDensity = 8e-8; // per Hz, of full scale squared
// Bandwidth in which the SNR is counted. Times kNoiseDensity it gives a noise power of 2e-4, to
// which the tone is scaled.
constexpr double kSnrBandwidth = 2500; // Hz

// The random streams: each part of the pass draws from its own, so that
// turning one effect on or off leaves the others as they were.
enum Stream : std::uint32_t { kText = 1, kDropouts, kInterferer, kNoise, kFading, kSpin };

// mt19937_64 (its output is fixed by the C++ standard, as is seed_seq's)
// with our own distributions, so the numbers do not depend on the library.
class Random {
public:
    // The seed goes in as two halves because std::seed_seq keeps only 32 bits of each value;
    // passed whole, the upper half would be lost. The stream number is the third word, so one seed
    // gives a separate sequence for each stream.
    Random(std::uint64_t seed, std::uint32_t stream) {
        std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                          stream};
        engine_.seed(seq);
    }
    // [0, 1)
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // lo..hi inclusive
    int integer(int lo, int hi) {
        // uniform() stays below 1, so the product stays below hi - lo + 1 and truncation gives at
        // most hi: for 0 to 15, a product of 15.99 becomes 15.
        return lo + static_cast<int>(uniform() * static_cast<double>(hi - lo + 1));
    }
    // Standard normal, Box-Muller in pairs.
    double gaussian() {
        // Every second call returns the sine half kept by the call before and takes nothing from
        // the engine.
        if (haveSpare_) {
            haveSpare_ = false;
            return spare_;
        }
        // Turned round so that 0 cannot occur, whose logarithm is minus infinity.
        const double u = 1.0 - uniform(); // (0, 1]
        const double v = uniform();
        const double r = std::sqrt(-2.0 * std::log(u));
        spare_ = r * std::sin(2 * kPi * v);
        haveSpare_ = true;
        return r * std::cos(2 * kPi * v);
    }
    // Inverts the exponential distribution function; the mean is 1 / rate, so rate must be above
    // 0. Again 1 - uniform() avoids the logarithm of 0.
    double exponential(double rate) { return -std::log(1.0 - uniform()) / rate; }

private:
    std::mt19937_64 engine_;
    double spare_ = 0;
    bool haveSpare_ = false;
};

constexpr char kHexDigits[] = "0123456789ABCDEF";

// One draw per digit, the first digit first.
std::string RandomHex(Random& rng, int digits) {
    std::string s;
    for (int i = 0; i < digits; ++i)
        s += kHexDigits[rng.integer(0, 15)];
    return s;
}

char RandomLetter(Random& rng) {
    return static_cast<char>('A' + rng.integer(0, 25));
}

// A callsign-like word: one or two letters, a digit, one to three letters.
std::string RandomCallsign(Random& rng) {
    std::string s(1, RandomLetter(rng));
    // 60 percent of the words get a second letter. The number of draws differs from word to word,
    // so all that follows in the stream depends on it.
    if (rng.uniform() < 0.6)
        s += RandomLetter(rng);
    s += static_cast<char>('0' + rng.integer(0, 9));
    const int suffix = rng.integer(1, 3);
    for (int i = 0; i < suffix; ++i)
        s += RandomLetter(rng);
    return s;
}

// Words of an amateur CW contact.
std::string RandomContactWord(Random& rng) {
    static constexpr const char* kWords[] = {"CQ", "DE", "TEST", "UR",   "RST", "599", "5NN",
                                             "TU", "73", "QTH",  "NAME", "K",   "BK",  "GM",
                                             "OP", "HR", "FB",   "AGN",  "QSL", "TNX"};
    // One draw picks the kind: below 0.35 a callsign, from there to 0.5 a group of five letters,
    // else a word of the list. That makes 35, 15 and 50 percent.
    const double u = rng.uniform();
    if (u < 0.35)
        return RandomCallsign(rng);
    if (u < 0.5) {
        std::string group;
        for (int i = 0; i < 5; ++i)
            group += RandomLetter(rng);
        return group;
    }
    return kWords[rng.integer(0, static_cast<int>(std::size(kWords)) - 1)];
}

// Changes ASCII a to z only, whatever the locale; other bytes stay as they are.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A run of blanks or tabs counts as one separator, and those at either end are dropped. So no
// empty word comes out; in Key it would still cost a word gap.
std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// Keys `words` from `start` at `unit` seconds a unit: the transmission with
// the time of every character, its marks appended to `marks`.
SentTransmission Key(Sender sender, const std::vector<std::string>& words, double start,
                     double unit, double wordGapUnits, double runTogether, Random& rng,
                     std::vector<Interval>& marks) {
    SentTransmission tx;
    tx.sender = sender;
    tx.start = start;
    double units = 0; // from the start, counted in units so no error adds up
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (w > 0) {
            // Draws only when the option is on, so at 0 nothing is taken from rng here.
            const bool together = runTogether > 0 && rng.uniform() < runTogether;
            // 3 units is also the gap between characters, so two words run together are keyed like
            // one. They stay separate words in tx.
            units += together ? 3 : wordGapUnits;
        }
        SentWord word;
        for (std::size_t c = 0; c < words[w].size(); ++c) {
            if (c > 0)
                units += 3;
            // The character needs a Morse code, which validate() has checked for the identifier
            // and the words between. Without one it would get no mark, and its start and end would
            // be equal.
            const std::string_view code = audio::MorseCode(words[w][c]);
            SentCharacter ch{words[w][c], start + units * unit, 0};
            for (std::size_t e = 0; e < code.size(); ++e) {
                if (e > 0)
                    units += 1;
                const double length = code[e] == '-' ? 3 : 1;
                // Example at 20 WPM, a unit of 0.06 s and start 0: A is dit, dah. The dit takes
                // units 0 to 1, the gap one unit, the dah units 2 to 5. That gives the marks 0 to
                // 0.06 s and 0.12 to 0.30 s.
                marks.push_back({start + units * unit, start + (units + length) * unit});
                units += length;
            }
            // The end of the character's last mark, without the gap after it. textInside() and
            // logGroups() compare against this.
            ch.end = start + units * unit;
            word.characters.push_back(ch);
        }
        tx.words.push_back(std::move(word));
    }
    // No gap is counted after the last mark; the schedulers add their own pause.
    tx.end = start + units * unit;
    return tx;
}

double RaisedCosine(double x) {
    return 0.5 - 0.5 * std::cos(kPi * x);
} // 0..1 over x in 0..1

// The keying envelope of a sorted list of marks, followed through time.
class Keyer {
public:
    // Keeps only the pointer, so the list must outlive the keyer. The ramp must not be longer than
    // the shortest mark or gap, else neighbouring ramps overlap and the envelope jumps.
    Keyer(const std::vector<Interval>* marks, double ramp) : marks_(marks), ramp_(ramp) {}
    // t must not decrease from call to call, since next_ only moves forward. With a ramp of 4 ms,
    // a mark from 1.000 to 1.060 s starts to rise at 0.998, is half up at 1.000, full from 1.002
    // to 1.058 and back at 0 at 1.062.
    double at(double t) {
        const double half = ramp_ / 2;
        while (next_ < marks_->size() && (*marks_)[next_].end + half <= t)
            ++next_;
        if (next_ == marks_->size())
            return 0;
        const Interval& m = (*marks_)[next_];
        if (t <= m.start - half)
            return 0;
        // With a ramp of 0 the divisions are not reached and the envelope switches straight
        // between 0 and 1.
        if (ramp_ > 0 && t < m.start + half)
            return RaisedCosine((t - (m.start - half)) / ramp_);
        if (t <= m.end - half)
            return 1;
        return ramp_ > 0 ? RaisedCosine((m.end + half - t) / ramp_) : 0;
    }

private:
    const std::vector<Interval>* marks_;
    double ramp_;
    std::size_t next_ = 0;
};

// Whether `t` lies in one of a sorted list of intervals, followed through time.
class IntervalFollower {
public:
    explicit IntervalFollower(const std::vector<Interval>* intervals) : intervals_(intervals) {}
    // Walks one way like Keyer::at. The start counts as inside, the end does not. Calls may leave
    // out stretches of time, as the loop passes as many intervals as it has to.
    bool inside(double t) {
        while (next_ < intervals_->size() && (*intervals_)[next_].end <= t)
            ++next_;
        return next_ < intervals_->size() && (*intervals_)[next_].start <= t;
    }

private:
    const std::vector<Interval>* intervals_;
    std::size_t next_ = 0;
};

// Complex Gaussian noise through a Gaussian low-pass at a low rate, then
// interpolated (Catmull-Rom) to each sample's time. Its Doppler spectrum is
// Gaussian with a standard deviation of half the spread; unit mean power.
class RayleighFading {
public:
    RayleighFading(double spreadHz, std::uint64_t seed) : rng_(seed, kFading) {
        // Impulse response exp(-t^2 / (2 tau^2)) has the power spectrum
        // exp(-f^2 / (2 sigma^2)) with tau = 1 / (2 sqrt(2) pi sigma).
        const double sigma = spreadHz / 2;
        const double tau = 1.0 / (2 * std::numbers::sqrt2 * kPi * sigma);
        // The spread must be above 0, since tau divides by sigma. For 0.1 Hz sigma is 0.05 Hz, tau
        // about 2.25 s and the rate about 3.55 outputs a second, so the filter runs far less often
        // than once a sample.
        rate_ = kSamplesPerTau / tau;
        double energy = 0;
        for (int i = 0; i < kTaps; ++i) {
            const double x = (i - kHalf) / kSamplesPerTau;
            taps_[static_cast<std::size_t>(i)] = std::exp(-x * x / 2);
            energy += taps_[static_cast<std::size_t>(i)] * taps_[static_cast<std::size_t>(i)];
        }
        // Scaled to unit energy: input of mean power 1 then gives output of mean power 1, so
        // fading leaves the average level alone.
        for (double& h : taps_)
            h /= std::sqrt(energy);
        // The window is full before the first output, so the fading does not build up from 0 at
        // the start.
        for (auto& z : input_)
            z = draw();
        for (int k = 0; k < 4; ++k)
            out_[static_cast<std::size_t>(k)] = next();
        base_ = -1; // out_[0] is output -1 .. out_[3] output 2
    }
    // The result depends on the time alone and not on the step between calls, so a seed gives the
    // same fading at each sample rate.
    std::complex<double> at(double t) {
        const double u = t * rate_;
        const auto k = static_cast<std::int64_t>(std::floor(u));
        // Moves the window until out_[1] is output k. It cannot go back, so t must not decrease.
        // At 3.55 outputs a second and t = 1 s, u is 3.55 and k is 3: base_ goes from -1 to 2,
        // out_ holds outputs 2 to 5 and x is 0.55.
        while (base_ + 1 < k) {
            std::rotate(out_.begin(), out_.begin() + 1, out_.end());
            out_[3] = next();
            ++base_;
        }
        const double x = u - static_cast<double>(k);
        const auto& p = out_;
        // Catmull-Rom between p[1] (at k) and p[2] (at k + 1)
        return p[1] + 0.5 * x *
                          (p[2] - p[0] +
                           x * (2.0 * p[0] - 5.0 * p[1] + 4.0 * p[2] - p[3] +
                                x * (3.0 * (p[1] - p[2]) + p[3] - p[0])));
    }

private:
    // Also the spacing of the taps: kHalf / kSamplesPerTau = 32 / 8 gives the 4 tau, where the
    // Gaussian has fallen to exp(-8), about 0.0003.
    static constexpr double kSamplesPerTau = 8;
    static constexpr int kHalf = 32; // 4 tau each side
    static constexpr int kTaps = 2 * kHalf + 1;

    std::complex<double> draw() {
        // Each part gets the variance 1/2, so that re^2 + im^2 is 1 on average. The real part is
        // drawn first; swapping the two would change the fading that a seed gives.
        const double re = rng_.gaussian() * std::numbers::sqrt2 / 2;
        const double im = rng_.gaussian() * std::numbers::sqrt2 / 2;
        return {re, im};
    }
    // Drops the oldest input, draws a new one and sums over the taps. These are symmetric, so it
    // makes no difference which end the oldest input meets.
    std::complex<double> next() {
        std::rotate(input_.begin(), input_.begin() + 1, input_.end());
        input_.back() = draw();
        std::complex<double> y = 0;
        for (std::size_t i = 0; i < input_.size(); ++i)
            y += taps_[i] * input_[i];
        return y;
    }

    Random rng_;
    double rate_ = 1;
    std::array<double, kTaps> taps_{};
    std::array<std::complex<double>, kTaps> input_{};
    std::array<std::complex<double>, 4> out_{};
    std::int64_t base_ = 0;
};

// Lets unique_ptr free a filter that liquid allocated.
struct IirDeleter {
    void operator()(iirfilt_rrrf_s* q) const { iirfilt_rrrf_destroy(q); }
};
using Iir = std::unique_ptr<iirfilt_rrrf_s, IirDeleter>;

// Up to ten significant digits without trailing zeros: 8000 stays 8000 and 0.4 stays 0.4.
std::string FormatNumber(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

std::string FormatFixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

} // namespace

// Throws at the first rule that fails. Later rules lean on earlier ones: the speed is known to be
// in range before it divides, the sample rate before it limits the tone. Conditions say what must
// hold, so a NaN, which compares false, fails its range check.
void PassOptions::validate() const {
    auto require = [](bool ok, const char* reason) {
        if (!ok)
            throw std::invalid_argument(reason);
    };
    require(sampleRate >= 8000 && sampleRate <= 192000, "sample rate must be 8000 to 192000 Hz");
    require(channels == 1 || channels == 2, "channels must be 1 or 2");
    require(signalChannel >= 0 && signalChannel < channels, "signal channel out of range");
    require(duration >= 0 && duration <= 86400, "duration must be 0 to 86400 seconds");
    // Without a duration the length follows from the last transmission, so there must be a beacon.
    // Without a number of beacons only the duration ends the loop in schedule().
    require(duration > 0 || beacons > 0, "give a duration or a number of beacons");
    require(tail >= 0, "tail must not be negative");
    // The identifier must take one place in the word list: schedule() sets firstGroupWord to 1 on
    // that ground.
    require(ident.find_first_of(" \t") == std::string::npos, "the identifier must be one word");
    for (char c : ident + between)
        require(c == ' ' || c == '\t' || !audio::MorseCode(c).empty(),
                "a character to send has no Morse code");
    require(!ut2 || *ut2 <= 0xFFFFFF, "UT2 must be 6 hex digits");
    require(pause >= 0, "pause must not be negative");
    require(period >= 0, "period must not be negative");
    require(randomWords >= 0, "random words must not be negative");
    require(wpm >= 5 && wpm <= 60, "speed must be 5 to 60 WPM");
    // 3 units is the gap between characters; a word gap below it would be the shorter of the two.
    require(wordGapUnits >= 3 && wordGapUnits <= 20, "word gap must be 3 to 20 units");
    require(runTogether >= 0 && runTogether <= 1, "run-together share must be 0 to 1");
    require(dropoutRate >= 0, "dropout rate must not be negative");
    require(dropoutMaxMs >= 1 && dropoutMaxMs <= 100, "dropout length must be 1 to 100 ms");
    // A unit is 1.2 / WPM seconds, so 20 WPM allows 30 ms. The higher of the two speeds counts,
    // because both keyers get the same ramp.
    require(shapingMs >= 0 && shapingMs / 1000 <= 0.5 * 1.2 / std::max(wpm, interfererWpm),
            "key shaping must be at most half a unit");
    const double nyquist = sampleRate / 2;
    require(toneHz > 0 && toneHz < nyquist, "tone must be between 0 Hz and half the sample rate");
    require(dopplerHz >= 0 && dopplerRate > 0, "Doppler amplitude and rate must be positive");
    require(dopplerStep >= 0, "Doppler step must not be negative");
    // A stepped correction leaves at most the curve's steepest slope times a step.
    const double swing =
        dopplerStep > 0 ? std::min(2 * dopplerHz, dopplerRate * dopplerStep) : dopplerHz;
    // Doppler 300 Hz at 10 Hz/s with a step of 5 s has the swing min(600, 50) = 50 Hz, so a tone
    // of 800 Hz stays between 750 and 850 Hz. Uncorrected, the swing is the full 300 Hz.
    require(toneHz - swing > 0 && toneHz + swing < nyquist,
            "the tone's Doppler swing leaves 0 Hz to half the sample rate");
    require(rayleighHz >= 0 && rayleighHz <= 100, "Rayleigh spread must be 0 to 100 Hz");
    require(spinHz >= 0 && spinHz <= 100, "spin rate must be 0 to 100 Hz");
    require(spinDepthDb > 0 && spinDepthDb <= 60,
            "spin null depth must be above 0 and at most 60 dB");
    require(fadeInRamp >= 0, "fade-in ramp must not be negative");
    require(snrDb >= -60 && snrDb <= 60, "SNR must be -60 to +60 dB");
    // Both limits at 0 stand for no filter.
    require((bandLowHz == 0 && bandHighHz == 0) ||
                (bandLowHz > 0 && bandHighHz > bandLowHz && bandHighHz < nyquist),
            "pass band must be 0 < low < high < half the sample rate");
    require(bandOrder >= 1 && bandOrder <= 12, "pass band order must be 1 to 12");
    require(gainDb >= -60 && gainDb <= 20, "gain must be -60 to +20 dB");
    require(!interfererOffsetHz ||
                (toneHz + *interfererOffsetHz > 0 && toneHz + *interfererOffsetHz < nyquist),
            "the interfering signal lies outside 0 Hz to half the sample rate");
    require(interfererWpm == 0 || (interfererWpm >= 5 && interfererWpm <= 60),
            "the interfering signal's speed must be 5 to 60 WPM");
    require(!carrierOffsetHz ||
                (toneHz + *carrierOffsetHz > 0 && toneHz + *carrierOffsetHz < nyquist),
            "the carrier lies outside 0 Hz to half the sample rate");
}

std::string SentTransmission::text() const {
    return textInside(-INFINITY, INFINITY);
}

// A character counts only if all its marks lie in the span; one that is cut is dropped. A word
// with no character left adds no blank, so the result has no leading or double blanks.
std::string SentTransmission::textInside(double from, double to) const {
    std::string s;
    for (const SentWord& word : words) {
        std::string w;
        for (const SentCharacter& c : word.characters)
            if (c.start >= from && c.end <= to)
                w += c.character;
        if (w.empty())
            continue;
        if (!s.empty())
            s += ' ';
        s += w;
    }
    return s;
}

// Starts at firstGroupWord, so the identifier is not in the result. Unlike textInside() it keeps
// the place of a lost digit: 00012F with its first two digits before `from` gives ..012F. A group
// wholly before `from` becomes dots, while the first one starting at or after `to` ends the list.
// Without groups the result is empty.
std::string SentTransmission::logGroups(double from, double to) const {
    std::string s;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const SentWord& word = words[static_cast<std::size_t>(firstGroupWord) + g];
        if (word.characters.front().start >= to)
            break;
        if (!s.empty())
            s += ' ';
        for (const SentCharacter& c : word.characters)
            s += c.start >= from && c.end <= to ? c.character : '.';
    }
    return s;
}

// Holds the schedule, the levels derived from the options and the position in the stream. The
// keyers and the dropout follower point into the vectors here, so these must not change once the
// constructor is done.
struct PassSynth::State {
    PassOptions o;
    double duration = 0;
    std::int64_t frames = 0;
    std::vector<SentTransmission> sent;
    std::vector<Interval> marks;
    std::vector<Interval> dropouts;
    std::vector<Interval> interfererMarks;
    // The speed in use, given or drawn; it stays 0 without an interferer.
    double interfererWpm = 0;

    double amplitude = 0; // key-down tone
    double h2 = 0, h3 = 0;
    double interfererAmplitude = 0;
    double carrierAmplitude = 0;
    double noiseSigma = 0;
    float gain = 1;
    double spinFloor = 1, spinNorm = 1, spinPhase = 0;
    double dopplerT = 1, dopplerCentre = 0;

    // Stream position and state
    std::int64_t n = 0;
    // Counts single samples, so one stereo frame can add 2.
    std::int64_t clipped = 0;
    double deepestFade = 1; // power, over the key-down samples after a fade-in
    double phase = 0, interfererPhase = 0, carrierPhase = 0;
    std::unique_ptr<Keyer> keyer, interfererKeyer;
    std::unique_ptr<IntervalFollower> dropout;
    std::unique_ptr<RayleighFading> rayleigh;
    std::unique_ptr<Random> noiseRng;
    std::vector<Iir> filters; // per channel: high-pass, low-pass

    // Offset from the tone: positive before the centre, 0 at it, negative after. dopplerT is
    // dopplerHz / dopplerRate, which makes the slope at the centre -dopplerRate. For 300 Hz and 10
    // Hz/s it is 30 s, and 30 s before the centre the offset is 300 * 30 / sqrt(1800), about 212
    // Hz.
    double curve(double t) const {
        const double u = t - dopplerCentre;
        return o.dopplerHz * -u / std::sqrt(u * u + dopplerT * dopplerT);
    }
    double frequency(double t) const {
        // More than a short cut: dopplerT is 0 in this case, and curve() would divide 0 by 0 at
        // the centre.
        if (o.dopplerHz == 0)
            return o.toneHz;
        double f = o.toneHz + curve(t);
        if (o.dopplerStep > 0)
            f -= curve(std::floor(t / o.dopplerStep) * o.dopplerStep);
        return f;
    }
    double fadeIn(double t) const {
        // A negative fadeInAt means no fade-in. As this test comes first, a ramp of 0 switches
        // from 0 to 1 at fadeInAt and the division below is not reached.
        if (o.fadeInAt < 0 || t >= o.fadeInAt + o.fadeInRamp)
            return 1;
        if (t <= o.fadeInAt)
            return 0;
        return RaisedCosine((t - o.fadeInAt) / o.fadeInRamp);
    }

    void schedule();
    void scheduleInterferer();
};

// Fills sent and marks in order of time and sets duration. The random text comes from one stream,
// so the order of the draws is part of the result: moving one changes the pass that a seed gives.
void PassSynth::State::schedule() {
    Random text(o.seed, kText);
    const double unit = 1.2 / o.wpm;
    const std::uint32_t ut2First =
        o.ut2 ? *o.ut2 : static_cast<std::uint32_t>(text.integer(0, 0xFFFFFF));
    std::vector<std::string> betweenWords = SplitWords(Upper(o.between));
    const std::string ident = Upper(o.ident);

    double t = o.firstAt;
    // A negative count means as many as fit. validate() has then made sure of a duration, and t
    // grows with each round until the break below.
    for (int k = 0; o.beacons < 0 || k < o.beacons; ++k) {
        // Only the start is tested. A beacon that begins before the end is laid out in full, and
        // the end of the recording cuts it.
        if (o.duration > 0 && t >= o.duration)
            break;
        SentTransmission beacon;
        std::vector<std::string> words;
        if (!ident.empty())
            words.push_back(ident);
        // Counted from the first beacon, also when firstAt is negative. The mask keeps the sum to
        // 24 bits, so FFFFFF is followed by 000000 one second later and the text stays at six
        // digits.
        const auto ticks = static_cast<std::uint32_t>(std::llround(t - o.firstAt));
        char ut2[8];
        std::snprintf(ut2, sizeof ut2, "%06X", (ut2First + ticks) & 0xFFFFFFU);
        // A braced list is evaluated from left to right, which fixes the order of the random
        // draws.
        std::vector<std::string> groups{ut2, RandomHex(text, 8), RandomHex(text, 6),
                                        RandomHex(text, 6), RandomHex(text, 10)};
        words.insert(words.end(), groups.begin(), groups.end());
        beacon = Key(Sender::Beacon, words, t, unit, o.wordGapUnits, o.runTogether, text, marks);
        beacon.groups = groups;
        // The identifier, if sent, is word 0 and UT2 word 1; otherwise UT2 is word 0.
        beacon.firstGroupWord = ident.empty() ? 0 : 1;
        beacon.ut2Start =
            beacon.words[static_cast<std::size_t>(beacon.firstGroupWord)].characters.front().start;
        // Provisional: dopplerCentre is not set yet, and the constructor computes the tone again
        // once it is.
        beacon.toneHz = frequency(beacon.ut2Start);
        // The earliest time at which this transmitter may key again.
        double free = beacon.end + o.pause;
        sent.push_back(std::move(beacon));

        if (!betweenWords.empty() || o.randomWords > 0) {
            std::vector<std::string> other = betweenWords;
            for (int i = 0; i < o.randomWords; ++i)
                other.push_back(RandomCallsign(text));
            // Comes from the beacon's transmitter, so its marks go into the same list. That stays
            // sorted, as `free` is not before the end of the beacon.
            SentTransmission tx =
                Key(Sender::Words, other, free, unit, o.wordGapUnits, o.runTogether, text, marks);
            tx.toneHz = frequency(tx.start);
            free = tx.end + o.pause;
            sent.push_back(std::move(tx));
        }
        if (o.period > 0) {
            // The tolerance keeps a period that fits exactly from being refused over a rounding
            // error.
            if (t + o.period < free - 1e-9)
                throw std::invalid_argument(
                    "the period is shorter than a beacon, its words and the pauses");
            t += o.period;
        } else {
            // Whole seconds keep UT2 in step with the starts: if beacon and pauses take 22.3 s,
            // the next one starts after 23 s. The 1e-9 stops 22.0000000001 from becoming 23.
            t += std::ceil(free - t - 1e-9);
        }
    }
    // sent is not empty when back() is used: without a duration there is at least one beacon, and
    // the break above does not apply. The tail counts from the last transmission, which can be the
    // words after a beacon.
    duration = o.duration > 0 ? o.duration : sent.back().end + o.tail;
}

// Needs duration and interfererOffsetHz, so it runs after schedule(). The marks get a list of
// their own because they can overlap the beacon's in time, while a Keyer follows one sequence of
// separate marks.
void PassSynth::State::scheduleInterferer() {
    Random rng(o.seed, kInterferer);
    interfererWpm = o.interfererWpm > 0 ? o.interfererWpm : rng.uniform(12, 28);
    const double unit = 1.2 / interfererWpm;
    double t = rng.uniform(0.2, 2.0);
    while (t < duration) {
        std::vector<std::string> words;
        // Each transmission has two to six words, with 1 to 4 s before the next. The last one may
        // run past the end of the recording.
        const int count = rng.integer(2, 6);
        for (int i = 0; i < count; ++i)
            words.push_back(RandomContactWord(rng));
        SentTransmission tx = Key(Sender::Interferer, words, t, unit, 7, 0, rng, interfererMarks);
        tx.toneHz = o.toneHz + *o.interfererOffsetHz;
        t = tx.end + rng.uniform(1.0, 4.0);
        sent.push_back(std::move(tx));
    }
}

PassSynth::PassSynth(const PassOptions& options) : state_(std::make_unique<State>()) {
    // Comes first, as the schedule and the levels rely on these ranges, for instance when they
    // divide by the speed.
    options.validate();
    State& s = *state_;
    s.o = options;
    s.o.ident = Upper(s.o.ident);
    s.dopplerT = s.o.dopplerHz / s.o.dopplerRate;

    // The Doppler curve's centre defaults to the middle of the recording,
    // which is only known after the beacons are laid out; their tones are
    // filled in once it is.
    s.schedule();
    s.dopplerCentre = s.o.dopplerCentre ? *s.o.dopplerCentre : s.duration / 2;
    // Must run before scheduleInterferer(), whose transmissions have a fixed tone that this loop
    // would overwrite with the beacon's.
    for (SentTransmission& tx : s.sent)
        tx.toneHz = s.frequency(tx.sender == Sender::Beacon ? tx.ut2Start : tx.start);
    if (s.o.interfererOffsetHz)
        s.scheduleInterferer();

    // Only what reaches into the recording is kept.
    std::erase_if(
        s.sent, [&](const SentTransmission& tx) { return tx.end <= 0 || tx.start >= s.duration; });
    // The interferer's transmissions were appended after all the others, and the truth lists them
    // in the order of their starts. Stable, so equal starts keep the order in which they were
    // added.
    std::stable_sort(
        s.sent.begin(), s.sent.end(),
        [](const SentTransmission& a, const SentTransmission& b) { return a.start < b.start; });

    if (s.o.dropoutRate > 0) {
        Random rng(s.o.seed, kDropouts);
        // Keeps dropouts off the rise and fall of the keying. With 4 ms of shaping the margin is 5
        // ms, so a dit of 60 ms can have one between 5 and 55 ms.
        const double margin = s.o.shapingMs / 1000 + 0.001;
        for (const Interval& m : s.marks) {
            double t = m.start + margin;
            while (true) {
                // Exponential waits place the gaps at random, independent of each other. The first
                // that does not fit ends the mark and is not shortened, so a short mark may get
                // none. Each wait starts at the end of the last gap, which keeps the list sorted
                // and free of overlaps for IntervalFollower.
                t += rng.exponential(s.o.dropoutRate);
                const double length = rng.uniform(0.001, s.o.dropoutMaxMs / 1000);
                if (t + length > m.end - margin)
                    break;
                s.dropouts.push_back({t, t + length});
                t += length;
            }
        }
    }

    // A frame that has begun counts: 10.00005 s at 8000 Hz is 80000.4 and gives 80001 frames. The
    // 1e-9 keeps a product a hair above a whole number from adding one.
    s.frames = static_cast<std::int64_t>(std::ceil(s.duration * s.o.sampleRate - 1e-9));
    // A sine of amplitude A has the power A^2 / 2, hence the factor 2. At 0 dB the power is 8e-8 *
    // 2500 = 2e-4 and the amplitude sqrt(4e-4) = 0.02.
    s.amplitude = std::sqrt(2 * std::pow(10.0, s.o.snrDb / 10) * kNoiseDensity * kSnrBandwidth);
    // Divided by 20 and not 10 because this is an amplitude: -10 dB becomes 0.316. A value of 0
    // turns the harmonic off in render().
    s.h2 = s.o.harmonic2Db ? std::pow(10.0, *s.o.harmonic2Db / 20) : 0;
    s.h3 = s.o.harmonic3Db ? std::pow(10.0, *s.o.harmonic3Db / 20) : 0;
    s.interfererAmplitude = s.amplitude * std::pow(10.0, s.o.interfererDb / 20);
    s.carrierAmplitude = s.amplitude * std::pow(10.0, s.o.carrierDb / 20);
    // White noise from 0 Hz to half the sample rate has the variance density * rate / 2: 3.2e-4 at
    // 8000 Hz, so sigma is 0.0179. It grows with the rate, which leaves the noise within 2,500 Hz,
    // and so the SNR, unchanged.
    s.noiseSigma = s.o.noise ? std::sqrt(kNoiseDensity * s.o.sampleRate / 2) : 0;
    s.gain = static_cast<float>(std::pow(10.0, s.o.gainDb / 20));

    const double ramp = s.o.shapingMs / 1000;
    s.keyer = std::make_unique<Keyer>(&s.marks, ramp);
    s.interfererKeyer = std::make_unique<Keyer>(&s.interfererMarks, ramp);
    s.dropout = std::make_unique<IntervalFollower>(&s.dropouts);
    if (s.o.rayleighHz > 0)
        s.rayleigh = std::make_unique<RayleighFading>(s.o.rayleighHz, s.o.seed);
    if (s.o.spinHz > 0) {
        s.spinFloor = std::pow(10.0, -s.o.spinDepthDb / 10);
        // The mean of floor + (1 - floor) * cos^2, as cos^2 averages 1/2; dividing by it gives
        // unit mean power. For a depth of 20 dB the floor is 0.01 and the mean 0.505, so the power
        // runs from 0.0198 to 1.98, a ratio of 100.
        s.spinNorm = s.spinFloor + (1 - s.spinFloor) / 2;
        // cos^2 repeats after pi, so this range covers all starting points.
        s.spinPhase = Random(s.o.seed, kSpin).uniform(0, kPi);
    }
    s.noiseRng = std::make_unique<Random>(s.o.seed, kNoise);
    if (s.o.bandHighHz > 0) {
        // Each channel needs its own pair, since a filter carries its past samples along. render()
        // finds the high-pass at 2c and the low-pass at 2c + 1, so the order of the two calls
        // counts. Cut-offs are fractions of the sample rate: 300 Hz at 8000 Hz is 0.0375.
        for (int c = 0; c < s.o.channels; ++c) {
            s.filters.emplace_back(iirfilt_rrrf_create_prototype(
                LIQUID_IIRDES_BUTTER, LIQUID_IIRDES_HIGHPASS, LIQUID_IIRDES_SOS,
                static_cast<unsigned>(s.o.bandOrder),
                static_cast<float>(s.o.bandLowHz / s.o.sampleRate), 0, 1, 60));
            s.filters.emplace_back(iirfilt_rrrf_create_prototype(
                LIQUID_IIRDES_BUTTER, LIQUID_IIRDES_LOWPASS, LIQUID_IIRDES_SOS,
                static_cast<unsigned>(s.o.bandOrder),
                static_cast<float>(s.o.bandHighHz / s.o.sampleRate), 0, 1, 60));
        }
    }
}

PassSynth::~PassSynth() = default;

const PassOptions& PassSynth::options() const {
    return state_->o;
}
double PassSynth::duration() const {
    return state_->duration;
}
std::int64_t PassSynth::frames() const {
    return state_->frames;
}
const std::vector<SentTransmission>& PassSynth::sent() const {
    return state_->sent;
}
const std::vector<Interval>& PassSynth::marks() const {
    return state_->marks;
}
const std::vector<Interval>& PassSynth::dropouts() const {
    return state_->dropouts;
}
// The end of the ramp, not its beginning: what is sent while the signal comes up does not count as
// audible.
double PassSynth::audibleFrom() const {
    return state_->o.fadeInAt >= 0 ? state_->o.fadeInAt + state_->o.fadeInRamp : 0;
}
double PassSynth::interfererWpm() const {
    return state_->interfererWpm;
}
double PassSynth::frequencyAt(double t) const {
    return state_->frequency(t);
}
double PassSynth::toneAmplitude() const {
    return state_->amplitude;
}
std::int64_t PassSynth::framesDone() const {
    return state_->n;
}
// At most 0, as deepestFade starts at 1 and only falls. It is 0 dB without fading and before
// anything is rendered.
double PassSynth::deepestFadeDb() const {
    return 10 * std::log10(state_->deepestFade);
}
std::int64_t PassSynth::clippedSamples() const {
    return state_->clipped;
}

// Writes interleaved frames and returns how many: fewer than asked for at the end, then 0. The
// rest of `out` is left as it was.
std::size_t PassSynth::render(std::span<float> out) {
    State& s = *state_;
    const auto channels = static_cast<std::size_t>(s.o.channels);
    if (out.size() % channels != 0)
        throw std::invalid_argument("block size not a multiple of the channels");
    const std::size_t want = out.size() / channels;
    const auto left = static_cast<std::size_t>(s.frames - s.n);
    const std::size_t count = std::min(want, left);
    const double fs = s.o.sampleRate;
    const double twoPi = 2 * kPi;

    for (std::size_t i = 0; i < count; ++i, ++s.n) {
        // Taken from the frame number, so no rounding error builds up over a long recording.
        const double t = static_cast<double>(s.n) / fs;
        double signal = 0;

        // The beacon's transmitter
        const double f = s.frequency(t);
        const double key = s.keyer->at(t);
        double gain = key;
        // A dropout cuts the tone at once, without the shaping of the keying.
        if (gain > 0 && s.dropout->inside(t))
            gain = 0;
        gain *= s.fadeIn(t);
        // The fading moves on whether or not the key is down.
        std::complex<double> fade = s.rayleigh ? s.rayleigh->at(t) : 1.0;
        if (s.o.spinHz > 0) {
            // cos^2 is 0 once for each pi that its argument grows, which makes spinHz nulls a
            // second. The square root below turns power into amplitude.
            const double c = std::cos(kPi * s.o.spinHz * t + s.spinPhase);
            fade *= std::sqrt((s.spinFloor + (1 - s.spinFloor) * c * c) / s.spinNorm);
        }
        // Tests key and not gain, so the ramps of the keying and the dropouts do not pass for
        // fades.
        if (key == 1 && t >= audibleFrom())
            s.deepestFade = std::min(s.deepestFade, std::norm(fade));
        if (gain > 0) {
            const double c1 = std::cos(s.phase), s1 = std::sin(s.phase);
            double re = c1, im = s1; // sum of e^{ik phase} weighted by the harmonics
            // Both harmonics come from c1 and s1 without further calls of sin and cos. Here cos 2p
            // = c^2 - s^2 and sin 2p = 2sc.
            if (s.h2 > 0) {
                re += s.h2 * (c1 * c1 - s1 * s1);
                im += s.h2 * (2 * s1 * c1);
            }
            // cos 3p = 4c^3 - 3c and sin 3p = 3s - 4s^3, with c and s factored out.
            if (s.h3 > 0) {
                re += s.h3 * (c1 * (4 * c1 * c1 - 3));
                im += s.h3 * (s1 * (3 - 4 * s1 * s1));
            }
            // The real part of the complex fade times the complex signal. Fading thus turns the
            // phase as well as changing the strength, and the harmonics fade together with the
            // tone.
            signal += s.amplitude * gain * (fade.real() * re - fade.imag() * im);
        }
        // Adding up the phase keeps the tone free of jumps while its frequency changes; 2 pi f t
        // with a changing f would jump. It runs on while the key is up. fmod keeps the number
        // small, so its precision does not fall with time.
        s.phase = std::fmod(s.phase + twoPi * f / fs, twoPi);

        // The interferer and the carrier are not multiplied by gain or fade, so they are there
        // even before the beacon has faded in.
        if (s.o.interfererOffsetHz) {
            const double g = s.interfererKeyer->at(t);
            if (g > 0)
                signal += s.interfererAmplitude * g * std::cos(s.interfererPhase);
            s.interfererPhase = std::fmod(
                s.interfererPhase + twoPi * (s.o.toneHz + *s.o.interfererOffsetHz) / fs, twoPi);
        }
        if (s.o.carrierOffsetHz) {
            signal += s.carrierAmplitude * std::cos(s.carrierPhase);
            s.carrierPhase =
                std::fmod(s.carrierPhase + twoPi * (s.o.toneHz + *s.o.carrierOffsetHz) / fs, twoPi);
        }

        for (std::size_t c = 0; c < channels; ++c) {
            // In stereo the other channel holds noise alone. The noise is drawn for each channel
            // in turn, so the two channels do not share it.
            double x = static_cast<int>(c) == s.o.signalChannel ? signal : 0;
            if (s.noiseSigma > 0)
                x += s.noiseSigma * s.noiseRng->gaussian();
            auto y = static_cast<float>(x);
            if (!s.filters.empty()) {
                // Runs after the noise is added, so the noise is shaped as well. The high-pass
                // output feeds the low-pass.
                iirfilt_rrrf_execute(s.filters[2 * c].get(), y, &y);
                iirfilt_rrrf_execute(s.filters[2 * c + 1].get(), y, &y);
            }
            y *= s.gain;
            // Only counted: the value goes out unchanged, and limiting is left to the file writer.
            if (std::fabs(y) > 1.0f)
                ++s.clipped;
            out[i * channels + c] = y;
        }
    }
    return count;
}

// The sink gets a view of one buffer that the next block overwrites, so it must copy what it wants
// to keep. The last view can be shorter than the others.
void StreamPass(PassSynth& synth, std::size_t blockFrames,
                const std::function<void(std::span<const float>)>& sink) {
    const auto channels = static_cast<std::size_t>(synth.options().channels);
    // At least one frame, because an empty buffer makes render() return 0, which the loop takes
    // for the end.
    std::vector<float> block(std::max<std::size_t>(blockFrames, 1) * channels);
    while (const std::size_t frames = synth.render(block))
        sink(std::span<const float>(block.data(), frames * channels));
}

namespace {

struct SndfileCloser {
    // The result of sf_close is lost here. WritePass therefore closes by hand when all has gone
    // well, and this serves the failures.
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// libsndfile gives an OGG stream a serial number from the clock. Each page
// of the file gets `serial` instead, and its checksum again, so the same pass
// gives the same bytes. The file holds one stream, as libsndfile writes it.
void FixOggSerial(const std::string& path, std::uint32_t serial) {
    // Table for OGG's checksum: highest bit first, start value 0 and no final inversion, unlike
    // the CRC-32 of zlib. Built once, at the first call.
    static const std::array<std::uint32_t, 256> kCrc = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000U) ? (r << 1) ^ 0x04C11DB7U : r << 1;
            table[i] = r;
        }
        return table;
    }();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "r+b"),
                                                      &std::fclose);
    if (!f)
        throw std::runtime_error("cannot reopen the file");
    // The largest possible page: 27 bytes of fixed header, 255 segment lengths and 255 segments of
    // 255 bytes, 65307 in all.
    std::vector<unsigned char> page(27 + 255 + 255 * 255);
    long at = 0;
    // Fewer than 27 bytes left are taken as the end of the file. The fseek also stands between the
    // write of one round and the read of the next, as C requires for a stream open for both.
    while (std::fseek(f.get(), at, SEEK_SET) == 0 &&
           std::fread(page.data(), 1, 27, f.get()) == 27) {
        if (std::memcmp(page.data(), "OggS", 4) != 0)
            throw std::runtime_error("not an OGG page where one should begin");
        // Byte 26 is the number of segments, and the bytes after the header are their lengths,
        // which add up to the body. Two segments of 255 and 45 bytes make a body of 300 and a page
        // of 27 + 2 + 300 = 329 bytes.
        const std::size_t segments = page[26];
        if (std::fread(page.data() + 27, 1, segments, f.get()) != segments)
            throw std::runtime_error("OGG page cut short");
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += page[27 + i];
        if (std::fread(page.data() + 27 + segments, 1, body, f.get()) != body)
            throw std::runtime_error("OGG page cut short");
        // The serial number is at byte 14 and the checksum at byte 22, lowest byte first. The
        // checksum covers the whole page with its own four bytes at 0, so they are cleared before
        // it is computed.
        for (int i = 0; i < 4; ++i) {
            page[14 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(serial >> (8 * i));
            page[22 + static_cast<std::size_t>(i)] = 0;
        }
        const std::size_t size = 27 + segments + body;
        std::uint32_t crc = 0;
        for (std::size_t i = 0; i < size; ++i)
            crc = (crc << 8) ^ kCrc[((crc >> 24) ^ page[i]) & 0xFF];
        for (int i = 0; i < 4; ++i)
            page[22 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(crc >> (8 * i));
        // Both changed fields lie in the fixed header, so writing 27 bytes is enough.
        if (std::fseek(f.get(), at, SEEK_SET) != 0 ||
            std::fwrite(page.data(), 1, 27, f.get()) != 27)
            throw std::runtime_error("cannot write the OGG page");
        at += static_cast<long>(size);
    }
    // Buffered bytes may reach the disk only now, so the result is checked. release() keeps the
    // deleter from closing the file again.
    if (std::fclose(f.release()) != 0)
        throw std::runtime_error("cannot write the OGG pages");
}

// Lower case, without the dot: pass.WAV gives wav. A dot before the last slash belongs to a
// directory, so runs.d/pass gives an empty string, which WritePass refuses.
std::string Extension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    // The cast is needed because std::tolower is undefined for negative values other than EOF, and
    // a plain char may be negative for bytes above 127.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// 8-bit samples are unsigned in WAV and signed in FLAC, hence the flag; it has no effect on the
// other encodings.
int PcmSubtype(Encoding e, bool unsigned8) {
    switch (e) {
    case Encoding::Pcm8:
        return unsigned8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    case Encoding::Pcm16:
        return SF_FORMAT_PCM_16;
    case Encoding::Pcm24:
        return SF_FORMAT_PCM_24;
    case Encoding::Pcm32:
        return SF_FORMAT_PCM_32;
    case Encoding::Float:
        return SF_FORMAT_FLOAT;
    }
    return SF_FORMAT_PCM_16;
}

} // namespace

// Settles type, encoding and origination time before the file is opened, so a wrong setting throws
// without touching a file already there. synth must be at its start, as it is read to the end and
// cannot go back.
void WritePass(PassSynth& synth, const std::string& path, const FileOptions& file,
               std::size_t blockFrames) {
    const std::string ext = Extension(path);
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(synth.options().sampleRate));
    info.channels = synth.options().channels;
    if (ext == "wav") {
        info.format = SF_FORMAT_WAV | PcmSubtype(file.encoding, true);
    } else if (ext == "flac") {
        if (file.encoding == Encoding::Pcm32 || file.encoding == Encoding::Float)
            throw std::runtime_error("FLAC holds 8, 16 or 24-bit samples");
        info.format = SF_FORMAT_FLAC | PcmSubtype(file.encoding, false);
    } else if (ext == "ogg") {
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    } else if (ext == "opus") {
        info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    } else if (ext == "mp3") {
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    } else {
        throw std::runtime_error("unknown file type (not .wav, .flac, .ogg, .opus or .mp3)");
    }
    if (!file.broadcastTime.empty() && ext != "wav")
        throw std::runtime_error("a Broadcast WAV origination time needs a .wav file");
    if (!sf_format_check(&info))
        throw std::runtime_error("libsndfile cannot write this type at " +
                                 std::to_string(info.samplerate) + " Hz");

    SF_BROADCAST_INFO bext{};
    if (!file.broadcastTime.empty()) {
        const std::string& bt = file.broadcastTime; // YYYY-MM-DDTHH:MM:SS
        // With the separators at these places, the copies below can take 10 characters for the
        // date and 8 for the time.
        if (bt.size() != 19 || bt[4] != '-' || bt[7] != '-' || (bt[10] != 'T' && bt[10] != ' ') ||
            bt[13] != ':' || bt[16] != ':')
            throw std::runtime_error("the origination time must be YYYY-MM-DDTHH:MM:SS");
        std::snprintf(bext.description, sizeof bext.description, "Synthetic VE-DE pass");
        std::snprintf(bext.originator, sizeof bext.originator, "make-pass");
        // Date and time have fixed widths of 10 and 8 characters in the struct and take no
        // terminating zero.
        std::copy_n(bt.begin(), 10, bext.origination_date);
        std::copy_n(bt.begin() + 11, 8, bext.origination_time);
    }

    try {
        // Declared inside the try block, so that the file is closed before the handler removes it.
        std::unique_ptr<SNDFILE, SndfileCloser> out(sf_open(path.c_str(), SFM_WRITE, &info));
        if (!out)
            throw std::runtime_error(sf_strerror(nullptr));
        // Without this, samples beyond full scale would wrap round to the other sign when
        // libsndfile converts them to integers.
        sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
        // A float WAV's PEAK chunk holds the time of writing: left out, the
        // same pass gives the same bytes.
        sf_command(out.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        if (ext == "flac") {
            double level = 1; // the smallest files
            sf_command(out.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        }
        if (ext == "ogg") {
            double quality = file.vorbisQuality;
            sf_command(out.get(), SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
        }
        // Must come before the first block, as the information stands ahead of the samples in the
        // file.
        if (!file.broadcastTime.empty() &&
            sf_command(out.get(), SFC_SET_BROADCAST_INFO, &bext, sizeof bext) != SF_TRUE)
            throw std::runtime_error("libsndfile cannot write the Broadcast WAV information");
        StreamPass(synth, blockFrames, [&](std::span<const float> block) {
            const auto frames = static_cast<sf_count_t>(block.size()) / info.channels;
            // The count is in frames, not samples, hence the division by the channels. Fewer
            // frames written than given, as on a full disk, is an error.
            if (sf_writef_float(out.get(), block.data(), frames) != frames)
                throw std::runtime_error(sf_strerror(out.get()));
        });
        // Comes before FixOggSerial(), which opens the file again and needs the last pages on
        // disk. release() leaves the closing to this call, so that its result can be checked.
        if (sf_close(out.release()) != 0)
            throw std::runtime_error("closing the file failed");
        // The product wraps at 64 bits and its upper half is used, which sets the serial numbers
        // of neighbouring seeds far apart. Seed 1 gives 0x9E3779B9.
        if (ext == "ogg" || ext == "opus")
            FixOggSerial(path, static_cast<std::uint32_t>(
                                   synth.options().seed * 0x9E3779B97F4A7C15ULL >> 32));
    } catch (...) {
        std::remove(path.c_str()); // no half-written recording is left behind
        throw;
    }
}

// Gives settings as "name value", also those left at their defaults, so the truth does not depend
// on knowing these. Details of Doppler, spin, fade-in, interferer and carrier are listed only when
// the effect is on.
std::vector<std::string> DescribeOptions(const PassOptions& o) {
    std::vector<std::string> d;
    auto add = [&](const std::string& name, const std::string& value) {
        d.push_back(name + " " + value);
    };
    auto optional = [&](const std::string& name, const std::optional<double>& v) {
        add(name, v ? FormatNumber(*v) : "none");
    };
    add("sample-rate", FormatNumber(o.sampleRate));
    add("channels", std::to_string(o.channels));
    // Back to the option's count from 1, as signalChannel counts from 0.
    if (o.channels > 1)
        add("signal-channel", std::to_string(o.signalChannel + 1));
    add("seed", std::to_string(o.seed));
    add("ident", o.ident.empty() ? "none" : o.ident);
    if (o.ut2) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%06X", *o.ut2);
        add("ut2", buf);
    } else {
        add("ut2", "random");
    }
    add("beacons", o.beacons < 0 ? "as many as fit" : std::to_string(o.beacons));
    add("first-at", FormatNumber(o.firstAt));
    add("pause", FormatNumber(o.pause));
    add("period", o.period > 0 ? FormatNumber(o.period) : "next whole second");
    add("between", o.between.empty() ? "none" : o.between);
    add("random-words", std::to_string(o.randomWords));
    add("wpm", FormatNumber(o.wpm));
    add("word-gap", FormatNumber(o.wordGapUnits));
    add("run-together", FormatNumber(o.runTogether));
    add("dropouts", FormatNumber(o.dropoutRate));
    add("dropout-max-ms", FormatNumber(o.dropoutMaxMs));
    add("shaping-ms", FormatNumber(o.shapingMs));
    add("tone", FormatNumber(o.toneHz));
    optional("harmonic2-db", o.harmonic2Db);
    optional("harmonic3-db", o.harmonic3Db);
    add("doppler", FormatNumber(o.dopplerHz));
    if (o.dopplerHz > 0) {
        add("doppler-rate", FormatNumber(o.dopplerRate));
        add("doppler-centre", o.dopplerCentre ? FormatNumber(*o.dopplerCentre) : "middle");
        add("doppler-step", FormatNumber(o.dopplerStep));
    }
    add("rayleigh", FormatNumber(o.rayleighHz));
    add("spin", FormatNumber(o.spinHz));
    if (o.spinHz > 0)
        add("spin-depth", FormatNumber(o.spinDepthDb));
    add("fade-in", o.fadeInAt < 0 ? "none" : FormatNumber(o.fadeInAt));
    if (o.fadeInAt >= 0)
        add("fade-ramp", FormatNumber(o.fadeInRamp));
    add("snr", FormatNumber(o.snrDb));
    add("noise", o.noise ? "yes" : "no");
    add("gain", FormatNumber(o.gainDb));
    add("band", o.bandHighHz > 0 ? FormatNumber(o.bandLowHz) + ":" + FormatNumber(o.bandHighHz) +
                                       " order " + std::to_string(o.bandOrder)
                                 : "none");
    optional("interferer", o.interfererOffsetHz);
    if (o.interfererOffsetHz) {
        add("interferer-db", FormatNumber(o.interfererDb));
        add("interferer-wpm", o.interfererWpm > 0 ? FormatNumber(o.interfererWpm) : "random");
    }
    optional("carrier", o.carrierOffsetHz);
    if (o.carrierOffsetHz)
        add("carrier-db", FormatNumber(o.carrierDb));
    return d;
}

// Takes the transmissions from the schedule alone; figures that rendering produces have to come in
// through `parameters`. The text written first defines the format for its readers, so it must
// change together with the lines below it.
void WriteTruth(const PassSynth& synth, std::ostream& out,
                const std::vector<std::string>& parameters) {
    out << "# Truth of a synthetic pass (make-pass): what was sent, one line per transmission,\n"
           "# in the order of their starts:\n"
           "#   SENDER START UT2 TONE | TEXT\n"
           "#   SENDER START UT2 TONE | TEXT | HEARD\n"
           "# SENDER  beacon (UT1 to UT6), words (other words from the beacon's transmitter),\n"
           "#         interferer (another CW station in the pass band)\n"
           "# START   seconds from the first sample to the first mark\n"
           "# UT2     beacons: seconds from the first sample to the first mark of UT2; else -\n"
           "# TONE    Hz: a beacon's tone where UT2 begins, another's where it starts\n"
           "# TEXT    as sent: capitals, one blank between words (words run together too)\n"
           "# HEARD   only when part of it lies outside the audible span (the \"audible\" line:\n"
           "#         from the end of a fade-in or the first sample to the last): the characters\n"
           "#         whose marks all lie inside it, words as sent; empty when none does\n"
           "# Each beacon line is followed by a line \"log UT2 UT3 UT4 UT5 UT6\": the groups as\n"
           "# a beacon log holds them (without a time); if the beacon is not wholly audible,\n"
           "# digits outside the audible span are '.' and groups starting after it are left out\n"
           "# (a bare \"log\" when none is left).\n"
           "# Transmissions wholly outside the recording are not listed. Before them:\n"
           "#   duration SECONDS     the recording's length\n"
           "#   audible FROM TO      the audible span of the beacon's transmitter (the\n"
           "#                        interfering station is audible throughout)\n"
           "# and the settings that made the pass as comment lines.\n";
    for (const std::string& p : parameters)
        out << "# " << p << '\n';
    if (synth.options().interfererOffsetHz)
        out << "# interferer speed " << FormatFixed(synth.interfererWpm(), 1) << " WPM\n";
    const double from = synth.audibleFrom();
    const double to = synth.duration();
    out << "duration " << FormatFixed(to, 6) << '\n';
    out << "audible " << FormatFixed(from, 6) << ' ' << FormatFixed(to, 6) << '\n';
    for (const SentTransmission& tx : synth.sent()) {
        // Indexed by the value of Sender, so the order must match its enumerators.
        static constexpr const char* kNames[] = {"beacon", "words", "interferer"};
        out << kNames[static_cast<int>(tx.sender)] << ' ' << FormatFixed(tx.start, 6) << ' '
            << (tx.sender == Sender::Beacon ? FormatFixed(tx.ut2Start, 6) : "-") << ' '
            << FormatFixed(tx.toneHz, 2) << " | " << tx.text();
        // The fade-in belongs to the beacon's transmitter; the interferer is heard from the first
        // sample on.
        const double heardFrom = tx.sender == Sender::Interferer ? 0 : from;
        // In a recording of 60 s, a beacon from 50 to 70 s is not whole. Its line gets the further
        // column with the characters that end by 60 s.
        const bool whole = tx.start >= heardFrom && tx.end <= to;
        if (!whole) {
            const std::string heard = tx.textInside(heardFrom, to);
            out << " |" << (heard.empty() ? "" : " ") << heard;
        }
        out << '\n';
        if (tx.sender == Sender::Beacon) {
            // Written for a whole beacon too, in which case no digit is replaced by a dot.
            const std::string groups = tx.logGroups(from, to);
            out << "log" << (groups.empty() ? "" : " ") << groups << '\n';
        }
    }
}

} // namespace orbisk::synth
