// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode_run.h"

#include "audio/audio_reader.h"
#include "audio/listener.h"
#include "audio/read_ahead.h"
#include "recording.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orbisk {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;
constexpr std::size_t kFlushAt = 1 << 20;
// The first bytes of an input, which tell a recording from a log.
constexpr std::size_t kSniffBytes = 4096;
// Samples handed to the listener at a time.
constexpr std::size_t kAudioBlock = 4096;
// Output an input may have waiting for its turn before its decoding waits.
constexpr std::size_t kMaxWaiting = 4 << 20;
constexpr auto kProgressAfter = std::chrono::seconds(1);
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

// Whether the progress line stands on the terminal, to be cleared before
// anything else is written there (standard error is written by one thread).
bool gProgressShown = false;

void WriteError(std::string_view text) {
    if (gProgressShown) {
        std::fputs("\r\033[K", stderr);
        gProgressShown = false;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void Complain(const std::string& message) {
    WriteError("orbisk-decode: " + message + "\n");
}

std::string Local(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

// Where the output goes: standard output as it comes, or a file written
// beside its final name and renamed into place at the end. A named device
// or pipe (/dev/null, a FIFO) is written as it comes, never replaced.
class Output {
public:
    explicit Output(const QString& path) : path_(path) {}

    bool open() {
        if (toStdout())
            return true;
        const QFileInfo info(path_);
        if (info.exists() && !info.isFile() && !info.isDir()) {
            file_ = std::make_unique<QFile>(path_);
        } else {
            file_ = std::make_unique<QSaveFile>(path_);
            atomic_ = true;
        }
        if (!file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            Complain("cannot write " + Local(path_) + ": " + file_->errorString().toStdString());
            return false;
        }
        return true;
    }

    // Writes what `buffer` holds and empties it.
    bool write(std::string& buffer) {
        const char* data = buffer.data();
        std::size_t left = buffer.size();
        while (left > 0) {
            qint64 n = 0;
            if (toStdout()) {
                n = ::write(STDOUT_FILENO, data, left);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    Complain(std::string("cannot write to standard output: ") +
                             std::strerror(n < 0 ? errno : EIO));
                    return false;
                }
            } else {
                // Unbuffered: a write cut short (disk full, a size limit)
                // shows here, and writing the rest again gives the reason.
                n = file_->write(data, static_cast<qint64>(left));
                if (n <= 0) {
                    Complain("cannot write " + Local(path_) + ": " +
                             file_->errorString().toStdString());
                    return false;
                }
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        buffer.clear();
        return true;
    }

    bool commit() {
        if (toStdout() || !atomic_ || static_cast<QSaveFile&>(*file_).commit())
            return true;
        Complain("cannot write " + Local(path_) + ": " + file_->errorString().toStdString());
        return false;
    }

    // Leaves a named output file as it was.
    void discard() {
        if (atomic_)
            static_cast<QSaveFile&>(*file_).cancelWriting();
    }

private:
    bool toStdout() const { return path_.isEmpty() || path_ == QLatin1String("-"); }

    QString path_;
    std::unique_ptr<QFileDevice> file_;
    bool atomic_ = false;
};

// What the decoding of one input hands to the thread that writes, in order.
struct Event {
    enum class Kind { Output, Message, Beacon, Failure };
    Kind kind;
    std::string text; // output bytes, a message line, a beacon's log line
};

// The inputs of a run and what their decoding has handed over so far.
struct Work {
    struct Job {
        std::deque<Event> events;
        std::size_t waiting = 0; // bytes in `events`
        bool done = false;
    };

    explicit Work(std::size_t inputs) : jobs(inputs) {}

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Job> jobs;
    std::size_t next = 0;    // the next input to decode
    std::size_t writing = 0; // the input whose output is written now
    std::size_t ahead = 1;   // how far decoding may run ahead of writing
    bool cancelled = false;
    std::atomic<bool> stop{false}; // `cancelled`, read without the lock
    std::atomic<double> audioSeconds{0};
    std::atomic<int> inputsDone{0};
    std::atomic<bool> skipped{false};
};

bool IsStandardInput(const QString& path) {
    return path.isEmpty() || path == QLatin1String("-");
}

// Decodes one input on a thread of its own and hands what comes out to the
// writing thread.
class InputDecoder {
public:
    InputDecoder(const DecodeRun& run, Work& work, std::size_t index)
        : run_(run), work_(work), index_(index) {
        buffer_.reserve(kFlushAt + 64 * 1024);
    }

    void decode(const QString& path) {
        const bool standardInput = IsStandardInput(path);
        name_ = standardInput ? std::string("<stdin>") : Local(path);
        // A pipe, a terminal or a device is opened and read only in its
        // turn: nothing is taken from it when an input before it fails, and
        // standard input named twice is read by the first.
        struct stat st {};
        const std::string local = Local(path);
        if ((standardInput || ::stat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) &&
            !waitForTurn())
            return end();
        int fd = STDIN_FILENO;
        if (!standardInput) {
            fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                fail("cannot read " + name_ + ": " + std::strerror(errno));
                return end();
            }
        }
        std::string head;
        if (sniff(fd, head)) {
            if (audio::HasAudioSignature(head))
                decodeAudio(fd, head, standardInput ? std::string() : local);
            else if (head.find('\0') != std::string::npos)
                fail("cannot read " + name_ + ": neither audio nor text");
            else
                readLines(fd, head);
        }
        if (!standardInput)
            ::close(fd);
        end();
    }

private:
    // Reads the first kSniffBytes of the input, fewer when it is shorter.
    bool sniff(int fd, std::string& head) {
        head.resize(kSniffBytes);
        std::size_t got = 0;
        while (got < head.size()) {
            const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                fail("cannot read " + name_ + ": " + std::strerror(errno));
                return false;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        head.resize(got);
        return true;
    }

    void readLines(int fd, std::string_view head) {
        if (head.substr(0, 3) == "\xEF\xBB\xBF") // a byte-order mark
            head.remove_prefix(3);
        feed(head);
        std::unique_ptr<char[]> chunk(new char[kReadChunk]);
        while (!work_.stop) {
            const ssize_t got = ::read(fd, chunk.get(), kReadChunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return fail("cannot read " + name_ + ": " + std::strerror(errno));
            if (got == 0)
                break;
            feed(std::string_view(chunk.get(), static_cast<std::size_t>(got)));
        }
        if (!pending_.empty() || overlong_)
            endPending();
    }

    // Lines from the next bytes of the log.
    void feed(std::string_view data) {
        while (!data.empty()) {
            const std::size_t end = data.find('\n');
            const std::string_view piece = data.substr(0, end);
            if (end == std::string_view::npos) {
                keep(piece);
                break;
            }
            if (pending_.empty() && !overlong_) {
                line(piece);
            } else {
                keep(piece);
                endPending();
            }
            flushIfFull();
            data.remove_prefix(end + 1);
        }
    }

    // Part of a line that goes on in the next chunk.
    void keep(std::string_view piece) {
        if (overlong_)
            return;
        if (pending_.size() + piece.size() > kMaxLineBytes) {
            overlong_ = true;
            pending_.clear();
            return;
        }
        pending_ += piece;
    }

    void endPending() {
        if (overlong_) {
            ++lineNumber_;
            skip(std::string(":") + std::to_string(lineNumber_) + ": the line is longer than " +
                 std::to_string(kMaxLineBytes) + " bytes; no beacon is");
            overlong_ = false;
        } else {
            line(pending_);
        }
        pending_.clear();
    }

    void line(std::string_view text) {
        ++lineNumber_;
        if (text.size() > kMaxLineBytes) {
            skip(std::string(":") + std::to_string(lineNumber_) + ": the line is longer than " +
                 std::to_string(kMaxLineBytes) + " bytes; no beacon is");
            return;
        }
        ParseBeaconLine(text, parsed_);
        switch (parsed_.kind) {
        case BeaconLine::Kind::NoBeacon:
            return;
        case BeaconLine::Kind::Malformed:
            skip(std::string(":") + std::to_string(lineNumber_) + ": " + parsed_.reason);
            return;
        case BeaconLine::Kind::Beacon:
            break;
        }
        beacon(text, false, nullptr);
    }

    // A beacon read into parsed_ from the log line `text`; `heard` when it
    // came from a recording.
    void beacon(std::string_view text, bool withOffset, const audio::HeardBeacon* heard) {
        const BeaconReading reading = ReadBeacon(parsed_);
        if (run_.writeFormat) {
            if (heard != nullptr && run_.format == Format::Log)
                AppendHeardComment(buffer_, withOffset, *heard);
            if (heard == nullptr || run_.format != Format::Text)
                AppendBeacon(buffer_, run_.format, parsed_, reading, run_.separator);
        }
        if (run_.consumer != nullptr)
            handOver(Event::Kind::Beacon, std::string(text));
    }

    void decodeAudio(int fd, std::string_view head, const std::string& path) {
        std::string error;
        const auto reader = audio::AudioReader::OpenDescriptor(fd, head, error);
        if (reader == nullptr)
            return fail("cannot read " + name_ + " as audio: " + error);
        if (run_.channel != 0 && !reader->pickChannel(run_.channel, error))
            return fail("cannot read " + name_ + ": " + error);
        const std::optional<ReceptionTime> start = RecordingStart(run_.start, path, reader->info());
        const double rate = reader->info().sampleRate;
        // The decoding of each transmission runs beside the tone's following.
        audio::Listener listener(audio::ListenerOptions{.sampleRate = rate, .threads = 2});
        if (run_.writeFormat && run_.format == Format::Log) {
            buffer_ += "# ";
            for (const char c : name_) // one line, whatever the name
                buffer_ += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
            buffer_ += '\n';
        }
        {
            // Compressed formats are decoded on a thread of their own,
            // beside the listener's work.
            audio::ReadAhead ahead(*reader, kAudioBlock);
            while (!work_.stop) {
                const std::span<const float> block = ahead.next();
                if (block.empty())
                    break;
                listener.push(block);
                heard(listener.take(), start);
                work_.audioSeconds.fetch_add(static_cast<double>(block.size()) / rate,
                                             std::memory_order_relaxed);
            }
        }
        if (work_.stop)
            return;
        listener.finish();
        heard(listener.take(), start);
        const std::string problem = reader->problem();
        if (!problem.empty())
            skip(": " + problem);
    }

    void heard(const std::vector<audio::HeardTransmission>& transmissions,
               const std::optional<ReceptionTime>& start) {
        for (const audio::HeardTransmission& t : transmissions) {
            if (run_.writeFormat && run_.format == Format::Text)
                AppendHeardText(buffer_, start, t);
            for (const audio::HeardBeacon& b : t.beacons) {
                const std::string text = HeardBeaconLine(start, b);
                ParseBeaconLine(text, parsed_);
                if (parsed_.kind == BeaconLine::Kind::Beacon)
                    beacon(text, !start, &b);
            }
            flushIfFull();
        }
    }

    // A message about this input: its name, then `what`.
    void skip(const std::string& what) {
        work_.skipped = true;
        handOver(Event::Kind::Message, name_ + what + "\n");
    }

    void fail(const std::string& message) {
        handOver(Event::Kind::Failure, "orbisk-decode: " + message + "\n");
    }

    void flushIfFull() {
        if (buffer_.size() >= kFlushAt)
            flush();
    }

    void flush() {
        if (buffer_.empty())
            return;
        std::string full = std::move(buffer_);
        buffer_ = std::string();
        buffer_.reserve(kFlushAt + 64 * 1024);
        handOver(Event::Kind::Output, std::move(full));
    }

    void handOver(Event::Kind kind, std::string text) {
        std::unique_lock lock(work_.mutex);
        Work::Job& job = work_.jobs[index_];
        job.waiting += text.size();
        job.events.push_back(Event{kind, std::move(text)});
        work_.changed.notify_all();
        // Not this input's turn yet: hold back until it is or what waits
        // has been written.
        work_.changed.wait(lock, [&] {
            return work_.cancelled || work_.writing == index_ || job.waiting < kMaxWaiting;
        });
    }

    bool waitForTurn() {
        std::unique_lock lock(work_.mutex);
        work_.changed.wait(lock, [&] { return work_.cancelled || work_.writing == index_; });
        return !work_.cancelled;
    }

    void end() {
        flush();
        const std::lock_guard lock(work_.mutex);
        work_.jobs[index_].done = true;
        ++work_.inputsDone;
        work_.changed.notify_all();
    }

    const DecodeRun& run_;
    Work& work_;
    std::size_t index_;
    std::string buffer_;
    std::string name_;
    std::size_t lineNumber_ = 0;
    std::string pending_;
    bool overlong_ = false;
    BeaconLine parsed_;
};

// Takes inputs in order until none is left or the run is cancelled.
void DecodeInputs(const DecodeRun& run, const QStringList& inputs, Work& work) {
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock lock(work.mutex);
            work.changed.wait(lock, [&] {
                return work.cancelled || work.next >= work.jobs.size() ||
                       work.next < work.writing + work.ahead;
            });
            if (work.cancelled || work.next >= work.jobs.size())
                return;
            index = work.next++;
        }
        InputDecoder(run, work, index).decode(inputs[static_cast<qsizetype>(index)]);
    }
}

// The progress line on standard error, when it is a terminal.
class Progress {
public:
    Progress(bool wanted, std::size_t inputs)
        : shown_(wanted && ::isatty(STDERR_FILENO) == 1), inputs_(inputs),
          start_(std::chrono::steady_clock::now()), last_(start_) {}

    void update(const Work& work) {
        const auto now = std::chrono::steady_clock::now();
        if (!shown_ || now - start_ < kProgressAfter ||
            (gProgressShown && now - last_ < kProgressEvery))
            return;
        last_ = now;
        const double audio = work.audioSeconds.load(std::memory_order_relaxed);
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        std::string line = "\r\033[Korbisk-decode: " + std::to_string(work.inputsDone.load()) +
                           " of " + std::to_string(inputs_) + " inputs done";
        if (audio > 0) {
            char text[96];
            std::snprintf(text, sizeof text, ", %.2f h of audio, %.0fx real time", audio / 3600,
                          audio / elapsed);
            line += text;
        }
        std::fwrite(line.data(), 1, line.size(), stderr);
        gProgressShown = true;
    }

    void clear() { WriteError({}); }

private:
    bool shown_;
    std::size_t inputs_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

} // namespace

int RunDecode(const DecodeRun& run) {
    Output output(run.writeFormat ? run.output : QString());
    if (run.writeFormat && !output.open())
        return kExitFailure;
    const QStringList inputs = run.inputs.isEmpty() ? QStringList{QString()} : run.inputs;
    Work work(static_cast<std::size_t>(inputs.size()));
    const auto threads =
        static_cast<std::size_t>(std::clamp<qsizetype>(run.jobs, 1, inputs.size()));
    work.ahead = 2 * threads;
    std::vector<std::thread> decoders;
    for (std::size_t i = 0; i < threads; ++i)
        decoders.emplace_back(DecodeInputs, std::cref(run), std::cref(inputs), std::ref(work));

    Progress progress(run.progress, work.jobs.size());
    // Output is written a megabyte at a time, as it was when one thread
    // did everything: a run that fails early has written nothing.
    std::string pending;
    if (run.writeFormat)
        AppendHeader(pending, run.format);
    BeaconLine parsed;
    bool failed = false;
    for (std::size_t i = 0; i < work.jobs.size() && !failed; ++i) {
        std::unique_lock lock(work.mutex);
        work.writing = i;
        work.changed.notify_all();
        Work::Job& job = work.jobs[i];
        for (bool done = false; !done && !failed;) {
            work.changed.wait_for(lock, kProgressEvery,
                                  [&] { return !job.events.empty() || job.done; });
            std::deque<Event> events;
            events.swap(job.events);
            job.waiting = 0;
            done = job.done;
            work.changed.notify_all();
            lock.unlock();
            for (Event& event : events) {
                switch (event.kind) {
                case Event::Kind::Output:
                    if (pending.empty())
                        pending.swap(event.text);
                    else
                        pending += event.text;
                    failed = pending.size() >= kFlushAt && !output.write(pending);
                    break;
                case Event::Kind::Message:
                    WriteError(event.text);
                    break;
                case Event::Kind::Beacon:
                    ParseBeaconLine(event.text, parsed);
                    run.consumer->take(parsed, ReadBeacon(parsed));
                    break;
                case Event::Kind::Failure:
                    WriteError(event.text);
                    failed = true;
                    break;
                }
                if (failed)
                    break;
            }
            progress.update(work);
            lock.lock();
        }
    }
    {
        const std::lock_guard lock(work.mutex);
        work.cancelled = true; // whatever is still decoding stops
        work.stop = true;
        work.changed.notify_all();
    }
    for (std::thread& t : decoders)
        t.join();
    progress.clear();
    if (failed || !output.write(pending) || (run.consumer != nullptr && !run.consumer->finish()) ||
        !output.commit()) {
        output.discard();
        return kExitFailure;
    }
    return work.skipped ? kExitSkippedLines : kExitOk;
}

} // namespace orbisk
