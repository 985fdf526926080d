// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and peak memory of Orbisk against a bare Qt window program.
//
//     bench_startup <orbisk probe> <bare window probe> [runs]
//
// Both probes print "first-frame <CLOCK_MONOTONIC ns> <VmHWM kB>" once their
// first window is painted and end there (first_frame.cpp). The time is taken
// from just before the process is forked to that moment. The two programs run
// in turn, each first in every other pair, after one untimed warm-up run each;
// the medians are compared. They run on the platform QT_QPA_PLATFORM names,
// offscreen when it is unset.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kTimeGoal = 1.10;    // Orbisk at most this many times the bare window
constexpr double kMemoryGoalMb = 3.0; // Orbisk at most this much above the bare window
constexpr int kDefaultRuns = 15;

struct Sample {
    double milliseconds = 0;
    long peakKb = 0;
};

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Starts `program`, waits for its first-frame line and for its end.
std::optional<Sample> RunOnce(const char* program) {
    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
    const long long start = MonotonicNs();
    const pid_t pid = fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    long long shown = 0;
    long peakKb = 0;
    const std::size_t at = text.find("first-frame ");
    if (at == std::string::npos ||
        std::sscanf(text.c_str() + at, "first-frame %lld %ld", &shown, &peakKb) != 2) {
        std::fprintf(stderr, "%s showed no window (exit status %d)\n", program, status);
        return std::nullopt;
    }
    return Sample{static_cast<double>(shown - start) / 1e6, peakKb};
}

template <typename T> T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Series {
    const char* name;
    const char* program;
    std::vector<double> milliseconds;
    std::vector<long> peakKb;
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <orbisk probe> <bare window probe> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : kDefaultRuns;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || *platform == '\0') {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform = "offscreen";
    }

    std::array<Series, 2> series{{{"Orbisk", argv[1], {}, {}}, {"bare window", argv[2], {}, {}}}};
    for (const Series& s : series) {
        if (!RunOnce(s.program)) // warm-up: caches, fonts
            return 1;
    }
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            Series& s = series[static_cast<std::size_t>((run + k) % 2)];
            const std::optional<Sample> sample = RunOnce(s.program);
            if (!sample)
                return 1;
            s.milliseconds.push_back(sample->milliseconds);
            s.peakKb.push_back(sample->peakKb);
        }
    }

    std::printf("\nStart-up to the first painted window and peak memory (VmHWM) at that "
                "moment,\nmedian of %d runs each, interleaved, platform %s\n",
                runs, platform);
    std::printf("%-12s %10s %10s %10s %12s\n", "program", "median ms", "min ms", "max ms",
                "VmHWM kB");
    for (const Series& s : series) {
        std::printf("%-12s %10.1f %10.1f %10.1f %12ld\n", s.name, Median(s.milliseconds),
                    *std::min_element(s.milliseconds.begin(), s.milliseconds.end()),
                    *std::max_element(s.milliseconds.begin(), s.milliseconds.end()),
                    Median(s.peakKb));
    }
    const double ratio = Median(series[0].milliseconds) / Median(series[1].milliseconds);
    const double extraMb =
        static_cast<double>(Median(series[0].peakKb) - Median(series[1].peakKb)) / 1024.0;
    std::printf("start-up ratio: %.2f, goal <= %.2f: %s\n", ratio, kTimeGoal,
                ratio <= kTimeGoal ? "met" : "MISSED");
    std::printf("peak memory: %+.1f MiB over the bare window, goal <= %.1f MiB: %s\n", extraMb,
                kMemoryGoalMb, extraMb <= kMemoryGoalMb ? "met" : "MISSED");
    return 0;
}
