// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of orbisk-decode: decodes a log of full beacons from a file on
// one core, to CSV and to the report format, and prints beacons per second.

#include "batch/decode_run.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

using namespace orbisk;

namespace {

constexpr int kBeacons = 1'000'000;
constexpr int kRuns = 5;

// A log of full beacons with times, made from a fixed pseudo-random sequence.
bool WriteLog(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Digits in each group, 36 in all. With the 20-character time, five spaces and the newline, a
    // line is 62 characters, well inside the buffer.
    static constexpr int kLengths[] = {6, 8, 6, 6, 10};
    std::uint64_t state = 0x2026121307360200ULL;
    std::string text;
    char line[128];
    for (int n = 0; n < kBeacons; ++n) {
        // Beacons are 7 s apart; the last falls at 6,999,993 s, so int is wide enough.
        const int seconds = n * 7;
        // The day runs from 13 to 27 and then wraps: n = 12343 is 86401 s, giving
        // 2026-12-14T00:00:01Z, while n = 185143 is back on the 13th. Times therefore don't rise
        // through the whole log.
        int length = std::snprintf(line, sizeof line, "2026-12-%02dT%02d:%02d:%02dZ",
                                   13 + seconds / 86400 % 15, seconds / 3600 % 24,
                                   seconds / 60 % 60, seconds % 60);
        for (const int groupLength : kLengths) {
            line[length++] = ' ';
            for (int i = 0; i < groupLength; ++i) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                // The top four bits give 0 to 15. The low bits of such a generator repeat after
                // short periods.
                line[length++] = kHex[state >> 60];
            }
        }
        line[length++] = '\n';
        text.append(line, static_cast<std::size_t>(length));
    }
    return file.write(text.data(), static_cast<qint64>(text.size())) ==
           static_cast<qint64>(text.size());
}

// The best of a few runs, in beacons per second.
double Measure(const QString& log, Format format) {
    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
        DecodeRun decode;
        decode.inputs = {log};
        decode.format = format;
        // Discards the output, so that no disk writes are timed; reading the log still is.
        decode.output = QStringLiteral("/dev/null");
        const auto start = std::chrono::steady_clock::now();
        // One failed run discards the earlier ones, and the 0 prints as MISSED where there is a
        // goal.
        if (RunDecode(decode) != kExitOk)
            return 0;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // The fastest run is the one least disturbed by other work: 0.4 s gives 2,500,000.
        best = std::max(best, kBeacons / took.count());
    }
    return best;
}

// A `goal` of 0 leaves out the verdict.
void Print(const char* what, double perSecond, double goal = 0) {
    std::printf("%-34s %12.0f beacons/s", what, perSecond);
    if (goal > 0)
        std::printf("   goal >= %.0f   %s", goal, perSecond >= goal ? "met" : "MISSED");
    std::printf("\n");
}

} // namespace

int main() {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("beacons.log"));
    if (!dir.isValid() || !WriteLog(log)) {
        std::fprintf(stderr, "decode_throughput: cannot write the test log\n");
        return 1;
    }
    std::printf("orbisk-decode, %d full beacons with times from a file, one core, best of %d:\n",
                kBeacons, kRuns);
    // A missed goal is only printed; the exit status stays 0.
    Print("  to CSV", Measure(log, Format::Csv), 2'000'000);
    Print("  to the report format", Measure(log, Format::Report), 500'000);
    Print("  to JSON Lines", Measure(log, Format::Jsonl));
    return 0;
}
