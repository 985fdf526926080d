// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orbisk::audio {

namespace {

// Samples read from libsndfile at a time, all channels together.
constexpr std::size_t kBlockSamples = 1 << 16;

// Of a pipe, the first bytes are kept so that libsndfile can go back into
// the header; a skip forward past them that is longer than kMaxPipeSkip
// (libsndfile looking for chunks after the samples, or for the last Ogg
// page) finds the end instead of reading the pipe empty.
constexpr std::size_t kPipeHead = 1 << 20;
constexpr std::int64_t kMaxPipeSkip = 1 << 16;

// A header that gives a length of this many bytes or more was written before
// the length was known (a stream, a recorder still running): it is no
// promise.
constexpr std::int64_t kUnfinishedLength = 0x7F000000;

// libsndfile's failures to open are kept in one place for all threads.
std::mutex& OpenMutex() {
    static std::mutex mutex;
    return mutex;
}

// A message of libsndfile without its "Error : " and final full stop.
std::string Reason(const char* text) {
    std::string_view r = text != nullptr ? text : "unknown error";
    for (const std::string_view prefix : {"Error : ", "Error: "}) {
        if (r.substr(0, prefix.size()) == prefix)
            r.remove_prefix(prefix.size());
    }
    while (!r.empty() && (r.back() == '.' || r.back() == ' ' || r.back() == '\n'))
        r.remove_suffix(1);
    return std::string(r);
}

std::string Seconds(double seconds) {
    char text[32];
    const auto result =
        std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 2);
    return std::string(text, result.ptr) + " s";
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Reads "dd?dd?dd..." into numbers of the given widths, each separated by
// one character of `separators`.
template <std::size_t N>
bool ReadFields(std::string_view text, const int (&widths)[N], int (&values)[N]) {
    std::size_t at = 0;
    for (std::size_t f = 0; f < N; ++f) {
        if (f > 0) {
            if (at >= text.size() ||
                std::string_view("-_:./ ").find(text[at]) == std::string_view::npos)
                return false;
            ++at;
        }
        values[f] = 0;
        for (int i = 0; i < widths[f]; ++i, ++at) {
            if (at >= text.size() || text[at] < '0' || text[at] > '9')
                return false;
            values[f] = values[f] * 10 + (text[at] - '0');
        }
    }
    return at == text.size();
}

// Where the bytes come from: what libsndfile's virtual I/O asks for.
class Source {
public:
    virtual ~Source() = default;
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // The length in bytes; SF_COUNT_MAX when not known (a pipe).
    virtual sf_count_t length() = 0;
    // The new position, or -1 (before the start, past what a position can
    // hold, or from the end of a source of unknown length).
    sf_count_t seek(sf_count_t offset, int whence) {
        const sf_count_t end = length();
        if (whence == SEEK_END && end == SF_COUNT_MAX)
            return -1;
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : end;
        if ((offset > 0 && base > std::numeric_limits<sf_count_t>::max() - offset) ||
            base + offset < 0)
            return -1;
        position_ = base + offset;
        return position_;
    }
    sf_count_t tell() const { return position_; }
    // How many bytes were read into `out`; fewer than asked at the end or
    // on an error (failure() says which).
    virtual sf_count_t read(void* out, sf_count_t count) = 0;

    // Why reading stopped early, when it did.
    const std::string& failure() const { return failure_; }

protected:
    std::string failure_;
    sf_count_t position_ = 0;
};

class MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    sf_count_t length() override { return static_cast<sf_count_t>(bytes_.size()); }
    sf_count_t read(void* out, sf_count_t count) override {
        const auto size = static_cast<sf_count_t>(bytes_.size());
        if (count <= 0 || position_ >= size)
            return 0;
        const sf_count_t n = std::min(count, size - position_);
        std::memcpy(out, bytes_.data() + position_, static_cast<std::size_t>(n));
        position_ += n;
        return n;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// A regular file: read where libsndfile asks, from where the descriptor
// stood when it was handed over.
class FileSource final : public Source {
public:
    FileSource(int fd, off_t start, off_t size) : fd_(fd), start_(start), size_(size - start) {}

    sf_count_t length() override { return size_; }
    sf_count_t read(void* out, sf_count_t count) override {
        auto* bytes = static_cast<char*>(out);
        sf_count_t done = 0;
        while (done < count && position_ < size_) {
            const auto want = static_cast<std::size_t>(std::min(count - done, size_ - position_));
            const ssize_t n = ::pread(fd_, bytes + done, want, start_ + position_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failure_ = std::strerror(errno);
                break;
            }
            if (n == 0)
                break; // the file shrank
            done += n;
            position_ += n;
        }
        return done;
    }

private:
    int fd_;
    off_t start_;
    sf_count_t size_;
};

// A pipe: read once. The first kPipeHead bytes are kept, so that libsndfile
// may go back into the header; after them bytes go straight to libsndfile.
class PipeSource final : public Source {
public:
    PipeSource(int fd, std::string_view head) : fd_(fd), head_(head) {
        received_ = static_cast<sf_count_t>(head_.size());
    }

    sf_count_t length() override { return SF_COUNT_MAX; }
    sf_count_t read(void* out, sf_count_t count) override {
        auto* bytes = static_cast<char*>(out);
        sf_count_t done = 0;
        while (done < count) {
            const auto kept = static_cast<sf_count_t>(head_.size());
            if (position_ < kept) {
                const sf_count_t n = std::min(count - done, kept - position_);
                std::memcpy(bytes + done, head_.data() + position_, static_cast<std::size_t>(n));
                done += n;
                position_ += n;
            } else if (position_ < received_) {
                failure_ = "libsndfile went back in the stream further than is kept; read it "
                           "from a file instead of a pipe";
                break;
            } else if (position_ > received_) {
                // A skip forward: taken from the pipe when it is short or still
                // inside the head, otherwise it is past the end.
                if (position_ - received_ > kMaxPipeSkip &&
                    position_ > static_cast<sf_count_t>(kPipeHead))
                    break;
                if (!receive(nullptr, position_ - received_))
                    break;
            } else if (received_ < static_cast<sf_count_t>(kPipeHead)) {
                // Into the head first, no further than it takes.
                const sf_count_t room = static_cast<sf_count_t>(kPipeHead) - received_;
                if (!receive(nullptr, std::min({count - done, room, sf_count_t{1} << 16})))
                    break;
            } else {
                const sf_count_t n = receive(bytes + done, count - done);
                if (n == 0)
                    break;
                done += n;
                position_ += n;
            }
        }
        return done;
    }

private:
    // Reads up to `count` bytes from the pipe: into `out`, or when it is
    // null into the head as far as it takes them and the rest dropped.
    // Returns how many were read; 0 at the end or on an error.
    sf_count_t receive(char* out, sf_count_t count) {
        char scratch[1 << 16];
        sf_count_t done = 0;
        while (done < count) {
            char* into = out != nullptr ? out + done : scratch;
            const auto want = static_cast<std::size_t>(
                std::min<sf_count_t>(count - done, out != nullptr ? count - done : sizeof scratch));
            const ssize_t n = ::read(fd_, into, want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failure_ = std::strerror(errno);
                break;
            }
            if (n == 0)
                break;
            if (out == nullptr && received_ < static_cast<sf_count_t>(kPipeHead)) {
                const auto keep =
                    std::min<std::size_t>(static_cast<std::size_t>(n), kPipeHead - head_.size());
                head_.append(into, keep);
            }
            received_ += n;
            done += n;
            if (out != nullptr)
                break; // what is there is enough for now
        }
        return done;
    }

    int fd_;
    std::string head_;
    sf_count_t received_ = 0;
};

sf_count_t VioLength(void* user) {
    return static_cast<Source*>(user)->length();
}
sf_count_t VioSeek(sf_count_t offset, int whence, void* user) {
    return static_cast<Source*>(user)->seek(offset, whence);
}
sf_count_t VioRead(void* out, sf_count_t count, void* user) {
    return static_cast<Source*>(user)->read(out, count);
}
sf_count_t VioWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t VioTell(void* user) {
    return static_cast<Source*>(user)->tell();
}

// Bytes a frame takes in the file, for the sample codings whose size is
// fixed; 0 for the others.
std::int64_t BytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// Whether libsndfile's notes on the header say that the file is shorter
// than its header promises: "data : 32000 (should be 21318)" and the like,
// for the sizes of the samples or of the whole file.
bool HeaderPromisesMore(std::string_view log) {
    static constexpr std::string_view kSizes[] = {"RIFF", "RIFX", "riff", "Riff size",
                                                  "FORM", "data", "SSND", "Data Size"};
    while (!log.empty()) {
        const std::size_t end = log.find('\n');
        std::string_view line = log.substr(0, end);
        log.remove_prefix(end == std::string_view::npos ? log.size() : end + 1);
        const std::size_t colon = line.find(" : ");
        const std::size_t should = line.find("(should be ");
        if (colon == std::string_view::npos || should == std::string_view::npos || should < colon)
            continue;
        std::string_view key = line.substr(0, colon);
        while (!key.empty() && key.front() == ' ')
            key.remove_prefix(1);
        while (!key.empty() && key.back() == ' ')
            key.remove_suffix(1);
        if (std::find(std::begin(kSizes), std::end(kSizes), key) == std::end(kSizes))
            continue;
        std::int64_t given = 0;
        std::int64_t actual = 0;
        const char* first = line.data() + colon + 3;
        const auto g = std::from_chars(first, line.data() + line.size(), given);
        const char* second = line.data() + should + 11;
        const auto a = std::from_chars(second, line.data() + line.size(), actual);
        if (g.ec == std::errc() && a.ec == std::errc() && actual < given &&
            given < kUnfinishedLength)
            return true;
    }
    return false;
}

} // namespace

bool HasAudioSignature(std::string_view head) {
    const auto starts = [&](std::string_view s, std::size_t at = 0) {
        return head.size() >= at + s.size() && head.substr(at, s.size()) == s;
    };
    if ((starts("RIFF") || starts("RIFX") || starts("RF64") || starts("BW64")) && starts("WAVE", 8))
        return true;
    if (starts("FORM") && (starts("AIFF", 8) || starts("AIFC", 8)))
        return true;
    if (starts(std::string_view("riff\x2E\x91\xCF\x11", 8))) // Wave64
        return true;
    // The byte after each magic word is one that no text holds there.
    const auto byte = [&](std::size_t at) {
        return at < head.size() ? static_cast<unsigned char>(head[at]) : 0x100U;
    };
    if (starts("fLaC") && (byte(4) & 0x7F) == 0) // STREAMINFO comes first
        return true;
    if (starts("OggS") && byte(4) == 0) // the page format's version
        return true;
    if (starts("caff") && byte(4) == 0 && byte(5) == 1) // CAF version 1
        return true;
    if ((starts(".snd") && byte(4) == 0) || (starts("dns.") && byte(7) == 0)) // AU: data offset
        return true;
    if (starts("ID3") && byte(3) >= 2 && byte(3) <= 4) // ID3v2.2 to 2.4
        return true;
    // An MPEG audio frame header: 11 bits of sync, a version, a layer, a
    // bit rate and a sample rate that exist. FF FE is a UTF-16 text's
    // byte-order mark, not layer I without CRC.
    if (head.size() >= 4 && static_cast<unsigned char>(head[0]) == 0xFF &&
        static_cast<unsigned char>(head[1]) != 0xFE) {
        const auto b1 = static_cast<unsigned char>(head[1]);
        const auto b2 = static_cast<unsigned char>(head[2]);
        const bool sync = (b1 & 0xE0) == 0xE0;
        const bool version = (b1 & 0x18) != 0x08;
        const bool layer = (b1 & 0x06) != 0;
        const bool bitrate = (b2 & 0xF0) != 0xF0;
        const bool rate = (b2 & 0x0C) != 0x0C;
        return sync && version && layer && bitrate && rate;
    }
    return false;
}

std::optional<CivilTime> ReadOrigination(std::string_view date, std::string_view time) {
    int d[3] = {};
    int t[3] = {};
    if (!ReadFields(date, {4, 2, 2}, d) || !ReadFields(time, {2, 2, 2}, t))
        return std::nullopt;
    if (d[1] < 1 || d[1] > 12 || d[2] < 1 || d[2] > DaysInMonth(d[0], d[1]) || t[0] > 23 ||
        t[1] > 59 || t[2] > 59)
        return std::nullopt;
    return CivilTime{d[0], d[1], d[2], t[0], t[1], t[2]};
}

struct AudioReader::State {
    std::unique_ptr<Source> source;
    SF_VIRTUAL_IO io{VioLength, VioSeek, VioRead, VioWrite, VioTell};
    SNDFILE* file = nullptr;
    RecordingInfo info;
    int channel = 0;
    std::vector<float> block;
    std::int64_t framesRead = 0;
    std::int64_t framesPromised = -1;
    bool headerPromisesMore = false;
    bool ended = false;
    int fdToClose = -1;

    ~State() {
        if (file != nullptr)
            sf_close(file);
        if (fdToClose >= 0)
            ::close(fdToClose);
    }
};

AudioReader::AudioReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioReader::~AudioReader() = default;

std::unique_ptr<AudioReader> AudioReader::Open(std::unique_ptr<State> state, std::string& error) {
    SF_INFO sf{};
    {
        const std::lock_guard lock(OpenMutex());
        state->file = sf_open_virtual(&state->io, SFM_READ, &sf, state->source.get());
        if (state->file == nullptr) {
            error = state->source->failure().empty() ? Reason(sf_strerror(nullptr))
                                                     : state->source->failure();
            return nullptr;
        }
    }
    RecordingInfo& info = state->info;
    info.sampleRate = sf.samplerate;
    info.channels = sf.channels;
    if (sf.samplerate < kMinSampleRate || sf.samplerate > kMaxSampleRate) {
        error = "its sample rate is " + std::to_string(sf.samplerate) + " Hz; recordings of " +
                std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) +
                " Hz are read";
        return nullptr;
    }
    if (sf.channels < 1) {
        error = "it has no channels";
        return nullptr;
    }
    SF_FORMAT_INFO major{};
    major.format = sf.format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 &&
        major.name != nullptr)
        info.format = major.name;

    // A frame count is a promise when it is not a placeholder of a header
    // written before the length was known.
    const std::int64_t bytes = BytesPerSample(sf.format);
    const bool placeholder = sf.frames >= (std::int64_t{1} << 40) ||
                             (bytes > 0 && sf.frames >= kUnfinishedLength / (bytes * sf.channels));
    if (sf.frames >= 0 && sf.frames != SF_COUNT_MAX && !placeholder)
        info.frames = sf.frames;
    state->framesPromised = info.frames;

    std::vector<char> log(16384);
    sf_command(state->file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.back() = '\0';
    state->headerPromisesMore = HeaderPromisesMore(log.data());

    SF_BROADCAST_INFO bext{};
    if (sf_command(state->file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE) {
        const auto field = [](const char* text, std::size_t size) {
            return std::string_view(text, strnlen(text, size));
        };
        info.origination =
            ReadOrigination(field(bext.origination_date, sizeof bext.origination_date),
                            field(bext.origination_time, sizeof bext.origination_time));
    }

    const auto frames =
        std::max<std::size_t>(1, kBlockSamples / static_cast<std::size_t>(sf.channels));
    state->block.resize(frames * static_cast<std::size_t>(sf.channels));
    return std::unique_ptr<AudioReader>(new AudioReader(std::move(state)));
}

std::unique_ptr<AudioReader> AudioReader::OpenFile(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    auto reader = OpenDescriptor(fd, {}, error);
    if (reader == nullptr)
        ::close(fd);
    else
        reader->state_->fdToClose = fd;
    return reader;
}

std::unique_ptr<AudioReader> AudioReader::OpenDescriptor(int fd, std::string_view head,
                                                         std::string& error) {
    auto state = std::make_unique<State>();
    struct stat st {};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && at >= 0) {
        // The head came from this file: it is read again where it stands.
        const auto start = at - static_cast<off_t>(head.size());
        if (start < 0) {
            error = "the start of the file was read before";
            return nullptr;
        }
        state->source = std::make_unique<FileSource>(fd, start, st.st_size);
    } else {
        state->source = std::make_unique<PipeSource>(fd, head);
    }
    return Open(std::move(state), error);
}

std::unique_ptr<AudioReader> AudioReader::OpenMemory(std::span<const std::uint8_t> bytes,
                                                     std::string& error) {
    auto state = std::make_unique<State>();
    state->source = std::make_unique<MemorySource>(bytes);
    return Open(std::move(state), error);
}

const RecordingInfo& AudioReader::info() const {
    return state_->info;
}

bool AudioReader::pickChannel(int channel, std::string& error) {
    const int channels = state_->info.channels;
    if (channel < 0 || channel > channels) {
        error = "no channel " + std::to_string(channel) + ": the recording has " +
                std::to_string(channels) + (channels == 1 ? " channel" : " channels");
        return false;
    }
    state_->channel = channel;
    return true;
}

std::size_t AudioReader::read(std::span<float> out) {
    State& s = *state_;
    if (s.ended || out.empty())
        return 0;
    const auto channels = static_cast<std::size_t>(s.info.channels);
    const std::size_t frames = std::min(out.size(), s.block.size() / channels);
    sf_count_t got = 0;
    if (channels == 1) {
        got = sf_readf_float(s.file, out.data(), static_cast<sf_count_t>(frames));
    } else {
        got = sf_readf_float(s.file, s.block.data(), static_cast<sf_count_t>(frames));
        const float* in = s.block.data();
        if (s.channel > 0) {
            const auto c = static_cast<std::size_t>(s.channel - 1);
            for (sf_count_t i = 0; i < got; ++i)
                out[static_cast<std::size_t>(i)] = in[static_cast<std::size_t>(i) * channels + c];
        } else {
            const float scale = 1.0F / static_cast<float>(channels);
            for (sf_count_t i = 0; i < got; ++i) {
                const float* frame = in + static_cast<std::size_t>(i) * channels;
                float sum = 0;
                for (std::size_t c = 0; c < channels; ++c)
                    sum += frame[c];
                out[static_cast<std::size_t>(i)] = sum * scale;
            }
        }
    }
    if (got <= 0) {
        s.ended = true;
        return 0;
    }
    s.framesRead += got;
    return static_cast<std::size_t>(got);
}

std::int64_t AudioReader::framesRead() const {
    return state_->framesRead;
}

std::string AudioReader::problem() const {
    const State& s = *state_;
    const double rate = s.info.sampleRate;
    const std::string after = "after " + Seconds(static_cast<double>(s.framesRead) / rate);
    if (!s.source->failure().empty())
        return "cannot read on " + after + ": " + s.source->failure();
    if (sf_error(s.file) != SF_ERR_NO_ERROR)
        return "damaged " + after + ": " + Reason(sf_strerror(s.file));
    if (s.framesPromised >= 0 && s.framesRead < s.framesPromised)
        return "cut short " + after + " of the " +
               Seconds(static_cast<double>(s.framesPromised) / rate) + " its header gives";
    if (s.headerPromisesMore)
        return "cut short " + after + ": its header gives a longer recording";
    return {};
}

} // namespace orbisk::audio
