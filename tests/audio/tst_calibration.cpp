// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder on passes made by the generator: at SNRs where some digits
// cannot be copied for sure, whatever it gives as known must be right and
// what it is not sure of it marks unknown; and a pass of several beacons
// comes out as its transmissions. (The seeds are not among those the
// decoder was tuned on.)

#include "audio/listener.h"
#include "tools/make-pass/pass_synth.h"

#include <QSet>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace orbisk;
using namespace Qt::StringLiterals;

namespace {

struct Count {
    int digits = 0;
    int unknown = 0;
    int wrong = 0;
    int unsent = 0;      // beacons heard where none was sent
    int unsentWrong = 0; // their known digits unlike the nearest beacon sent within 15 s
};

// What a Listener on `threads` threads hears in the whole of `pass`, fed in
// blocks of `blockSize`, taking what it copied after every `takeEvery`
// blocks (0: only at the end).
std::vector<audio::HeardTransmission> Listen(synth::PassSynth& pass, double sampleRate,
                                             int threads = 1, std::size_t blockSize = 4096,
                                             int takeEvery = 1) {
    audio::Listener listener({.sampleRate = sampleRate, .threads = threads});
    std::vector<float> block(blockSize);
    std::vector<audio::HeardTransmission> heard;
    auto take = [&] {
        for (audio::HeardTransmission& t : listener.take())
            heard.push_back(std::move(t));
    };
    for (int blocks = 1; const std::size_t n = pass.render(block); ++blocks) {
        listener.push(std::span<const float>(block.data(), n));
        if (takeEvery > 0 && blocks % takeEvery == 0)
            take();
    }
    listener.finish();
    take();
    return heard;
}

// A transmission and its beacons as text, to compare whole.
QString Described(const audio::HeardTransmission& t) {
    QString out = u"%1..%2 %3"_s.arg(t.offset, 0, 'f', 6)
                      .arg(t.end, 0, 'f', 6)
                      .arg(QString::fromStdString(t.text));
    for (const audio::HeardBeacon& b : t.beacons) {
        out += u"\n  %1"_s.arg(b.offset, 0, 'f', 6);
        for (int g = 0; g < b.groupCount; ++g)
            out += u' ' + QString::fromStdString(b.groups[std::size_t(g)]);
        out += u" %1 Hz %2 WPM %3 dB %4"_s.arg(b.toneHz, 0, 'f', 3)
                   .arg(b.wpm, 0, 'f', 3)
                   .arg(b.snrDb, 0, 'f', 3)
                   .arg(b.confidence, 0, 'f', 4);
    }
    return out;
}

// How the beacon reaches the recording.
enum class Path {
    Steady,   // a fixed tone
    Residual, // a slow Doppler residual, as a correcting station leaves
    Pass,     // a pass corrected in steps of a second, and slow Rayleigh fading
    Spin,     // an uncorrected pass, and the deep quick nulls of a tumbling satellite
    FastSpin, // as Spin, a null every second
    Carrier,  // a steady tone, and a carrier far stronger 150 Hz below it
    Crossing, // as Spin, and another station 300 Hz above the tone, which it crosses
};

synth::PassOptions Options(double snrDb, std::uint64_t seed, double wpm, Path path, int beacons) {
    synth::PassOptions o;
    o.seed = seed;
    o.snrDb = snrDb;
    o.wpm = wpm;
    o.beacons = beacons;
    o.toneHz = 600 + 97.0 * double(seed % 17);
    o.dopplerHz = 150;
    o.dopplerRate = 5;
    if (path == Path::Steady)
        o.dopplerHz = 0;
    if (path == Path::Pass) {
        o.dopplerHz = 3500;
        o.dopplerRate = 100;
        o.dopplerStep = 1;
        o.rayleighHz = 0.1;
    }
    if (path == Path::Spin || path == Path::FastSpin || path == Path::Crossing) {
        o.toneHz = 1500;
        o.dopplerHz = 1000;
        o.dopplerRate = 50;
        o.spinHz = 0.5;
        o.spinDepthDb = 20;
    }
    if (path == Path::FastSpin)
        o.spinHz = 1;
    if (path == Path::Crossing) {
        o.interfererOffsetHz = 300;
        o.sampleRate = 8000;
    }
    if (path == Path::Carrier) {
        o.dopplerHz = 0;
        o.carrierOffsetHz = -150;
        o.carrierDb = 20;
    }
    return o;
}

// The beacons of `pass` against those in `transmissions`, digit by digit.
Count Score(const synth::PassSynth& pass,
            const std::vector<audio::HeardTransmission>& transmissions) {
    std::vector<audio::HeardBeacon> heard;
    for (const audio::HeardTransmission& t : transmissions)
        heard.insert(heard.end(), t.beacons.begin(), t.beacons.end());

    Count count;
    std::vector<bool> matched(heard.size(), false);
    for (const synth::SentTransmission& sent : pass.sent()) {
        if (sent.sender != synth::Sender::Beacon)
            continue;
        const audio::HeardBeacon* found = nullptr;
        for (std::size_t h = 0; h < heard.size(); ++h)
            if (std::abs(heard[h].offset - sent.ut2Start) < 1.5) {
                found = &heard[h];
                matched[h] = true;
            }
        for (std::size_t g = 0; g < 5; ++g) {
            for (std::size_t i = 0; i < sent.groups[g].size(); ++i) {
                ++count.digits;
                const char got =
                    found != nullptr && int(g) < found->groupCount && i < found->groups[g].size()
                        ? found->groups[g][i]
                        : '.';
                if (got == '.')
                    ++count.unknown;
                else if (got != sent.groups[g][i])
                    ++count.wrong;
            }
        }
    }
    count.unsent = static_cast<int>(std::count(matched.begin(), matched.end(), false));
    for (std::size_t h = 0; h < heard.size(); ++h) {
        if (matched[h])
            continue;
        const synth::SentTransmission* nearest = nullptr;
        for (const synth::SentTransmission& sent : pass.sent())
            if (sent.sender == synth::Sender::Beacon &&
                std::abs(heard[h].offset - sent.ut2Start) < 15 &&
                (nearest == nullptr || std::abs(heard[h].offset - sent.ut2Start) <
                                           std::abs(heard[h].offset - nearest->ut2Start)))
                nearest = &sent;
        for (int g = 0; g < heard[h].groupCount; ++g)
            for (std::size_t i = 0; i < heard[h].groups[std::size_t(g)].size(); ++i) {
                const char got = heard[h].groups[std::size_t(g)][i];
                if (got != '.' &&
                    (nearest == nullptr || i >= nearest->groups[std::size_t(g)].size() ||
                     got != nearest->groups[std::size_t(g)][i]))
                    ++count.unsentWrong;
            }
    }
    return count;
}

// A pass of six beacons: none of its 216 digits wrong, at most
// `mostUnknown` unknown.
void ExpectSixBeacons(const Count& c, int mostUnknown) {
    qInfo("%d digits, %d unknown, %d wrong", c.digits, c.unknown, c.wrong);
    QCOMPARE(c.digits, 216);
    QCOMPARE(c.wrong, 0);
    QVERIFY(c.unknown <= mostUnknown);
}

// `toneHz`, where given, in place of the tone the seed picks.
Count Copy(double snrDb, std::uint64_t seed, double wpm, Path path = Path::Residual,
           int beacons = 3, std::optional<double> toneHz = {}) {
    synth::PassOptions o = Options(snrDb, seed, wpm, path, beacons);
    if (toneHz)
        o.toneHz = *toneHz;
    synth::PassSynth pass(o);
    return Score(pass, Listen(pass, pass.options().sampleRate));
}

} // namespace

Q_DECLARE_METATYPE(Path)

class TestCalibration : public QObject {
    Q_OBJECT

private slots:
    // Beacons with pauses between them are transmissions of their own, each
    // on a grid of its own (a keyer starts each afresh, here a whole second
    // after the last beacon's start, which is no whole number of units).
    void eachTransmissionOnItsOwn() {
        synth::PassOptions o;
        o.seed = 9104;
        o.snrDb = 10;
        o.beacons = 3;
        o.between = "DE VEDE";
        synth::PassSynth pass(o);
        const std::vector<audio::HeardTransmission> heard = Listen(pass, o.sampleRate);
        const std::vector<synth::SentTransmission>& sent = pass.sent();
        QCOMPARE(heard.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            QVERIFY2(std::abs(heard[i].offset - sent[i].start) < 0.1,
                     qPrintable(QString::number(heard[i].offset)));
            QVERIFY2(std::abs(heard[i].end - sent[i].end) < 0.1,
                     qPrintable(QString::number(heard[i].end)));
            QCOMPARE(QString::fromStdString(heard[i].text), QString::fromStdString(sent[i].text()));
        }
    }

    // Read on a second thread, each transmission comes out the same, in the
    // same order, however often what was copied is taken; here with both
    // tone finders busy (another station crossing the beacon) and a
    // transmission cut in two by a fade.
    void secondThreadHearsTheSame_data() {
        QTest::addColumn<Path>("path");
        QTest::addColumn<double>("snrDb");
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<int>("takeEvery");
        QTest::newRow("crossing, taken after every block")
            << Path::Crossing << 0.0 << 9287 << 4096 << 1;
        QTest::newRow("crossing, taken at the end") << Path::Crossing << 0.0 << 9287 << 4096 << 0;
        QTest::newRow("pass, small blocks, taken now and then")
            << Path::Pass << -6.0 << 8446 << 333 << 7;
    }
    void secondThreadHearsTheSame() {
        QFETCH(Path, path);
        QFETCH(double, snrDb);
        QFETCH(int, seed);
        QFETCH(int, blockSize);
        QFETCH(int, takeEvery);
        synth::PassOptions o = Options(snrDb, std::uint64_t(seed), 20, path, 6);
        o.sampleRate = 8000;
        QStringList one;
        QStringList two;
        {
            synth::PassSynth pass(o);
            for (const audio::HeardTransmission& t : Listen(pass, o.sampleRate))
                one << Described(t);
        }
        {
            synth::PassSynth pass(o);
            for (const audio::HeardTransmission& t :
                 Listen(pass, o.sampleRate, 2, std::size_t(blockSize), takeEvery))
                two << Described(t);
        }
        QVERIFY(one.size() >= 3);
        QCOMPARE(two, one);
    }

    // Both tone finders may hear the beacon's transmitter for a while (the
    // first one takes turns between it and another station as strong):
    // what is given is one copy of what was on the air, in time order,
    // whichever finder heard it and whenever it was decoded, and no text
    // given beside a beacon at the same time.
    // (Here the second finder's text from 15 s on came after the first
    // one's beacon at 116 s, and two copies of the third beacon's end
    // overlapped.)
    void oneCopyInTimeOrder() {
        synth::PassSynth pass(Options(0, 9287, 20, Path::Crossing, 6));
        const std::vector<audio::HeardTransmission> heard = Listen(pass, pass.options().sampleRate);
        QVERIFY(!heard.empty());
        for (std::size_t i = 0; i < heard.size(); ++i) {
            const audio::HeardTransmission& t = heard[i];
            QVERIFY(t.end > t.offset);
            if (i == 0)
                continue;
            const audio::HeardTransmission& before = heard[i - 1];
            const QString both =
                QString::number(before.offset) + u".."_s + QString::number(before.end) +
                u" then "_s + QString::number(t.offset) + u": "_s + QString::fromStdString(t.text);
            QVERIFY2(t.offset >= before.offset, qPrintable(both));
            if (t.beacons.empty() || before.beacons.empty())
                QVERIFY2(t.offset >= before.end, qPrintable(both));
        }
    }

    // A fade cut the first beacon's transmission in two, and each part
    // holds a copy of the beacon: the beacon is given once, and the text of
    // both parts stays (the second part's, UT4 to UT6, was left out once).
    void bothPartsOfACutTransmission() {
        synth::PassOptions o = Options(-6, 8446, 20, Path::Pass, 6);
        o.sampleRate = 8000; // as the benchmark makes its passes
        o.toneHz = 800;
        synth::PassSynth pass(o);
        std::string text;
        for (const audio::HeardTransmission& t : Listen(pass, o.sampleRate))
            text += t.text + ' ';
        QVERIFY2(text.find("C22818 982632 EB749BA872") != std::string::npos, text.c_str());
    }

    // UT1 is the same word before every beacon, whatever it is: read for
    // sure before a beacon, it is known where it is read in part (in the
    // second row, it is read for sure once only, before the last beacon).
    // Where beacons were read for sure with different words, the one the
    // keying before all of them fits best is taken (last row: VEDE was read
    // as VE6 for sure before some beacons, the D-E gap's middle unit taken
    // for a dit, and VE6 stood for it before all).
    void identifierLearnt_data() {
        QTest::addColumn<double>("snrDb");
        QTest::addColumn<QList<int>>("seeds");
        QTest::addColumn<double>("toneHz");
        QTest::addColumn<QString>("ident");
        QTest::addColumn<int>("leastExact"); // transmissions that begin with it whole
        QTest::newRow("-10 dB") << -10.0 << QList<int>{9301, 9302, 9304} << 800.0 << u"RS44"_s
                                << 17;
        QTest::newRow("-10.5 dB, read once")
            << -10.5 << QList<int>{9316} << 600.0 << u"RS44"_s << 6;
        QTest::newRow("-10 dB, a likelier word one unit off")
            << -10.0 << QList<int>{7597, 7599} << 800.0 << u"VEDE"_s << 12;
        // Fainter, no beacon's own reading of it may be sure, or a wrong
        // one is (ITEDE, WEDE): the keying before every UT2, added up, is.
        QTest::newRow("-12 dB, read before all beacons together")
            << -12.0 << QList<int>{7662, 7669} << 800.0 << u"VEDE"_s << 10;
    }
    void identifierLearnt() {
        QFETCH(double, snrDb);
        QFETCH(QList<int>, seeds);
        QFETCH(double, toneHz);
        QFETCH(QString, ident);
        QFETCH(int, leastExact);
        const std::string word = ident.toStdString();
        int exact = 0;
        int transmissions = 0;
        for (int seed : seeds) {
            synth::PassOptions o;
            o.seed = std::uint64_t(seed);
            o.snrDb = snrDb;
            o.beacons = 6;
            o.ident = word;
            o.toneHz = toneHz;
            synth::PassSynth pass(o);
            for (const audio::HeardTransmission& t : Listen(pass, o.sampleRate)) {
                const std::string first = t.text.substr(0, t.text.find(' '));
                exact += first == word ? 1 : 0;
                ++transmissions;
                // Never another word where it is not sure.
                QVERIFY2(std::string_view(word).starts_with(first.substr(0, first.find('?'))),
                         first.c_str());
            }
        }
        QCOMPARE(transmissions, 6 * int(seeds.size()));
        QVERIFY2(exact >= leastExact, qPrintable(QString::number(exact)));
    }

    // A word once known is read as a whole before every UT2 after it: one
    // beacon's UT1 misread (a dit of its V in a tumbling satellite's null,
    // the other tone finder's copy of it decoded first) must not stand for
    // the word where the beacons after it key it clearly. (Read so, every
    // beacon's UT1 was ITEDE or UEDE, and the first beacon of the second
    // row lost its UT1 altogether.)
    void identifierNotHeldToAMisreading_data() {
        QTest::addColumn<int>("seed");
        QTest::addColumn<Path>("path");
        QTest::addColumn<int>("leastExact");
        QTest::newRow("ITEDE, spin") << 9189 << Path::Spin << 6;
        QTest::newRow("UEDE, spin and a crossed station") << 9204 << Path::Crossing << 6;
    }
    void identifierNotHeldToAMisreading() {
        QFETCH(int, seed);
        QFETCH(Path, path);
        QFETCH(int, leastExact);
        synth::PassOptions o = Options(3, std::uint64_t(seed), 20, path, 6);
        synth::PassSynth pass(o);
        int exact = 0;
        for (const audio::HeardTransmission& t : Listen(pass, o.sampleRate)) {
            for (const QString& word : QString::fromStdString(t.text).split(u' ')) {
                if (!word.endsWith(u"EDE"_s))
                    continue;
                QCOMPARE(word, u"VEDE"_s);
                ++exact;
            }
        }
        QVERIFY2(exact >= leastExact, qPrintable(QString::number(exact)));
    }

    // UT2 counts seconds: digits of UT2 lost in a fade (the recording
    // silent over them) are known all the same from the other beacons'
    // counts, whether the beacon is read from UT2 on or only from UT3.
    void ut2FromTheCount_data() {
        QTest::addColumn<int>("from"); // the first and last of UT2's digits silenced
        QTest::addColumn<int>("to");
        QTest::newRow("a digit") << 2 << 2;
        QTest::newRow("the whole group") << 0 << 5;
    }
    void ut2FromTheCount() {
        QFETCH(int, from);
        QFETCH(int, to);
        synth::PassOptions o;
        o.seed = 9105;
        o.snrDb = 10;
        o.beacons = 3;
        synth::PassSynth pass(o);
        std::vector<float> samples;
        std::vector<float> block(4096);
        while (const std::size_t n = pass.render(block))
            samples.insert(samples.end(), block.begin(), block.begin() + std::ptrdiff_t(n));
        std::vector<const synth::SentTransmission*> beacons;
        for (const synth::SentTransmission& t : pass.sent())
            if (t.sender == synth::Sender::Beacon)
                beacons.push_back(&t);
        QCOMPARE(beacons.size(), std::size_t(3));
        const synth::SentTransmission& faded = *beacons[1];
        const auto& sentUt2 = faded.words[std::size_t(faded.firstGroupWord)].characters;
        const auto first = std::ptrdiff_t((sentUt2[std::size_t(from)].start - 0.01) * o.sampleRate);
        const auto last = std::ptrdiff_t((sentUt2[std::size_t(to)].end + 0.01) * o.sampleRate);
        std::fill(samples.begin() + first, samples.begin() + last, 0.0F);

        audio::Listener listener({o.sampleRate});
        listener.push(samples);
        listener.finish();
        QString ut2;
        for (const audio::HeardTransmission& t : listener.take())
            for (const audio::HeardBeacon& b : t.beacons)
                // (Where UT2 began is worked out from the speed when it was
                // not heard: to a second or so.)
                if (std::abs(b.offset - faded.ut2Start) < 1.5)
                    ut2 = QString::fromStdString(b.groups[0]);
        // The fade leaves the digits after it unsure too; the count, known
        // to a couple of seconds, tells all but the last.
        const QString sent = QString::fromStdString(faded.groups[0]);
        QCOMPARE(ut2.left(5), sent.left(5));
        QVERIFY(ut2[5] == u'.' || ut2[5] == sent[5]);
    }

    // A recording that ends within a digit, after its first dit: that dit
    // alone reads as a sure E, but so begin A, F and 1 to 5. The digit is
    // unknown; those before it are copied.
    void digitCutByTheEnd() {
        synth::PassOptions o;
        o.seed = 9106;
        o.snrDb = 10;
        o.beacons = 1;
        const synth::SentTransmission beacon = [&] {
            const synth::PassSynth whole(o);
            for (const synth::SentTransmission& t : whole.sent())
                if (t.sender == synth::Sender::Beacon)
                    return t;
            return synth::SentTransmission();
        }();
        QCOMPARE(beacon.groups[3].size(), std::size_t(6));
        // In UT5, the first digit of more than one element that begins
        // with a dit.
        const auto& ut5 = beacon.words[std::size_t(beacon.firstGroupWord + 3)].characters;
        std::size_t cut = 0;
        while (cut < ut5.size() && !QByteArray("A12345F").contains(ut5[cut].character))
            ++cut;
        QVERIFY(cut < ut5.size());
        const double unit = 1.2 / o.wpm;
        o.duration = ut5[cut].start + 1.5 * unit;
        synth::PassSynth pass(o);
        QString ut5Heard;
        for (const audio::HeardTransmission& t : Listen(pass, o.sampleRate))
            for (const audio::HeardBeacon& b : t.beacons)
                if (b.groupCount == 4)
                    ut5Heard = QString::fromStdString(b.groups[3]);
        const QString sent = QString::fromStdString(beacon.groups[3]);
        QCOMPARE(ut5Heard.left(int(cut)), sent.left(int(cut)));
        QCOMPARE(ut5Heard.mid(int(cut)), QString(int(sent.size() - cut), u'.'));
    }

    // Passes of six beacons in which a digit came out wrong and for sure:
    // none is wrong now, and no more than a share of them unknown.
    void noWrongDigit_data() {
        QTest::addColumn<double>("snrDb");
        QTest::addColumn<int>("seed");
        QTest::addColumn<double>("wpm");
        QTest::addColumn<Path>("path");
        QTest::addColumn<double>("mostUnknown"); // share of digits that may be unknown
        // Where the drifting tone crosses another station's, both keyings
        // are heard at once, and a dit run into the other's dah reads as a
        // sure dah: there, nothing is read.
        QTest::newRow("crossed station, +8 dB") << 8.0 << 9309 << 20.0 << Path::Crossing << 0.25;
        QTest::newRow("crossed station, +6 dB") << 6.0 << 9304 << 20.0 << Path::Crossing << 0.25;
        // Beside digits the keying does not tell at all (read with no
        // margin), as beside a digit lost in a fade, a digit whose Morse
        // begins or ends another's may be only part of it: here, the 1 and
        // 7 of a UT4 "171F0C" read as a sure A and E before them.
        QTest::newRow("digit beside unread keying")
            << -2.0 << 9330 << 20.0 << Path::Crossing << 1.0;
        // A tumbling satellite's nulls are quicker than the level the marks
        // are read against follows: the middle unit of a dah at a null's
        // bottom stands well under the marks either side, and read as
        // surely quiet, a C (-.-.) was a sure 6 (-....), a B (-...) a sure
        // 5 (.....). In the first pass the nulls fall on the same element
        // of UT2 in four beacons, whose counts then agreed on the wrong
        // digit; in the last the mark at the bottom stands only a few times
        // over the noise, and the nulls take whole digits.
        QTest::newRow("null's bottom, +8 dB") << 8.0 << 9062 << 20.0 << Path::Crossing << 0.5;
        QTest::newRow("null's bottom, +4 dB") << 4.0 << 9147 << 20.0 << Path::Crossing << 0.5;
        QTest::newRow("null's bottom, +2 dB") << 2.0 << 9120 << 20.0 << Path::Crossing << 0.75;
        // A ground station that corrects its Doppler in steps makes the tone
        // jump: where it jumps within a mark, the oscillator that follows it
        // jumps a little later, the tone's phase slips, and the sum over the
        // unit may cancel. Here, at 28 WPM, the middle unit of a C's second
        // dah read as surely quiet, a 6, in two beacons' UT2.
        QTest::newRow("tone jump within a mark") << -4.0 << 9123 << 28.0 << Path::Pass << 0.5;
        // A slow fade seconds long looks like a pause between transmissions,
        // and the keying clock was fitted afresh after it, one unit lost
        // where it was cut: at 12 WPM, the digits after it were read one
        // place off (UT6 "A67D75D26E" as ".A67D75D2."). Where the grid runs
        // on across the cut, the units either side stay as far apart as
        // they were sent.
        QTest::newRow("keying on across a fade") << -4.0 << 9106 << 12.0 << Path::Pass << 0.5;
    }
    void noWrongDigit() {
        QFETCH(double, snrDb);
        QFETCH(int, seed);
        QFETCH(double, wpm);
        QFETCH(Path, path);
        QFETCH(double, mostUnknown);
        const Count c = Copy(snrDb, std::uint64_t(seed), wpm, path, 6);
        qInfo("%d digits, %d unknown, %d wrong", c.digits, c.unknown, c.wrong);
        QCOMPARE(c.digits, 6 * 36);
        QCOMPARE(c.wrong, 0);
        QVERIFY(c.unknown <= mostUnknown * c.digits);
    }

    // A faint beacon heard only from its UT5 on, the fades before it hiding
    // UT2 to UT4, reads as well as UT2 and UT3 as it does as UT5 and UT6, and the
    // price of entering a beacon part of the way made the first reading
    // look sure: a beacon 20 s after where one began, its 12 known digits
    // wrong. Where nothing anchors its UT2 (the identifier before it, or
    // the recording's start), a beacon heard no further than UT3 is not
    // given; every beacon given is one sent, its known digits right. (A
    // transmission opens where a faint beacon rises out of the noise, in
    // the last row in its UT5: its start is no anchor.)
    void laterGroupsNotTakenForUt2_data() {
        QTest::addColumn<double>("snrDb");
        QTest::addColumn<int>("seed");
        QTest::newRow("after UT4's end read as text, -12 dB") << -12.0 << 41681;
        QTest::newRow("after a group's last digits, -11 dB") << -11.0 << 41634;
        QTest::newRow("after a single letter, -17 dB") << -17.0 << 41906;
        QTest::newRow("at a transmission's start, -11 dB") << -11.0 << 51611;
    }
    void laterGroupsNotTakenForUt2() {
        QFETCH(double, snrDb);
        QFETCH(int, seed);
        const Count c = Copy(snrDb, std::uint64_t(seed), 20, Path::Pass, 6, 800);
        QCOMPARE(c.unsent, 0);
        QCOMPARE(c.wrong, 0);
    }

    // A faint beacon's UT4 to UT6 read as UT2, UT3 and one digit more (after
    // a word with a digit in it): one digit read after UT3 is no UT4, and
    // the beacon is not given; given, its UT2 told the UT2s of two more
    // beacons wrong (CF65xx, where 07A9xx was sent). No digit shown is
    // wrong, in the beacons heard where they were sent or elsewhere (one is
    // placed 2 s late, its UT2 not heard).
    void oneDigitAfterUt3IsNoUt4() {
        const Count c = Copy(-9, 41517, 20, Path::Pass, 6, 800);
        QCOMPARE(c.wrong, 0);
        QCOMPARE(c.unsentWrong, 0);
    }

    // A faint tumbling satellite's nulls, hidden in the noise unit by unit
    // (its keyed units scatter no more than a slow fade's): a null may take
    // a digit's worth of keying, or the first dits of a UT2, and the digits
    // after it read as well a place off; read with a slow fade's margins,
    // that place looked sure. There a digit's place counts only as its
    // keying does; and a UT2's first digit that ends another, after a word
    // that does not anchor it (a single letter: the 8 of 8EF994 read as
    // M E), is not sure. Each row's pass had digits wrong, or a beacon
    // given where none was sent: every beacon given is one sent, its known
    // digits right.
    void spinNullsDoNotMoveDigits_data() {
        QTest::addColumn<int>("seed");
        QTest::newRow("UT2 from its second digit: A1CC32 as AR ACDE32") << 32411;
        QTest::newRow("UT6 a place off: B74BF2DCA5 as BE.4BF..CA") << 32412;
        QTest::newRow("UT6's end a place off: 40CD44D115 as 40CD44DE31") << 52414;
        QTest::newRow("noise between beacons read as one") << 32381;
        QTest::newRow("UT2's first digit after a word: 8EF994 as M EEF994") << 52394;
    }
    void spinNullsDoNotMoveDigits() {
        QFETCH(int, seed);
        synth::PassSynth pass(Options(-4, std::uint64_t(seed), 20, Path::Crossing, 6));
        const Count c = Score(pass, Listen(pass, pass.options().sampleRate));
        qInfo("%d digits, %d unknown, %d wrong, %d heard where none was sent", c.digits, c.unknown,
              c.wrong, c.unsent);
        QCOMPARE(c.unsent, 0);
        QCOMPARE(c.wrong, 0);
    }

    // A steady tone is mixed down by one oscillator all through, and where
    // its phase holds, its digits are read from smaller margins. Near the
    // end of a pass corrected in steps, the tone drifts too little to be
    // told from a steady one, but the slow fading turns its phase: there,
    // the margins stay as they were (a B read from a smaller one was a D).
    void fadingPassNotTakenForSteady() {
        synth::PassOptions o = Options(-8, 8472, 20, Path::Pass, 6);
        o.toneHz = 800;
        synth::PassSynth pass(o);
        const Count c = Score(pass, Listen(pass, o.sampleRate));
        qInfo("%d digits, %d unknown, %d wrong", c.digits, c.unknown, c.wrong);
        QCOMPARE(c.digits, 6 * 36);
        QCOMPARE(c.wrong, 0);
        QVERIFY(c.unknown < c.digits);
    }

    // A beacon goes on across a long fade taken for a pause (the keying
    // clock fitted afresh after it): it is one transmission, and the text
    // shows every group the beacon gives, as it gives it (in this pass a
    // UT6 was on a line of its own, another left out of the text).
    void beaconAcrossAFadeIsOneTransmission() {
        const synth::PassOptions o = Options(-4, 9106, 12, Path::Pass, 6);
        synth::PassSynth pass(o);
        int groups = 0;
        for (const audio::HeardTransmission& t : Listen(pass, o.sampleRate)) {
            const QStringList words = QString::fromStdString(t.text).split(u' ');
            for (const audio::HeardBeacon& b : t.beacons) {
                for (int g = 0; g < b.groupCount; ++g) {
                    const QString shown =
                        QString::fromStdString(b.groups[std::size_t(g)]).replace(u'.', u'?');
                    QVERIFY2(words.contains(shown),
                             qPrintable(shown + u" not in: "_s + QString::fromStdString(t.text)));
                    ++groups;
                }
            }
        }
        QVERIFY(groups >= 20);
    }

    // Passes with another station the beacon's tone crosses, each row a
    // way the station or the spin fading once cost beacons or digits:
    // - "beacons' unit": the station keys at its own speed while the beacon
    //   pauses, and the second tone finder, settled on that station's unit,
    //   comes to a beacon: the stretch is read on the unit the beacons were
    //   heard on, and the beacon found.
    // - "pause": the beacon pauses between beacons while the station keys
    //   on; the tone finder stays with the beacon's drifting tone, not with
    //   the station that held its bins before (it took the station's tone
    //   in the pause, and lost the next beacon: 52 digits unknown).
    // - "second keyer": before any beacon is heard, the other station's
    //   speed is all the transmissions so far have told (both tone finders
    //   followed it for the first part of the pass): stretches keyed at a
    //   second speed the edges tell of are read at that speed, and the
    //   beacons found (none before).
    // - "first finder taking turns": the station is as strong as the
    //   beacon, and the first tone finder's path goes from one to the other
    //   and back for a few seconds at a time; the second finder keeps the
    //   beacon (its mask put on the beacon each time, it lost a UT6 at
    //   +3 dB, 33 digits unknown in all, and 63 at 0 dB).
    // - "first finder switching": the first tone finder follows the
    //   station, then switches to the beacon for good, within a beacon at
    //   +3 dB (the two keyings read as one transmission, 74 digits
    //   unknown), after the station's first two minutes at +8 dB (its
    //   unit settled on the station's, the beacons after the switch read
    //   on that, 60 unknown): a transmission ends at a switch, and one
    //   keyed on another unit than the chain's is read on its own.
    // - "faint tumbling": the nulls are hidden in the noise and the
    //   stretches read as fading slowly, but their keyed units scatter
    //   three to five times as much as noise alone makes them: their
    //   margins are not trusted more, and a dah split by a null (C read as
    //   6) or digits placed one off after a fade are not given as known.
    // - "nulls": a digit whose units the nulls leave clear enough is read
    //   from a smaller margin where the signal fades quickly, and the power
    //   reading, which reads a mark at a null's bottom as surely quiet, no
    //   longer puts it in doubt (29 digits unknown before).
    // - "crossing's edge": read from that smaller margin, a digit beside
    //   the units the other station crowds was read as part of another (a
    //   B as a C before them, the digits after them one place off): the
    //   units either side of the crowded ones are not read either.
    // - "spin's nulls": deep in a null, a unit is read against a level
    //   fitted over the ten units either side as well (against the level
    //   of the few around alone and the spin's fold, 18 digits unknown in
    //   each).
    // - "faint nulls": fainter, the nulls are hidden in the noise unit by
    //   unit, and a unit deep in one is also read against the level fitted
    //   there, where that lies under the level it is read against, what it
    //   tells counted half (against that level alone, all 216 digits of
    //   each were unknown, no beacon found).
    // - "other station's peaks": where the beacon's tone fades near the
    //   station's, the station's marks stand out there more than the tone:
    //   the tone is not placed from peaks near the station's centre, and
    //   is crowded only within 2 bins of it (placed on those peaks, and
    //   crowded wherever it came within a bin of a bin the station lit, up
    //   to 120 Hz away, the beacon that crosses it was not found, and the
    //   next one lost its UT6: 49 digits unknown).
    // - "silent station": the station pauses as the beacon's tone crosses
    //   it; a unit heard quiet there is quiet for both, and one heard keyed
    //   may be either's (read as telling nothing, the UT6 after the
    //   crossing was unknown: 13 digits).
    // In every row, each beacon is given at the beacons' speed, whatever
    // the other keying in its transmission.
    void crossedStation_data() {
        QTest::addColumn<int>("seed");
        QTest::addColumn<double>("snrDb");
        QTest::addColumn<int>("mostUnknown"); // of the 216 digits sent
        QTest::newRow("beacons' unit, +3 dB") << 9191 << 3.0 << 78;
        QTest::newRow("beacons' unit, +4 dB") << 9143 << 4.0 << 60;
        QTest::newRow("pause, +10 dB") << 9002 << 10.0 << 25;
        QTest::newRow("second keyer, +6 dB") << 9096 << 6.0 << 120;
        QTest::newRow("first finder taking turns, +3 dB") << 9195 << 3.0 << 26;
        QTest::newRow("first finder taking turns, 0 dB") << 9287 << 0.0 << 55;
        QTest::newRow("first finder switching, +3 dB") << 9189 << 3.0 << 55;
        QTest::newRow("first finder switching, +8 dB") << 9081 << 8.0 << 35;
        QTest::newRow("nulls, +3 dB") << 9215 << 3.0 << 18;
        QTest::newRow("crossing's edge, +10 dB") << 9015 << 10.0 << 12;
        QTest::newRow("crossing's edge, +6 dB") << 9101 << 6.0 << 20;
        QTest::newRow("faint tumbling, -2 dB, seed 9333") << 9333 << -2.0 << 215;
        QTest::newRow("faint tumbling, -2 dB, seed 9336") << 9336 << -2.0 << 215;
        QTest::newRow("spin's nulls, +3 dB, seed 9436") << 9436 << 3.0 << 11;
        QTest::newRow("spin's nulls, +3 dB, seed 9431") << 9431 << 3.0 << 12;
        QTest::newRow("faint nulls, -4 dB, seed 9400") << 9400 << -4.0 << 95;
        QTest::newRow("faint nulls, -4 dB, seed 9434") << 9434 << -4.0 << 130;
        QTest::newRow("faint nulls, -4 dB, seed 9419") << 9419 << -4.0 << 128;
        QTest::newRow("other station's peaks, +10 dB") << 9009 << 10.0 << 10;
        QTest::newRow("silent station, +6 dB") << 9109 << 6.0 << 8;
    }
    void crossedStation() {
        QFETCH(int, seed);
        QFETCH(double, snrDb);
        QFETCH(int, mostUnknown);
        synth::PassSynth pass(Options(snrDb, std::uint64_t(seed), 20, Path::Crossing, 6));
        const std::vector<audio::HeardTransmission> heard = Listen(pass, pass.options().sampleRate);
        ExpectSixBeacons(Score(pass, heard), mostUnknown);
        if (QTest::currentTestFailed())
            return;
        for (const audio::HeardTransmission& t : heard)
            for (const audio::HeardBeacon& b : t.beacons)
                QVERIFY2(std::abs(b.wpm - 20) < 0.4, qPrintable(QString::number(b.wpm)));
    }

    // Passes of the benchmark's pass condition (a Doppler corrected in
    // steps of a second, slow Rayleigh fading), and one of its steady
    // condition (a fixed tone of 800 Hz), six beacons each: no digit
    // wrong, and at most so many unknown, where
    // - the digits within a fade's edges are read from a smaller margin
    //   than a letter's there (these lost 12, 10 and 7 digits of 216 while
    //   digits were read from a letter's; seed 8108 lost 1 before the tone
    //   was placed on the sawtooth in fades, 7 since, the end of one UT6);
    // - in a fade, the tone is placed on the sawtooth that the steps leave,
    //   from their grid and the drift between them learnt where the tone
    //   stood out, not on a line across the steps (on the line: 21, 30 and
    //   36 unknown);
    // - beside a digit read barely, where the transmission fades slowly
    //   and stands clear of the noise, an E, A, D or B is read as surely as
    //   elsewhere (doubted: 10, 8 and 13);
    // - deep in a slow fade, a strong signal's units are read against a
    //   level fitted over a second or two either side as well (against the
    //   level of the few units around alone, these lost 8, 7 and 12 digits,
    //   and seed 8108 7);
    // - digits read surely from UT2 on hold the place of the next one,
    //   which a rival that moves the groups by a digit through a doubtful
    //   stretch further on does not put in doubt, on a pass and on a faint
    //   steady tone (the place counted apart: 10, 97 and 15 unknown).
    void sixBeaconsRead_data() {
        QTest::addColumn<int>("seed");
        QTest::addColumn<double>("snrDb");
        QTest::addColumn<int>("mostUnknown"); // of the 216 digits sent
        QTest::addColumn<Path>("path");
        QTest::newRow("slow fade, +3 dB, seed 8197") << 8197 << 3.0 << 6 << Path::Pass;
        QTest::newRow("slow fade, +3 dB, seed 8215") << 8215 << 3.0 << 5 << Path::Pass;
        QTest::newRow("slow fade, +6 dB, seed 8108") << 8108 << 6.0 << 1 << Path::Pass;
        QTest::newRow("steps in fades, 0 dB, seed 8106") << 8106 << 0.0 << 16 << Path::Pass;
        QTest::newRow("steps in fades, 0 dB, seed 8153") << 8153 << 0.0 << 21 << Path::Pass;
        QTest::newRow("steps in fades, 0 dB, seed 8157") << 8157 << 0.0 << 19 << Path::Pass;
        QTest::newRow("beside a barely read digit, +3 dB, seed 8144")
            << 8144 << 3.0 << 8 << Path::Pass;
        QTest::newRow("beside a barely read digit, +3 dB, seed 8157")
            << 8157 << 3.0 << 7 << Path::Pass;
        QTest::newRow("beside a barely read digit, +3 dB, seed 8105")
            << 8105 << 3.0 << 12 << Path::Pass;
        QTest::newRow("deep in a slow fade, +3 dB, seed 8310") << 8310 << 3.0 << 4 << Path::Pass;
        QTest::newRow("deep in a slow fade, +3 dB, seed 8307") << 8307 << 3.0 << 4 << Path::Pass;
        QTest::newRow("deep in a slow fade, +3 dB, seed 8334") << 8334 << 3.0 << 8 << Path::Pass;
        QTest::newRow("clear digits before a fade, +1 dB, seed 8398")
            << 8398 << 1.0 << 5 << Path::Pass;
        QTest::newRow("clear digits before a fade, -6 dB, seed 8395")
            << 8395 << -6.0 << 78 << Path::Pass;
        QTest::newRow("steady, clear digits before a doubt, -12 dB, seed 8605")
            << 8605 << -12.0 << 10 << Path::Steady;
    }
    void sixBeaconsRead() {
        QFETCH(int, seed);
        QFETCH(double, snrDb);
        QFETCH(int, mostUnknown);
        QFETCH(Path, path);
        ExpectSixBeacons(Copy(snrDb, std::uint64_t(seed), 20, path, 6, 800.0), mostUnknown);
    }

    // The other station keeps on keying where the beacon pauses, clearer
    // than the beacon in its nulls: once beacons are heard (before its
    // text is read, here), its text is not given where it keys at another speed
    // (seeds 9331 and 9332: 13.9 and 19.2 WPM; at 19.8 WPM, as seed 9329
    // sends it, it is not told from the beacon's 20), nor where its tone
    // lies well above a beacon's before it, as the satellite's never does
    // (seed 9332 after the beacon tone crossed the station's, 9349, 9360).
    void otherStationsTextLeftOut_data() {
        QTest::addColumn<int>("seed");
        for (int seed : {9331, 9332, 9349, 9360})
            QTest::addRow("seed %d", seed) << seed;
    }
    void otherStationsTextLeftOut() {
        QFETCH(int, seed);
        synth::PassSynth pass(Options(-2, std::uint64_t(seed), 20, Path::Crossing, 6));
        const std::vector<audio::HeardTransmission> heard = Listen(pass, pass.options().sampleRate);
        auto words = [](const std::string& text) {
            const QStringList list = QString::fromStdString(text).split(u' ');
            return QSet<QString>(list.begin(), list.end());
        };
        QSet<QString> others;
        QSet<QString> own;
        for (const synth::SentTransmission& sent : pass.sent())
            (sent.sender == synth::Sender::Interferer ? others : own) += words(sent.text());
        int beacons = 0;
        for (const audio::HeardTransmission& t : heard) {
            beacons += static_cast<int>(t.beacons.size());
            if (!t.beacons.empty())
                continue;
            for (const QString& word : words(t.text))
                QVERIFY2(word.size() < 3 || word.contains(u'?') || !others.contains(word) ||
                             own.contains(word),
                         qPrintable(QString::number(t.offset) + u": "_s +
                                    QString::fromStdString(t.text)));
        }
        QVERIFY(beacons >= 1);
    }

    void knownDigitsAreRight_data() {
        QTest::addColumn<double>("snrDb");
        QTest::addColumn<double>("wpm");
        QTest::addColumn<double>("mostUnknown"); // share of digits that may be unknown
        QTest::addColumn<Path>("path");
        for (double snr : {0.0, -3.0, -5.0, -6.0, -8.0})
            QTest::addRow("%+.0f dB, 20 WPM", snr)
                << snr << 20.0 << (snr >= -6 ? 0.02 : 0.2) << Path::Residual;
        // Weaker still, the tone is no longer clear in each quarter second,
        // but it is followed all the same, and a steady signal's digits are
        // read from a smaller margin: most of them are copied.
        QTest::newRow("-10 dB, 20 WPM") << -10.0 << 20.0 << 0.2 << Path::Residual;
        QTest::newRow("-11 dB, 20 WPM") << -11.0 << 20.0 << 1.0 << Path::Residual;
        QTest::newRow("-5 dB, 12 WPM") << -5.0 << 12.0 << 1.0 << Path::Residual;
        QTest::newRow("-3 dB, 28 WPM") << -3.0 << 28.0 << 1.0 << Path::Residual;
        QTest::newRow("-15 dB, 20 WPM") << -15.0 << 20.0 << 1.0 << Path::Residual;
        // A steady tone keeps its phase from unit to unit: mixed down by a
        // steady oscillator and each unit read against the phase of the
        // marks around it, half the noise counts. On a grid that lies on
        // the marks, its likelihoods hold, and a digit is read from a
        // smaller margin the clearer the tone. The oscillator stays at the
        // tone's mean all through: over a second, a weak tone's mean
        // wanders, and its phase with it (at -12 dB 43 digits of 324 were
        // unknown so, at -13 dB 148). Its units are read against one level,
        // from all its keyed units: against the level of the few around
        // each unit, which scatters with the noise, 18 were unknown at
        // -12 dB and 60 at -13 dB.
        QTest::newRow("steady, -11 dB") << -11.0 << 20.0 << 0.18 << Path::Steady;
        QTest::newRow("steady, -12 dB") << -12.0 << 20.0 << 0.05 << Path::Steady;
        QTest::newRow("steady, -13 dB") << -13.0 << 20.0 << 0.17 << Path::Steady;
        // A tone that jumps back every second and fades slowly: copied
        // where it does not fade deep, its digits read from the margin of a
        // steady signal's; where it jumps within a mark, from the power.
        QTest::newRow("pass, +10 dB") << 10.0 << 20.0 << 0.025 << Path::Pass;
        QTest::newRow("pass, +3 dB") << 3.0 << 20.0 << 0.1 << Path::Pass;
        QTest::newRow("pass, 0 dB") << 0.0 << 20.0 << 0.1 << Path::Pass;
        // Marks half into a null stand far above the noise, far below the
        // level around them: keyed all the same.
        QTest::newRow("spin, +10 dB") << 10.0 << 20.0 << 0.1 << Path::Spin;
        // Weaker, the marks deep in a null stand only a few times over the
        // noise: the level they are read against follows the null down.
        QTest::newRow("spin, +6 dB") << 6.0 << 20.0 << 0.5 << Path::Spin;
        // Fainter, the nulls are lost in the noise unit by unit, but the
        // spin's period is not: folded over it, the units' energies show
        // where the nulls fall, and the marks within them are not read as
        // surely quiet.
        QTest::newRow("spin, 0 dB") << 0.0 << 20.0 << 0.2 << Path::Spin;
        QTest::newRow("spin, -2 dB") << -2.0 << 20.0 << 0.2 << Path::Spin;
        // A null every second: the spin's multiples fold as well as it, and
        // the nulls are not placed from one of them.
        QTest::newRow("fast spin, 0 dB") << 0.0 << 20.0 << 0.3 << Path::FastSpin;
        // The noise beside the tone is not read from the carrier.
        QTest::newRow("carrier, -8 dB") << -8.0 << 20.0 << 0.5 << Path::Carrier;
    }
    void knownDigitsAreRight() {
        QFETCH(double, snrDb);
        QFETCH(double, wpm);
        QFETCH(double, mostUnknown);
        QFETCH(Path, path);
        Count all;
        for (std::uint64_t seed : {9101, 9102, 9103}) {
            const Count c = Copy(snrDb, seed, wpm, path);
            all.digits += c.digits;
            all.unknown += c.unknown;
            all.wrong += c.wrong;
        }
        qInfo("%d digits, %d unknown, %d wrong", all.digits, all.unknown, all.wrong);
        QVERIFY(all.digits > 0);
        QCOMPARE(all.wrong, 0);
        QVERIFY(all.unknown <= mostUnknown * all.digits);
    }
};

QTEST_APPLESS_MAIN(TestCalibration)
#include "tst_calibration.moc"
