// SPDX-License-Identifier: GPL-3.0-or-later
// The pass generator's promises that the decoder's tests and benchmarks rest
// on: the SNR as defined, exact keying, the Doppler curve, and a stream that
// depends on the seed alone.
#include "audio/morse.h"
#include "pass_synth.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fftw3.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>

using namespace orbisk::synth;
using namespace Qt::StringLiterals;

namespace {

// Collects a whole pass in memory from StreamPass's blocks. With two channels the values stay
// interleaved, so a caller that wants one channel has to step through the result by the channel
// count.
std::vector<float> RenderAll(PassSynth& synth, std::size_t block = 4096) {
    std::vector<float> all;
    StreamPass(synth, block,
               [&](std::span<const float> b) { all.insert(all.end(), b.begin(), b.end()); });
    return all;
}

// One-sided power spectral density (per Hz) averaged over [lowHz, highHz],
// Welch's method with Hann windows.
double MeanDensity(std::span<const float> x, double fs, double lowHz, double highHz) {
    // Segments of 1,024 samples overlap by half, and the densities of the bins inside the band are
    // averaged over all of them. The input must hold at least one segment and the band at least
    // one bin, as the sum is divided by their count. At 8,000 Hz a bin is 7.8125 Hz wide, so 800
    // to 2,200 Hz takes in bins 103 to 281.
    constexpr int kN = 1024;
    std::vector<double> in(kN), window(kN);
    double windowPower = 0;
    for (int i = 0; i < kN; ++i) {
        window[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kN);
        // The sum of the squared window, 384 for this Hann window of 1,024. Dividing by it below
        // makes up for the power the window takes away.
        windowPower += window[static_cast<std::size_t>(i)] * window[static_cast<std::size_t>(i)];
    }
    std::vector<fftw_complex> out(kN / 2 + 1);
    // The plan is bound to these two buffers, so each segment is written into `in` before the plan
    // runs, and neither vector may be resized while the plan lives.
    fftw_plan plan = fftw_plan_dft_r2c_1d(kN, in.data(), out.data(), FFTW_ESTIMATE);
    double sum = 0;
    int count = 0;
    for (std::size_t start = 0; start + kN <= x.size(); start += kN / 2) {
        for (std::size_t i = 0; i < kN; ++i)
            in[i] = x[start + i] * window[i];
        fftw_execute(plan);
        // Bin 0 and the bin at half the sample rate are left out: they have no mirror at negative
        // frequencies, so the doubling below would be wrong for them.
        for (int k = 1; k < kN / 2; ++k) {
            const double f = k * fs / kN;
            if (f < lowHz || f > highHz)
                continue;
            const auto& c = out[static_cast<std::size_t>(k)];
            // The factor 2 folds the negative frequencies onto the positive ones; dividing by the
            // rate and the window's power turns a squared bin into power per Hz.
            sum += 2 * (c[0] * c[0] + c[1] * c[1]) / (fs * windowPower);
            ++count;
        }
    }
    fftw_destroy_plan(plan);
    return sum / count;
}

double MeanPower(std::span<const float> x) {
    double sum = 0;
    for (float v : x)
        sum += double(v) * v;
    // Divides by the length, so the span must not be empty.
    return sum / double(x.size());
}

// Amplitude of a tone whose period is `period` samples, over the period
// centred on each sample.
std::vector<double> ToneAmplitude(std::span<const float> x, int period) {
    // Samples less than half a period from either end have no full window and keep an amplitude of
    // 0.
    std::vector<double> a(x.size(), 0.0);
    const int half = period / 2;
    for (std::size_t n = static_cast<std::size_t>(half);
         n + static_cast<std::size_t>(half) < x.size(); ++n) {
        // Correlates one period with a cosine and a sine. Taking the length of the two sums makes
        // the result independent of the tone's phase, and 2 / period scales it to the peak
        // amplitude. The window is centred, so at a sharp key edge half of it is tone and the
        // amplitude passes through half its full value there.
        double i = 0, q = 0;
        for (int k = -half; k < half; ++k) {
            const double phase = 2 * std::numbers::pi * k / period;
            // A negative `k` wraps round as an unsigned value and the addition wraps back, which
            // gives n - |k|. As `n` starts at `half`, the index stays inside the input.
            i += x[n + static_cast<std::size_t>(k)] * std::cos(phase);
            q += x[n + static_cast<std::size_t>(k)] * std::sin(phase);
        }
        a[n] = 2 * std::hypot(i, q) / period;
    }
    return a;
}

// Mean frequency over [from, to) seconds from zero crossings (interpolated).
double CrossingFrequency(std::span<const float> x, double fs, double from, double to) {
    // Rounded inwards at both ends, so that no sample from outside the interval is used.
    const auto first = static_cast<std::size_t>(std::ceil(from * fs));
    const auto last = static_cast<std::size_t>(std::floor(to * fs));
    double firstCrossing = -1, lastCrossing = -1;
    int crossings = 0;
    for (std::size_t n = first; n + 1 <= last; ++n) {
        const double a = x[n], b = x[n + 1];
        // Zero counts as positive, so a sample of exactly 0 makes one crossing and not two. The
        // signs differ here, so a - b below is never 0.
        if ((a < 0) != (b < 0)) {
            // A straight line between the two samples gives the place: with a = -1 and b = 3 the
            // crossing lies 0.25 of a sample after `n`.
            const double at = double(n) + a / (a - b);
            if (firstCrossing < 0)
                firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    // A cycle has two crossings, and the first one only opens the count: five crossings span two
    // cycles. At least two crossings are needed for a meaningful result.
    return (crossings - 1) / 2.0 / ((lastCrossing - firstCrossing) / fs);
}

// The common starting point, which tests then change. A tone of 1,000 Hz at 8,000 Hz has a period
// of exactly 8 samples, as ToneAmplitude needs a whole, even period, and exactTiming expects this
// `ut2` as the first beacon's group "123456".
PassOptions Quiet() {
    PassOptions o;
    o.sampleRate = 8000;
    o.toneHz = 1000;
    o.noise = false;
    o.beacons = 1;
    o.ut2 = 0x123456;
    o.seed = 11;
    return o;
}

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each test sets its options, renders a pass and measures the samples with the helpers above, then
// holds the result against the options or the truth the generator keeps in marks() and sent(). Qt
// Test runs a slot ending in _data first and then the test of the same name once for each row. No
// state is shared between tests.
class TestPassSynth : public QObject {
    Q_OBJECT
private slots:
    void snrAsDefined_data();
    void snrAsDefined();
    void exactTiming_data();
    void exactTiming();
    void dopplerCurve_data();
    void dopplerCurve();
    void sameStreamWhateverTheBlocks();
    void files_data();
    void files();
};

// Key-down power over the noise density in 2,500 Hz, measured: the noise
// density from the silence before the first beacon, the key-down power from
// the inside of every mark less the noise power.
void TestPassSynth::snrAsDefined_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("snr");
    QTest::addColumn<QString>("effect");
    QTest::addColumn<double>("toleranceDb");
    QTest::newRow("8 kHz +10 dB") << 8000.0 << 10.0 << QString() << 0.3;
    QTest::newRow("48 kHz +10 dB") << 48000.0 << 10.0 << QString() << 0.3;
    QTest::newRow("pass band 300-2700 Hz") << 8000.0 << 10.0 << u"band"_s << 0.3;
    QTest::newRow("stereo, signal on the right") << 11025.0 << 10.0 << u"stereo"_s << 0.3;
    // Fading: the mean over a whole beacon of fast Rayleigh fading, or of spin
    // periods, is the mean power the SNR refers to.
    QTest::newRow("Rayleigh 20 Hz") << 8000.0 << 10.0 << u"rayleigh"_s << 0.5;
    QTest::newRow("spin 0.5 Hz, 20 dB nulls") << 8000.0 << 10.0 << u"spin"_s << 0.5;
}

// Signal power is what the marks hold beyond the noise power. A row of +10 dB therefore expects a
// signal ten times the noise density times 2,500 Hz, whatever the sample rate.
void TestPassSynth::snrAsDefined() {
    QFETCH(double, rate);
    QFETCH(double, snr);
    QFETCH(QString, effect);
    QFETCH(double, toleranceDb);
    PassOptions o = Quiet();
    o.noise = true;
    o.sampleRate = rate;
    o.snrDb = snr;
    // Leaves 8 s before the first beacon; the noise is measured in the first 7 s, well clear of
    // it.
    o.firstAt = 8;
    o.seed = 3;
    if (effect == u"band")
        o.bandLowHz = 300, o.bandHighHz = 2700;
    if (effect == u"stereo")
        o.channels = 2, o.signalChannel = 1;
    if (effect == u"rayleigh")
        o.rayleighHz = 20;
    if (effect == u"spin")
        o.spinHz = 0.5;
    PassSynth synth(o);
    std::vector<float> all = RenderAll(synth);
    std::vector<float> x;
    // Picks the signal's channel out of the interleaved samples: for stereo with the signal on
    // channel 1, values 1, 3, 5 and so on.
    for (std::size_t i = static_cast<std::size_t>(o.signalChannel); i < all.size();
         i += static_cast<std::size_t>(o.channels))
        x.push_back(all[i]);

    const std::span<const float> silence(x.data(), static_cast<std::size_t>(7 * rate));
    // The band from 800 to 2,200 Hz lies inside the 300 to 2,700 Hz pass band and below half of
    // every rate used, so the filter's edges do not pull the density down.
    const double density = MeanDensity(silence, rate, 800, 2200);
    const double noisePower = MeanPower(silence);
    double keyDown = 0;
    std::size_t samples = 0;
    for (const Interval& m : synth.marks()) {
        // inside the mark, clear of the key shaping
        for (auto n = static_cast<std::size_t>((m.start + 0.005) * rate);
             n < static_cast<std::size_t>((m.end - 0.005) * rate); ++n, ++samples)
            keyDown += double(x[n]) * x[n];
    }
    // The mean needs at least 10 s of key-down samples to be steady, and this also rules out a
    // division by zero.
    QVERIFY(samples > static_cast<std::size_t>(10 * rate));
    const double signalPower = keyDown / double(samples) - noisePower;
    const double measuredDb = 10 * std::log10(signalPower / (density * 2500));
    if (std::fabs(measuredDb - snr) > toleranceDb)
        QFAIL(qPrintable(u"measured %1 dB for %2 dB"_s.arg(measuredDb).arg(snr)));

    if (o.channels == 2) { // the other channel: the same noise, no signal
        std::vector<float> other;
        for (std::size_t i = 0; i < all.size(); i += 2)
            other.push_back(all[i]);
        // The other channel is averaged over the whole pass, beacon included, so any signal
        // leaking into it would raise the ratio above 1.
        const double ratio = MeanPower(other) / noisePower;
        QVERIFY2(ratio > 0.95 && ratio < 1.05, qPrintable(QString::number(ratio)));
    }
}

// A noiseless, unfaded beacon: the tone's half-amplitude crossings fall where
// the sent text's Morse elements put them, to the sample.
void TestPassSynth::exactTiming_data() {
    QTest::addColumn<double>("wpm");
    QTest::addColumn<double>("wordGap");
    QTest::addColumn<bool>("ident");
    QTest::newRow("10 WPM") << 10.0 << 7.0 << true;
    QTest::newRow("20 WPM, no identifier") << 20.0 << 7.0 << false;
    QTest::newRow("30 WPM") << 30.0 << 7.0 << true;
    QTest::newRow("short word gaps") << 20.0 << 5.0 << true;
}

// Edges are found in the samples on one side and built from the sent text on the other, then
// compared one by one. Both lists run rise, fall, rise, fall in time order.
void TestPassSynth::exactTiming() {
    QFETCH(double, wpm);
    QFETCH(double, wordGap);
    QFETCH(bool, ident);
    PassOptions o = Quiet();
    o.wpm = wpm;
    o.wordGapUnits = wordGap;
    o.beacons = 2;
    o.firstAt = 0.7;
    o.between = "DE VEDE";
    if (!ident)
        o.ident.clear();
    PassSynth synth(o);
    const std::vector<float> x = RenderAll(synth);
    const double fs = o.sampleRate;
    const int period = static_cast<int>(fs / o.toneHz); // 8 samples
    const std::vector<double> amplitude = ToneAmplitude(x, period);
    const double full = synth.toneAmplitude();

    // Measured edges, in samples (the half-amplitude crossings).
    std::vector<double> edges;
    // The pass opens with 0.7 s of silence, so the key starts up and the first edge found is a
    // rise.
    bool on = false;
    for (std::size_t n = 1; n < amplitude.size(); ++n) {
        const bool now = amplitude[n] > full / 2;
        if (now != on) {
            // Taken relative to the half level, the two values have opposite signs on a rise and
            // on a fall alike, so one interpolation serves both.
            const double a = amplitude[n - 1] - full / 2, b = amplitude[n] - full / 2;
            edges.push_back(double(n - 1) + a / (a - b));
            on = now;
        }
    }

    // Expected edges from each transmission's text and the Morse alphabet.
    const double unit = 1.2 / wpm * fs;
    // Positions are in samples. At 20 WPM a unit is 0.06 s, or 480 samples, so an "A" (dot, dash)
    // starting at 0 gives the edges 0, 480, 960 and 2400.
    std::vector<double> expected;
    QCOMPARE(synth.sent().size(), std::size_t(4)); // beacon, words, beacon, words
    for (const SentTransmission& tx : synth.sent()) {
        double at = tx.start * fs;
        const std::string text = tx.text();
        bool newWord = false;
        bool firstChar = true;
        int word = 0;
        for (char c : text) {
            if (c == ' ') {
                // A space only sets the flag; the gap is added once the next character comes, so a
                // space at the end of the text moves nothing.
                newWord = true;
                continue;
            }
            if (!firstChar)
                at += (newWord ? wordGap : 3) * unit;
            if (newWord)
                ++word;
            // Words count from 0, and `newWord` still being set limits the check to the word's
            // first character. It must come after the gap is added, when `at` is on that
            // character's first mark.
            if (tx.sender == Sender::Beacon && newWord && word == tx.firstGroupWord) {
                // the truth's UT2 offset is where UT2's first mark begins
                QVERIFY(std::fabs(tx.ut2Start * fs - at) < 1e-6);
            }
            newWord = false;
            firstChar = false;
            const std::string_view code = orbisk::audio::MorseCode(c);
            // A character with no code would add no edges, and the mismatch would only show later
            // as a wrong count.
            QVERIFY(!code.empty());
            for (std::size_t e = 0; e < code.size(); ++e) {
                // The one-unit gap goes between elements and not after the last, since the gap of
                // 3 units or a word gap is added whole before the next character.
                if (e > 0)
                    at += unit;
                expected.push_back(at);
                at += (code[e] == '-' ? 3 : 1) * unit;
                expected.push_back(at);
            }
        }
    }
    // Has to come before the loop, which uses one index for both lists; a failed QCOMPARE leaves
    // the function.
    QCOMPARE(edges.size(), expected.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (std::fabs(edges[i] - expected[i]) > 1.0)
            QFAIL(qPrintable(
                u"edge %1 at sample %2, expected %3"_s.arg(i).arg(edges[i]).arg(expected[i])));
    }

    // UT2 counts the seconds between the beacons' starts, which are whole.
    const SentTransmission& first = synth.sent()[0];
    const SentTransmission& second = synth.sent()[2];
    const double apart = second.start - first.start;
    QCOMPARE(apart, std::round(apart));
    QCOMPARE(first.groups[0], std::string("123456"));
    // The group is read as hexadecimal: beacons 20 s apart would send 123456 and then 12346A.
    QCOMPARE(std::stol(second.groups[0], nullptr, 16) - 0x123456, std::lround(apart));
}

// Frequency measured over the inside of each dah against the pass's curve,
// with and without a stepped correction, and the tone the truth gives.
void TestPassSynth::dopplerCurve_data() {
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("step");
    QTest::newRow("none") << 0.0 << 50.0 << 0.0;
    QTest::newRow("uncorrected, 50 Hz/s") << 1000.0 << 50.0 << 0.0;
    QTest::newRow("corrected each second") << 1000.0 << 60.0 << 1.0;
    QTest::newRow("corrected every 5 s") << 2000.0 << 30.0 << 5.0;
    QTest::newRow("plain residual") << 300.0 << 10.0 << 0.0;
}

// Each dah is cut into pieces at the correction steps, and the mean frequency of a piece is held
// against the curve at its middle. Over a fraction of a second the curve is nearly straight, so
// the two agree.
void TestPassSynth::dopplerCurve() {
    QFETCH(double, amplitude);
    QFETCH(double, rate);
    QFETCH(double, step);
    PassOptions o = Quiet();
    o.toneHz = 1500;
    // A unit is 0.1 s at this speed, so a dah lasts 0.3 s, long enough for a precise frequency.
    o.wpm = 12;
    o.dopplerHz = amplitude;
    o.dopplerRate = rate;
    o.dopplerStep = step;
    o.dopplerCentre = 30;
    PassSynth synth(o);
    const std::vector<float> x = RenderAll(synth);
    const double fs = o.sampleRate;
    auto curve = [&](double t) {
        // With no amplitude `T` is 0 as well, and the formula below would be 0 / 0 at t = 30.
        if (amplitude == 0)
            return 0.0;
        // The time scale that makes the curve fall at `rate` Hz/s at its centre. With 1,000 Hz and
        // 50 Hz/s it is 20 s, and at t = 10 the shift is 1000 * 20 / sqrt(800), about 707 Hz.
        const double T = amplitude / rate;
        return amplitude * (30 - t) / std::sqrt((t - 30) * (t - 30) + T * T);
    };
    // The correction holds the curve's value from the last whole step. For steps of 5 s at t =
    // 32.5 it takes off curve(30), which is 0, and with 2,000 Hz and 30 Hz/s about -75 Hz is left.
    auto expected = [&](double t) {
        return o.toneHz + curve(t) - (step > 0 ? curve(std::floor(t / step) * step) : 0.0);
    };

    int measured = 0;
    double worst = 0;
    for (const Interval& m : synth.marks()) {
        // The limit of two units lies between a dit of one and a dah of three.
        if (m.end - m.start < 2 * 1.2 / o.wpm) // dahs only
            continue;
        // Keeps 10 ms away from both ends of the mark, where the keying shapes the tone.
        double from = m.start + 0.01;
        const double to = m.end - 0.01;
        while (from < to) { // pieces between correction steps
            double end = to;
            if (step > 0)
                end = std::min(to, (std::floor(from / step) + 1) * step);
            // A short piece has few cycles, so a small error in a crossing's place would weigh too
            // much.
            if (end - from > 0.08) {
                const double f = CrossingFrequency(x, fs, from, end);
                worst = std::max(worst, std::fabs(f - expected((from + end) / 2)));
                ++measured;
            }
            // Steps 5 ms past the correction, so the next piece does not take in the jump. When
            // the piece ended at `to`, this also ends the loop.
            from = end + 0.005;
        }
    }
    QVERIFY(measured > 30);
    QVERIFY2(worst < 0.5, qPrintable(u"off by %1 Hz"_s.arg(worst)));
    const SentTransmission& beacon = synth.sent().front();
    QVERIFY(std::fabs(beacon.toneHz - expected(beacon.ut2Start)) < 0.01);
}

// Every effect on, stereo: the samples do not depend on the block size.
void TestPassSynth::sameStreamWhateverTheBlocks() {
    PassOptions o;
    o.sampleRate = 11025;
    o.channels = 2;
    o.duration = 9;
    o.firstAt = -3;
    o.wpm = 30;
    o.harmonic2Db = -10;
    o.harmonic3Db = -20;
    o.dopplerHz = 500;
    o.dopplerStep = 1;
    o.rayleighHz = 0.5;
    o.spinHz = 0.7;
    o.fadeInAt = 1;
    o.dropoutRate = 5;
    o.runTogether = 0.3;
    o.bandLowHz = 300;
    o.bandHighHz = 2700;
    o.interfererOffsetHz = 300;
    o.carrierOffsetHz = -450;
    o.seed = 99;
    PassSynth whole(o);
    // A block larger than the whole pass of 198,450 values, so the reference is rendered in one
    // go.
    const std::vector<float> reference = RenderAll(whole, 1 << 20);
    QCOMPARE(reference.size(), std::size_t(2 * 9 * 11025));
    for (std::size_t block : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
        PassSynth synth(o);
        const std::vector<float> x = RenderAll(synth, block);
        QCOMPARE(x.size(), reference.size());
        // Compares bit for bit, so even a last-digit rounding difference between block sizes
        // fails. The sizes are checked first because memcmp reads the same length from both.
        QVERIFY2(std::memcmp(x.data(), reference.data(), x.size() * sizeof(float)) == 0,
                 qPrintable(u"block %1"_s.arg(block)));
    }
    // and on the seed: another seed, other samples
    o.seed = 100;
    PassSynth other(o);
    const std::vector<float> y = RenderAll(other);
    QVERIFY(std::memcmp(y.data(), reference.data(), y.size() * sizeof(float)) != 0);
}

// Each file type: written twice from the same seed, the same bytes; read
// back by libsndfile, the rate, channels, length and (for PCM) the samples.
void TestPassSynth::files_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<double>("rate");
    // About one quantisation step of the encoding, such as 1/128 for 8 bits. The 32-bit row allows
    // 1e-7 because the samples are read back as float, which is coarser than the file.
    QTest::addColumn<double>("step"); // largest difference to the rendered samples; 0: not compared
    // True in every row, OGG and Opus included, so files() compares the bytes for each type.
    QTest::addColumn<bool>("sameBytes");
    QTest::newRow("WAV 8-bit") << u"a.wav"_s << int(Encoding::Pcm8) << 8000.0 << 1.0 / 128 << true;
    QTest::newRow("WAV 16-bit, Broadcast WAV time")
        << u"b.wav"_s << int(Encoding::Pcm16) << 11025.0 << 1.0 / 32768 << true;
    QTest::newRow("WAV 24-bit") << u"c.wav"_s << int(Encoding::Pcm24) << 8000.0 << 1.0 / 8388608
                                << true;
    QTest::newRow("WAV 32-bit") << u"d.wav"_s << int(Encoding::Pcm32) << 8000.0 << 1e-7 << true;
    QTest::newRow("WAV float") << u"e.wav"_s << int(Encoding::Float) << 192000.0 << 1e-9 << true;
    QTest::newRow("FLAC") << u"f.flac"_s << int(Encoding::Pcm16) << 8000.0 << 1.0 / 32768 << true;
    QTest::newRow("OGG Vorbis") << u"g.ogg"_s << int(Encoding::Pcm16) << 48000.0 << 0.0 << true;
    QTest::newRow("Opus") << u"h.opus"_s << int(Encoding::Pcm16) << 48000.0 << 0.0 << true;
    QTest::newRow("MP3") << u"i.mp3"_s << int(Encoding::Pcm16) << 8000.0 << 0.0 << true;
}

// Writes the pass twice, compares the bytes, then opens the first file with libsndfile and checks
// its header and sound against a fresh render of the same options.
void TestPassSynth::files() {
    QFETCH(QString, name);
    QFETCH(int, encoding);
    QFETCH(double, rate);
    QFETCH(double, step);
    QFETCH(bool, sameBytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PassOptions o;
    o.sampleRate = rate;
    o.duration = 2;
    o.firstAt = -1;
    o.wpm = 30;
    o.snrDb = 20;
    FileOptions file;
    file.encoding = static_cast<Encoding>(encoding);
    if (name == u"b.wav")
        file.broadcastTime = "2026-12-13T07:36:02";
    // The prefix goes in front so that the extension stays: the 16-bit WAV and FLAC rows share an
    // encoding, and only the file name tells the types apart.
    const QString first = dir.filePath(name), second = dir.filePath(u"2-"_s + name);
    for (const QString& path : {first, second}) {
        // Writing uses the pass up, so each file gets a new generator with the same options and
        // seed.
        PassSynth synth(o);
        WritePass(synth, path.toStdString(), file);
        // A clipped sample would differ from the rendered one by more than the allowed step.
        QCOMPARE(synth.clippedSamples(), std::int64_t(0));
    }
    // OGG streams carry a random serial number: their bytes differ each time.
    if (sameBytes)
        QVERIFY(ReadBytes(first) == ReadBytes(second));

    // libsndfile wants the format field to be 0 when it opens such a file for reading.
    SF_INFO info{};
    SNDFILE* in = sf_open(first.toLocal8Bit().constData(), SFM_READ, &info);
    QVERIFY2(in, sf_strerror(nullptr));
    QCOMPARE(info.samplerate, int(rate));
    QCOMPARE(info.channels, 1);
    // Holds for the lossy types too: padding added by an encoder must not show in the length.
    QCOMPARE(info.frames, sf_count_t(2 * rate));
    std::vector<float> read(static_cast<std::size_t>(info.frames));
    QCOMPARE(sf_readf_float(in, read.data(), info.frames), info.frames);
    if (!file.broadcastTime.empty()) {
        SF_BROADCAST_INFO bext{};
        QVERIFY(sf_command(in, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE);
        // These fields have a fixed width and no terminating zero, so the lengths 10 and 8 are
        // given.
        QCOMPARE(QByteArray(bext.origination_date, 10), QByteArray("2026-12-13"));
        QCOMPARE(QByteArray(bext.origination_time, 8), QByteArray("07:36:02"));
    }
    sf_close(in);
    PassSynth synth(o);
    const std::vector<float> rendered = RenderAll(synth);
    if (step > 0) {
        double worst = 0;
        for (std::size_t i = 0; i < read.size(); ++i)
            worst = std::max(worst, std::fabs(double(read[i]) - rendered[i]));
        QVERIFY2(worst <= step, qPrintable(QString::number(worst)));
    } else { // lossy: the tone is still there (correlation with what was rendered)
        // The correlation is divided by both powers, so a change in level does not matter, but a
        // shift in time or a lost tone lowers it from 1.
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i < read.size(); ++i) {
            xy += double(read[i]) * rendered[i];
            xx += double(read[i]) * read[i];
            yy += double(rendered[i]) * rendered[i];
        }
        QVERIFY2(xy / std::sqrt(xx * yy) > 0.8,
                 qPrintable(QString::number(xy / std::sqrt(xx * yy))));
    }
}

QTEST_APPLESS_MAIN(TestPassSynth)
#include "tst_pass_synth.moc"
