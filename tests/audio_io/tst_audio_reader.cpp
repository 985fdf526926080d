// SPDX-License-Identifier: GPL-3.0-or-later
// Reading recordings: every format at the rate it was written, channels
// mixed or picked, files, pipes and memory alike, damaged files reported.

#include "audio/audio_reader.h"
#include "audio/read_ahead.h"
#include "support/files.h"
#include "support/recordings.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <cstring>
#include <thread>
#include <unistd.h>

using namespace orbisk::audio;
using namespace orbisk::testing;
using namespace Qt::StringLiterals;

namespace {

// Every sample of the recording, in blocks of an odd size so that blocks
// end anywhere.
std::vector<float> ReadSamples(AudioReader& reader) {
    std::vector<float> all;
    std::vector<float> block(1000);
    // read() returns how many samples it put at the start of the block, and 0 once there is
    // nothing more. The last block is seldom full, so just its first n samples are kept: 4007
    // samples come as four blocks of 1000 and one of 7. A damaged recording ends the loop the same
    // way, so callers ask problem() afterwards.
    while (const std::size_t n = reader.read(block))
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    return all;
}

// Gives null where the recording is refused. The reason goes to `error` if the caller passed one,
// replacing what it held, on success too.
std::unique_ptr<AudioReader> Open(const QString& path, std::string* error = nullptr) {
    std::string reason;
    auto reader = AudioReader::OpenFile(QFile::encodeName(path).toStdString(), reason);
    if (error != nullptr)
        *error = reason;
    return reader;
}

// Whether the libsndfile in use lists this major format. MP3, for one, depends on how the library
// was built, so tests ask here before they count on it.
bool Readable(int major) {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        // The format field works both ways: it goes in as an index into the library's list and
        // comes back as the format's code, which is why it is compared only after the call.
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (info.format == major)
            return true;
    }
    return false;
}

// How a source hands the bytes of a file to the reader.
enum class Way { File, Memory, Pipe, PipeAfterHead, FileAfterHead };

// Reads the recording at `path` the way `way` says.
std::vector<float> ReadVia(const QString& path, Way way, std::string& problem) {
    // Declared before the reader, the bytes outlive it: the reader made from memory and the thread
    // that writes to the pipe both work from this one copy.
    const QByteArray bytes = ReadAll(path);
    std::string error;
    std::unique_ptr<AudioReader> reader;
    std::vector<float> samples;
    // The part the ways share. Each case calls it once its reader is set and while its source is
    // still open, since all the samples are read here. A reader that could not be opened leaves
    // the samples empty and the reason in `problem`.
    const auto finish = [&] {
        if (reader == nullptr) {
            problem = "cannot open: " + error;
            return;
        }
        samples = ReadSamples(*reader);
        // Asked only after the last sample: a file cut short is found out by reading to its end.
        problem = reader->problem();
    };
    switch (way) {
    case Way::File:
        reader = Open(path, &error);
        finish();
        break;
    // The reader is given a view of the bytes, with their length in bytes, not in samples.
    case Way::Memory:
        reader = AudioReader::OpenMemory({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                          static_cast<std::size_t>(bytes.size())},
                                         error);
        finish();
        break;
    case Way::Pipe:
    case Way::PipeAfterHead: {
        // fds[0] is the end read from, fds[1] the end written to. If no pipe can be made, the
        // empty result fails the caller's check of the number of samples.
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        // A pipe holds only so many bytes before a write blocks. Writing a file of some megabytes
        // on the thread that also reads it would wait forever, so the writing has a thread of its
        // own.
        std::thread writer([&] {
            qsizetype at = 0;
            while (at < bytes.size()) { // in pieces, as a pipe hands them over
                const auto piece =
                    static_cast<std::size_t>(std::min<qsizetype>(3000, bytes.size() - at));
                const ssize_t n = ::write(fds[1], bytes.constData() + at, piece);
                // With SIGPIPE ignored, writing to a pipe whose reading end is closed gives -1.
                // The loop then ends, the writing end is closed and the thread can be joined.
                if (n <= 0)
                    break;
                // A write may take fewer bytes than it was offered, so the position moves by what
                // was taken.
                at += n;
            }
            ::close(fds[1]);
        });
        // Stays empty for Way::Pipe: there the reader gets every byte from the descriptor itself.
        std::string head;
        if (way == Way::PipeAfterHead) {
            // Takes the first 4096 bytes out of the pipe, as a caller does that looks at them to
            // tell what the input is. One read may bring just the 3000 bytes of one piece, so
            // reading goes on until the head is full or the input ends.
            head.resize(4096);
            std::size_t got = 0;
            for (ssize_t n; got < head.size() &&
                            (n = ::read(fds[0], head.data() + got, head.size() - got)) > 0;)
                got += static_cast<std::size_t>(n);
            // An input shorter than 4096 bytes leaves the rest of the string as zeros, which must
            // not be passed on as part of the recording.
            head.resize(got);
        }
        // What was taken from the pipe cannot be put back. The reader is handed it along with the
        // descriptor, which now stands right after it.
        reader = AudioReader::OpenDescriptor(fds[0], head, error);
        finish();
        // The order matters: the reader goes before the descriptor it reads from is closed, and
        // that is closed before the writer is joined. Joined first, a writer blocked on a full
        // pipe would never end.
        reader.reset();
        ::close(fds[0]); // a writer still waiting to be read sees the end
        writer.join();
        break;
    }
    case Way::FileAfterHead: {
        // The file closes at the end of this case, so finish() has to be called inside it.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        std::string head(4096, '\0');
        // Read from the descriptor itself, not through QFile, whose buffer could take more than
        // was asked for. The descriptor is then left exactly after the head.
        const ssize_t n = ::read(file.handle(), head.data(), head.size());
        // A failed read returns -1, which as an unsigned size would be enormous; it counts as an
        // empty head instead.
        head.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        reader = AudioReader::OpenDescriptor(file.handle(), head, error);
        finish();
        break;
    }
    }
    return samples;
}

// The bytes of a recording of 3 s of a tone at 8 kHz in `format`, written
// at `path`: `keep` of them (-1 all, -2 half).
QByteArray ToneBytes(const QString& path, int format, int keep) {
    // Empty where the recording could not be written, which callers check before they use the
    // bytes.
    if (!WriteRecording(path, format, 8000, 1, Tones(24000, 8000, 1, 1234.5)))
        return {};
    QByteArray bytes = ReadAll(path);
    // Only the copy in memory is cut. The file at `path` stays whole until the caller writes the
    // bytes back to it. In 16-bit WAV, 20844 of 48044 bytes are kept: the header and 10400
    // samples.
    if (keep != -1)
        bytes.truncate(keep == -2 ? bytes.size() / 2 : keep);
    return bytes;
}

// The root of the mean square, summed in double so that many small squares are not lost to
// rounding. No samples give 0 rather than a division by zero.
double Rms(const std::vector<float>& samples) {
    double sum = 0;
    for (const float s : samples)
        sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills the
// table for the one it is named after, which then runs once for each row and fetches its columns
// by name.
class TestAudioReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void lossyFormats_data();
    void lossyFormats();
    void channels_data();
    void channels();
    void ways_data();
    void ways();
    void sampleRates_data();
    void sampleRates();
    void floatSamplesPassUnchanged();
    void origination_data();
    void origination();
    void broadcastWave();
    void damaged_data();
    void damaged();
    void signatures_data();
    void signatures();
    void readAhead_data();
    void readAhead();
    void readAheadStoppedEarly();

private:
    // Removed with all its files when the test object goes. Rows of a test write to the same names
    // again, so each one writes its recording before it reads it.
    QTemporaryDir dir_;
};

void TestAudioReader::initTestCase() {
    QVERIFY(dir_.isValid());
    // By default, SIGPIPE would end the whole test program. Ignored, the write in ReadVia fails
    // instead and its thread stops by itself.
    std::signal(SIGPIPE, SIG_IGN); // a pipe the reader stopped reading is closed
}

// Lossless formats give back every sample written, to within the coding's
// last step, at the rate written.
void TestAudioReader::formats_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("step"); // of the coding, in full scale
    // Full scale runs from -1 to 1, so 8 bits give 256 steps of 1/128 each, and 16 bits steps of
    // 1/32768.
    QTest::newRow("WAV 8-bit") << (SF_FORMAT_WAV | SF_FORMAT_PCM_U8) << 8000 << 1.0 / 128;
    QTest::newRow("WAV 16-bit") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 11025 << 1.0 / 32768;
    QTest::newRow("WAV 24-bit") << (SF_FORMAT_WAV | SF_FORMAT_PCM_24) << 44100 << 1.0 / (1 << 23);
    // The shift is unsigned because 1 << 31 does not fit a signed int of 32 bits.
    QTest::newRow("WAV 32-bit") << (SF_FORMAT_WAV | SF_FORMAT_PCM_32) << 96000 << 1.0 / (1U << 31);
    // Float samples are stored as they are, so a step of 0 asks for exactly the value written.
    QTest::newRow("WAV float") << (SF_FORMAT_WAV | SF_FORMAT_FLOAT) << 192000 << 0.0;
    QTest::newRow("FLAC 16-bit") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 48000 << 1.0 / 32768;
    QTest::newRow("FLAC 24-bit") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_24) << 22050 << 1.0 / (1 << 23);
    QTest::newRow("AIFF 16-bit") << (SF_FORMAT_AIFF | SF_FORMAT_PCM_16) << 8000 << 1.0 / 32768;
}

void TestAudioReader::formats() {
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(double, step);
    // The name has no extension, so nothing in it tells the format.
    const QString path = dir_.filePath(u"tone"_s);
    // Half a second and 7 samples more: 4007 at 8000 Hz, which is no whole number of the blocks
    // ReadSamples uses, so the short last block is tested too.
    const std::vector<float> written = Tones(rate / 2 + 7, rate, 1);
    QVERIFY(WriteRecording(path, format, rate, 1, written));
    const auto reader = Open(path);
    QVERIFY(reader != nullptr);
    QCOMPARE(reader->info().sampleRate, rate);
    QCOMPARE(reader->info().channels, 1);
    QCOMPARE(reader->info().frames, static_cast<std::int64_t>(written.size()));
    const std::vector<float> read = ReadSamples(*reader);
    QCOMPARE(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (std::fabs(read[i] - written[i]) > step)
            QFAIL(qPrintable(
                u"sample %1: %2 written, %3 read"_s.arg(i).arg(written[i]).arg(read[i])));
    }
    QCOMPARE(reader->framesRead(), static_cast<std::int64_t>(written.size()));
    QCOMPARE(reader->problem(), std::string());
}

// Lossy formats: the rate written, about as many samples, the tone's level.
void TestAudioReader::lossyFormats_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::newRow("OGG Vorbis") << (SF_FORMAT_OGG | SF_FORMAT_VORBIS) << 44100;
    QTest::newRow("Opus") << (SF_FORMAT_OGG | SF_FORMAT_OPUS) << 48000;
    QTest::newRow("MP3") << (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) << 16000;
}

void TestAudioReader::lossyFormats() {
    QFETCH(int, format);
    QFETCH(int, rate);
    // A format the library was built without is skipped, not failed. The mask drops the coding and
    // leaves the file type, which is what Readable() compares.
    if (!Readable(format & SF_FORMAT_TYPEMASK))
        QSKIP("this libsndfile does not read the format");
    const QString path = dir_.filePath(u"lossy"_s);
    const std::vector<float> written = Tones(rate, rate, 2);
    QVERIFY(WriteRecording(path, format, rate, 2, written));
    const auto reader = Open(path);
    QVERIFY(reader != nullptr);
    QCOMPARE(reader->info().sampleRate, rate);
    QCOMPARE(reader->info().channels, 2);
    const std::vector<float> read = ReadSamples(*reader);
    // Two channels give one sample a frame, so about `rate` samples are due for the second
    // written; at 44100 Hz, 882 more or fewer pass. The check also protects the next step, which
    // leaves out a tenth of a second at either end and needs more than that to be there.
    QVERIFY2(std::abs(static_cast<double>(read.size()) - rate) < 0.02 * rate,
             qPrintable(QString::number(read.size())));
    // Two tones of amplitude 0.5, mixed: 0.25 RMS.
    const double rms = Rms(std::vector<float>(read.begin() + rate / 10, read.end() - rate / 10));
    // In decibels: within 1 dB of 0.25 means an RMS of about 0.223 to 0.281.
    QVERIFY2(std::fabs(20 * std::log10(rms / 0.25)) < 1, qPrintable(QString::number(rms)));
    QCOMPARE(reader->problem(), std::string());
}

// All channels are mixed to their mean unless one is picked.
void TestAudioReader::channels_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("pick");
    QTest::addColumn<float>("sample"); // read; NaN when the pick is refused
    QTest::addColumn<QString>("error");
    // A pick of 0 mixes, and channels count from 1. The mean here is (0.5 - 0.25) / 2 = 0.125; for
    // three channels it is (0.5 - 0.25 + 0.5) / 3 = 0.25.
    QTest::newRow("stereo mixed") << 2 << 0 << 0.125F << QString();
    QTest::newRow("stereo, first") << 2 << 1 << 0.5F << QString();
    QTest::newRow("stereo, second") << 2 << 2 << -0.25F << QString();
    QTest::newRow("stereo, third")
        << 2 << 3 << NAN << u"no channel 3: the recording has 2 channels"_s;
    QTest::newRow("mono, first") << 1 << 1 << 0.5F << QString();
    QTest::newRow("mono, second") << 1 << 2 << NAN
                                  << u"no channel 2: the recording has 1 channel"_s;
    QTest::newRow("three mixed") << 3 << 0 << 0.25F << QString();
    QTest::newRow("three, third") << 3 << 3 << 0.5F << QString();
}

void TestAudioReader::channels() {
    QFETCH(int, channels);
    QFETCH(int, pick);
    QFETCH(float, sample);
    QFETCH(QString, error);
    // Channel 1 holds 0.5, channel 2 -0.25, channel 3 0.5.
    constexpr int kFrames = 70000; // more than one block of libsndfile reads
    static constexpr float kLevels[] = {0.5F, -0.25F, 0.5F};
    // The samples are interleaved: each frame takes the first `channels` values of kLevels, one
    // after another.
    std::vector<float> samples;
    for (int i = 0; i < kFrames; ++i)
        samples.insert(samples.end(), kLevels, kLevels + channels);
    const QString path = dir_.filePath(u"channels.wav"_s);
    QVERIFY(WriteRecording(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, channels, samples));
    const auto reader = Open(path);
    QVERIFY(reader != nullptr);
    std::string reason;
    // A pick that is taken must return true and leave the reason empty; one refused must return
    // false and say why. Both are compared for every row.
    QCOMPARE(reader->pickChannel(pick, reason), error.isEmpty());
    QCOMPARE(QString::fromStdString(reason), error);
    // Nothing is read after a refused pick, so the NaN in those rows is never compared.
    if (!error.isEmpty())
        return;
    const std::vector<float> read = ReadSamples(*reader);
    QCOMPARE(read.size(), std::size_t{kFrames});
    // If the smallest and the largest sample both equal the level expected, so do all those
    // between. The size checked before makes sure that there is a sample to point at.
    QCOMPARE(*std::min_element(read.begin(), read.end()), sample);
    QCOMPARE(*std::max_element(read.begin(), read.end()), sample);
}

// Files, memory and pipes give the same samples. libsndfile reads FLAC and
// CAF from a pipe only through the kept head; a WAV longer than the head
// makes libsndfile look past the samples and come back.
void TestAudioReader::ways_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("way");
    // Frames of 16-bit mono take two bytes: 20000 of them make 40000 bytes, far more than the head
    // of 4096, so most of such a WAV still comes from the pipe.
    const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const int flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    const int ogg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    const int caf = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    QTest::newRow("WAV, memory") << wav << 20000 << int(Way::Memory);
    QTest::newRow("WAV, pipe") << wav << 20000 << int(Way::Pipe);
    QTest::newRow("WAV of 3 MB, pipe after its head") << wav << 1500000 << int(Way::PipeAfterHead);
    QTest::newRow("FLAC, pipe after its head") << flac << 20000 << int(Way::PipeAfterHead);
    QTest::newRow("FLAC of 2 MB, pipe") << flac << 1000000 << int(Way::Pipe);
    QTest::newRow("FLAC, file after its head") << flac << 20000 << int(Way::FileAfterHead);
    QTest::newRow("OGG Vorbis, pipe after its head") << ogg << 20000 << int(Way::PipeAfterHead);
    QTest::newRow("OGG Vorbis of 20 s, pipe") << ogg << 960000 << int(Way::Pipe);
    QTest::newRow("CAF, pipe") << caf << 20000 << int(Way::Pipe);
}

void TestAudioReader::ways() {
    QFETCH(int, format);
    QFETCH(int, frames);
    QFETCH(int, way);
    const QString path = dir_.filePath(u"way"_s);
    // Noise, so that FLAC cannot make the file small.
    std::vector<float> written(static_cast<std::size_t>(frames));
    // A fixed start makes the same noise on every run. The unsigned arithmetic wraps at 32 bits by
    // definition.
    std::uint32_t state = 12345;
    for (float& s : written) {
        state = state * 1664525U + 1013904223U;
        // The upper 16 bits, 0 to 65535, become -0.5 to just under 0.5, so no sample reaches full
        // scale.
        s = static_cast<float>(static_cast<int>(state >> 16) - 32768) / 65536.0F;
    }
    QVERIFY(WriteRecording(path, format, 48000, 1, written));
    std::string problem;
    // What the file itself gives is the measure, not the samples written: Vorbis does not give
    // those back exactly, but it must decode alike whichever way the bytes arrive.
    const std::vector<float> expected = ReadVia(path, Way::File, problem);
    QCOMPARE(problem, std::string());
    QCOMPARE(expected.size(), written.size());
    const std::vector<float> read = ReadVia(path, static_cast<Way>(way), problem);
    QCOMPARE(problem, std::string());
    QCOMPARE(read.size(), expected.size());
    // Compared for exact equality, without the tolerance QCOMPARE allows single floats.
    QVERIFY(read == expected);
}

void TestAudioReader::sampleRates_data() {
    // Both limits are themselves read; one hertz beyond either is refused.
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("read");
    QTest::newRow("7999 Hz") << 7999 << false;
    QTest::newRow("8000 Hz") << 8000 << true;
    QTest::newRow("192000 Hz") << 192000 << true;
    QTest::newRow("192001 Hz") << 192001 << false;
}

void TestAudioReader::sampleRates() {
    QFETCH(int, rate);
    QFETCH(bool, read);
    const QString path = dir_.filePath(u"rate.wav"_s);
    QVERIFY(WriteRecording(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, Tones(100, rate, 1)));
    std::string error;
    const auto reader = Open(path, &error);
    QCOMPARE(reader != nullptr, read);
    if (!read) {
        // A refused rate must be named in the message along with the range that is read.
        QCOMPARE(error, "its sample rate is " + std::to_string(rate) +
                            " Hz; recordings of 8000 to 192000 Hz are read");
    }
}

// Float samples are not clipped or cleaned: the decoder sees them as they are.
void TestAudioReader::floatSamplesPassUnchanged() {
    // Values beyond full scale, infinities, NaN and one far below any PCM step: each would show a
    // clip, a replacement or a rounding to zero.
    const std::vector<float> written{0.25F, 2.5F, -3.0F, INFINITY, -INFINITY, NAN, 1e-30F};
    const QString path = dir_.filePath(u"float.wav"_s);
    QVERIFY(WriteRecording(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, written));
    const auto reader = Open(path);
    QVERIFY(reader != nullptr);
    const std::vector<float> read = ReadSamples(*reader);
    QCOMPARE(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        // NaN is equal to nothing, itself included, so it is looked for with isnan; the others
        // must match exactly.
        QVERIFY2(std::isnan(written[i]) ? std::isnan(read[i]) : read[i] == written[i],
                 qPrintable(QString::number(i)));
    }
}

void TestAudioReader::origination_data() {
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QString>("expected"); // empty for none
    QTest::newRow("dashes and colons") << "2026-12-13"_ba
                                       << "07:36:02"_ba << u"2026-12-13 07:36:02"_s;
    QTest::newRow("other separators") << "2026_12_13"_ba
                                      << "07.36 02"_ba << u"2026-12-13 07:36:02"_s;
    QTest::newRow("29 February of a leap year") << "2024-02-29"_ba
                                                << "23:59:59"_ba << u"2024-02-29 23:59:59"_s;
    QTest::newRow("29 February of another year") << "2026-02-29"_ba
                                                 << "00:00:00"_ba << QString();
    QTest::newRow("month 13") << "2026-13-01"_ba
                              << "00:00:00"_ba << QString();
    QTest::newRow("hour 24") << "2026-12-13"_ba
                             << "24:00:00"_ba << QString();
    // A leap second, though UTC has them, is refused like any other second above 59.
    QTest::newRow("second 60") << "2026-12-13"_ba
                               << "23:59:60"_ba << QString();
    QTest::newRow("no time") << "2026-12-13"_ba
                             << ""_ba << QString();
    QTest::newRow("empty") << ""_ba
                           << ""_ba << QString();
    QTest::newRow("short year") << "226-12-13"_ba
                                << "07:36:02"_ba << QString();
    QTest::newRow("letters") << "2026-12-1x"_ba
                             << "07:36:02"_ba << QString();
    QTest::newRow("a separator not allowed") << "2026+12+13"_ba
                                             << "07:36:02"_ba << QString();
}

void TestAudioReader::origination() {
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, time);
    QFETCH(QString, expected);
    const auto got = ReadOrigination(date.toStdString(), time.toStdString());
    QCOMPARE(got.has_value(), !expected.isEmpty());
    if (got) {
        // Put together again with leading zeros, so that 7 becomes 07 and one text checks all six
        // fields, whatever separators were read.
        QCOMPARE(u"%1-%2-%3 %4:%5:%6"_s.arg(got->year, 4, 10, QChar(u'0'))
                     .arg(got->month, 2, 10, QChar(u'0'))
                     .arg(got->day, 2, 10, QChar(u'0'))
                     .arg(got->hour, 2, 10, QChar(u'0'))
                     .arg(got->minute, 2, 10, QChar(u'0'))
                     .arg(got->second, 2, 10, QChar(u'0')),
                 expected);
    }
}

// The origination of a Broadcast WAV file is read from its header; a plain
// WAV file has none.
void TestAudioReader::broadcastWave() {
    SF_BROADCAST_INFO bext{};
    // The two fields are exactly 10 and 8 characters wide with no room for a closing zero, so the
    // bytes are copied by count rather than as C strings.
    std::memcpy(bext.origination_date, "2026-12-13", 10);
    std::memcpy(bext.origination_time, "07:36:02", 8);
    const QString bwf = dir_.filePath(u"bwf.wav"_s);
    QVERIFY(
        WriteRecording(bwf, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, Tones(800, 8000, 1), &bext));
    const auto reader = Open(bwf);
    QVERIFY(reader != nullptr);
    QVERIFY(reader->info().origination.has_value());
    const CivilTime t = *reader->info().origination;
    // The extra parentheses keep the commas within the braces from splitting the macro's
    // arguments.
    QCOMPARE((QList<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
             (QList<int>{2026, 12, 13, 7, 36, 2}));

    const QString plain = dir_.filePath(u"plain.wav"_s);
    QVERIFY(WriteRecording(plain, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, Tones(800, 8000, 1)));
    const auto other = Open(plain);
    QVERIFY(other != nullptr);
    QVERIFY(!other->info().origination.has_value());
}

// A file cut short is read as far as it goes, then says so; a whole one,
// or one whose header was written before its length was known, says
// nothing.
void TestAudioReader::damaged_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("keep");        // bytes kept; -1 all, -2 half
    QTest::addColumn<bool>("unfinished"); // sizes in the header of a stream
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("problem"); // a pattern; empty for none
    const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const int flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    const int aiff = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    QTest::newRow("WAV whole") << wav << -1 << false << int(Way::File) << QString();
    // 10400 frames of 24000 after a header of 44 bytes (54 for AIFF).
    QTest::newRow("WAV cut")
        << wav << 20844 << false << int(Way::File)
        << uR"(^cut short after 1\.30 s: its header gives a longer recording$)"_s;
    // 10400 frames at 8000 Hz are 1.30 s, and the 24000 the header gives are 3.00 s. Read from a
    // pipe, the message names that full length as well.
    QTest::newRow("WAV cut, pipe")
        << wav << 20844 << false << int(Way::Pipe)
        << uR"(^cut short after 1\.30 s of the 3\.00 s its header gives$)"_s;
    QTest::newRow("WAV unfinished") << wav << -1 << true << int(Way::File) << QString();
    QTest::newRow("WAV unfinished, pipe") << wav << -1 << true << int(Way::Pipe) << QString();
    QTest::newRow("AIFF cut") << aiff << 20854 << false << int(Way::File)
                              << uR"(^cut short after 1\.30 s)"_s;
    QTest::newRow("FLAC whole") << flac << -1 << false << int(Way::File) << QString();
    // Where the cut falls in a frame, libFLAC loses sync; at its end, a
    // frame is missing.
    const QString flacCut = uR"(^(damaged|cut short) after [12]\.\d\d s)"_s;
    // Either wording passes, and at least one whole second must have been read.
    QTest::newRow("FLAC cut") << flac << -2 << false << int(Way::File) << flacCut;
    QTest::newRow("FLAC cut, pipe") << flac << -2 << false << int(Way::Pipe) << flacCut;
}

void TestAudioReader::damaged() {
    QFETCH(int, format);
    QFETCH(int, keep);
    QFETCH(bool, unfinished);
    QFETCH(int, way);
    QFETCH(QString, problem);
    const QString path = dir_.filePath(u"damaged"_s);
    // Writes the whole recording at `path` first; the bytes, cut or changed, then replace it
    // there.
    QByteArray bytes = ToneBytes(path, format, keep);
    QVERIFY(!bytes.isEmpty());
    if (unfinished) { // as sox writes a WAV to a pipe
        // Makes sure of the layout before it is changed: 12 bytes of RIFF header and 24 of format
        // chunk put the data chunk at byte 36, its size at 40 and its samples at 44.
        QCOMPARE(bytes.mid(36, 4), "data"_ba);
        const QByteArray placeholder = "\x00\xF0\xFF\x7F"_ba;
        // The size of the RIFF chunk stands at byte 4, that of the data at byte 40. Four bytes
        // replace four, so nothing after them moves.
        bytes.replace(4, 4, placeholder);
        bytes.replace(40, 4, placeholder);
    }
    QVERIFY(WriteFile(path, bytes));
    std::string got;
    const std::vector<float> read = ReadVia(path, static_cast<Way>(way), got);
    // With no pattern, the message itself must be empty; a search with an empty pattern would
    // match any message.
    QVERIFY2(problem.isEmpty() ? got.empty()
                               : QString::fromStdString(got).contains(QRegularExpression(problem)),
             got.c_str());
    // What is there is read.
    QVERIFY2(read.size() >= (keep == -1 ? 24000U : 8000U),
             qPrintable(QString::number(read.size())));
}

// A recording is told by its first bytes, a text never passes for one.
void TestAudioReader::signatures_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("audio");
    // The first bytes of a real recording in the format given. Empty if it could not be written,
    // which signatures() catches, since no empty head may be marked as audio.
    const auto written = [this](int format, int rate) {
        const QString path = dir_.filePath(u"signature"_s);
        if (!WriteRecording(path, format, rate, 1, Tones(rate / 10, rate, 1)))
            return QByteArray();
        return ReadAll(path).left(kSignatureBytes);
    };
    QTest::newRow("WAV") << written(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000) << true;
    QTest::newRow("RF64") << written(SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 8000) << true;
    QTest::newRow("Wave64") << written(SF_FORMAT_W64 | SF_FORMAT_PCM_16, 8000) << true;
    QTest::newRow("AIFF") << written(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000) << true;
    QTest::newRow("AU") << written(SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000) << true;
    QTest::newRow("CAF") << written(SF_FORMAT_CAF | SF_FORMAT_PCM_16, 8000) << true;
    QTest::newRow("FLAC") << written(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000) << true;
    QTest::newRow("OGG") << written(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000) << true;
    // Without MP3 in the library there is no file to take the bytes from, so the row is left out.
    if (Readable(SF_FORMAT_MPEG))
        QTest::newRow("MP3") << written(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 16000) << true;
    // The letters ID3 alone are not enough: the version and size bytes after them tell a tag from
    // the text in the row "a word ID3".
    QTest::newRow("MP3 behind an ID3 tag") << "ID3\x04\x00\x00\x00\x00\x01\x00"_ba << true;
    QTest::newRow("log line") << "2026-12-13T07:36:02Z 123456"_ba << false;
    QTest::newRow("UT2 that spells caff") << "caff12 A5250080"_ba << false;
    QTest::newRow("UT2 of dots and snd") << ".snd.. A5250080"_ba << false;
    QTest::newRow("a word ID3") << "ID3 tag"_ba << false;
    QTest::newRow("comment") << "# OggS"_ba << false;
    // The literal is in pieces because a hex escape runs on through every hex digit that follows:
    // written in one, \xFE and the 2 would make a single escape.
    QTest::newRow("UTF-16 text") << "\xFF\xFE"
                                    "2\x00"
                                    "0\x00"_ba
                                 << false;
    QTest::newRow("empty") << QByteArray() << false;
    // RIFF is a container for more than sound; the form type that follows its size is missing
    // here.
    QTest::newRow("half a signature") << "RIFF"_ba << false;
}

void TestAudioReader::signatures() {
    QFETCH(QByteArray, head);
    QFETCH(bool, audio);
    QVERIFY(!head.isEmpty() || !audio);
    QCOMPARE(HasAudioSignature(head.toStdString()), audio);
}

// Read ahead on a thread of its own, a recording gives the same samples in
// the same blocks, and the same problem at its end, as read in turn.
void TestAudioReader::readAhead_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("keep"); // bytes kept; -1 all, -2 half
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("blocks");
    const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const int flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    QTest::newRow("WAV, two blocks") << wav << -1 << 1000 << 2;
    QTest::newRow("WAV, one sample a block") << wav << -1 << 1 << 3;
    QTest::newRow("FLAC, eight blocks") << flac << -1 << 4096 << 8;
    // 10400 samples are 13 blocks of 777 and 299 more, so the recording ends within a block.
    QTest::newRow("WAV cut") << wav << 20844 << 777 << 4;
    QTest::newRow("FLAC cut") << flac << -2 << 512 << 8;
}

void TestAudioReader::readAhead() {
    QFETCH(int, format);
    QFETCH(int, keep);
    QFETCH(int, block);
    QFETCH(int, blocks);
    const QString path = dir_.filePath(u"ahead"_s);
    const QByteArray bytes = ToneBytes(path, format, keep);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(WriteFile(path, bytes));
    // First the plain way: the blocks read() gives one after another on this thread, and the
    // problem after them, are what reading ahead must match.
    std::vector<std::vector<float>> inTurn;
    std::string inTurnProblem;
    {
        const auto reader = Open(path);
        QVERIFY(reader != nullptr);
        std::vector<float> buffer(static_cast<std::size_t>(block));
        while (const std::size_t n = reader->read(buffer))
            inTurn.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        inTurnProblem = reader->problem();
    }
    // Makes sure that the cut files do report a problem; otherwise comparing the two problems
    // later would show nothing.
    QCOMPARE(inTurnProblem.empty(), keep == -1);
    const auto reader = Open(path);
    QVERIFY(reader != nullptr);
    std::vector<std::vector<float>> ahead;
    {
        // ReadAhead works on the reader it is given. The braces end it before the reader is asked
        // for its problem and its count, so no other thread is still reading then.
        ReadAhead readAhead(*reader, static_cast<std::size_t>(block),
                            static_cast<std::size_t>(blocks));
        // next() hands out a view, empty at the end. Its samples are copied before next() is
        // called again, so the copy does not depend on what becomes of that memory.
        for (std::span<const float> got; !(got = readAhead.next()).empty();)
            ahead.emplace_back(got.begin(), got.end());
        QVERIFY(readAhead.next().empty()); // the end stays the end
        // Processor time differs from run to run and may be too short to measure, so it is only
        // held not to be negative.
        QVERIFY(readAhead.readingCpuSeconds() >= 0);
    }
    QCOMPARE(ahead.size(), inTurn.size());
    // Comparing the lists of blocks, not just the samples, also checks that the blocks end in the
    // same places.
    QVERIFY(ahead == inTurn);
    QCOMPARE(reader->problem(), inTurnProblem);
    std::int64_t samples = 0;
    for (const auto& b : ahead)
        samples += static_cast<std::int64_t>(b.size());
    QCOMPARE(reader->framesRead(), samples);
    if (keep == -1)
        QCOMPARE(samples, std::int64_t{24000});
}

// Stopped before the end, as a run that is cancelled stops it, the reading
// ends at once, with the reader's thread waiting for room or not.
void TestAudioReader::readAheadStoppedEarly() {
    const QString path = dir_.filePath(u"early"_s);
    QVERIFY(WriteRecording(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                           Tones(80000, 8000, 1, 700)));
    // Stopped before a block is taken, after one, and after more than the three that fit at a
    // time.
    for (const int given : {0, 1, 5}) {
        const auto reader = Open(path);
        QVERIFY(reader != nullptr);
        {
            ReadAhead readAhead(*reader, 100, 3);
            for (int i = 0; i < given; ++i)
                QCOMPARE(readAhead.next().size(), std::size_t{100});
        }
        // At most the blocks given and those waiting were read.
        QVERIFY2(reader->framesRead() <= (given + 3) * 100,
                 qPrintable(QString::number(reader->framesRead())));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAudioReader)
#include "tst_audio_reader.moc"
