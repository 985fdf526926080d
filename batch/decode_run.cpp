// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode_run.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace orbisk {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;
constexpr std::size_t kFlushAt = 1 << 20;

void Complain(const std::string& message) {
    std::string line = "orbisk-decode: " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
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

class Decoder {
public:
    Decoder(const DecodeRun& run, Output& output) : run_(run), output_(output) {
        buffer_.reserve(kFlushAt + 64 * 1024);
        if (run_.writeFormat)
            AppendHeader(buffer_, run_.format);
    }

    // Decodes one input; false when it could not be read or the output not
    // be written.
    bool decode(const QString& path) {
        const bool standardInput = path.isEmpty() || path == QLatin1String("-");
        name_ = standardInput ? std::string("<stdin>") : Local(path);
        int fd = STDIN_FILENO;
        if (!standardInput) {
            fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                Complain("cannot read " + name_ + ": " + std::strerror(errno));
                return false;
            }
        }
        const bool ok = readLines(fd);
        if (!standardInput)
            ::close(fd);
        return ok;
    }

    bool finish() { return output_.write(buffer_); }
    bool skippedLines() const { return skipped_; }

private:
    bool readLines(int fd) {
        std::unique_ptr<char[]> chunk(new char[kReadChunk]);
        lineNumber_ = 0;
        pending_.clear();
        overlong_ = false;
        bool first = true;
        for (;;) {
            const ssize_t got = ::read(fd, chunk.get(), kReadChunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                Complain("cannot read " + name_ + ": " + std::strerror(errno));
                return false;
            }
            if (got == 0)
                break;
            std::string_view data(chunk.get(), static_cast<std::size_t>(got));
            if (first) {
                first = false;
                if (data.substr(0, 3) == "\xEF\xBB\xBF") // a byte-order mark
                    data.remove_prefix(3);
            }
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
                if (!flushIfFull())
                    return false;
                data.remove_prefix(end + 1);
            }
        }
        if (!pending_.empty() || overlong_)
            endPending();
        return flushIfFull();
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
            skip("the line is longer than " + std::to_string(kMaxLineBytes) +
                 " bytes; no beacon is");
            overlong_ = false;
        } else {
            line(pending_);
        }
        pending_.clear();
    }

    void line(std::string_view text) {
        ++lineNumber_;
        if (text.size() > kMaxLineBytes) {
            skip("the line is longer than " + std::to_string(kMaxLineBytes) +
                 " bytes; no beacon is");
            return;
        }
        ParseBeaconLine(text, parsed_);
        switch (parsed_.kind) {
        case BeaconLine::Kind::NoBeacon:
            return;
        case BeaconLine::Kind::Malformed:
            skip(parsed_.reason);
            return;
        case BeaconLine::Kind::Beacon:
            break;
        }
        const BeaconReading reading = ReadBeacon(parsed_);
        if (run_.writeFormat)
            AppendBeacon(buffer_, run_.format, parsed_, reading, run_.separator);
        if (run_.consumer != nullptr)
            run_.consumer->take(parsed_, reading);
    }

    void skip(const std::string& reason) {
        skipped_ = true;
        const std::string message =
            name_ + ":" + std::to_string(lineNumber_) + ": " + reason + "\n";
        std::fwrite(message.data(), 1, message.size(), stderr);
    }

    bool flushIfFull() { return buffer_.size() < kFlushAt || output_.write(buffer_); }

    const DecodeRun& run_;
    Output& output_;
    std::string buffer_;
    std::string name_;
    std::size_t lineNumber_ = 0;
    std::string pending_;
    bool overlong_ = false;
    bool skipped_ = false;
    BeaconLine parsed_;
};

} // namespace

int RunDecode(const DecodeRun& run) {
    Output output(run.writeFormat ? run.output : QString());
    if (run.writeFormat && !output.open())
        return kExitFailure;
    Decoder decoder(run, output);
    const QStringList inputs = run.inputs.isEmpty() ? QStringList{QString()} : run.inputs;
    for (const QString& input : inputs) {
        if (!decoder.decode(input)) {
            output.discard();
            return kExitFailure;
        }
    }
    if (!decoder.finish() || (run.consumer != nullptr && !run.consumer->finish()) ||
        !output.commit()) {
        output.discard();
        return kExitFailure;
    }
    return decoder.skippedLines() ? kExitSkippedLines : kExitOk;
}

} // namespace orbisk
