// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and peak memory of Orbisk against a bare Qt window program.
//
//     bench_startup [--runs=N] NAME=PROGRAM NAME=PROGRAM [NAME=PROGRAM ...]
//
// The first program is compared with the second against the goals; any
// further ones are shown for reference. Every probe prints
// "first-frame <CLOCK_MONOTONIC ns> <VmHWM kB>" once its first window is
// painted and ends there (first_frame.cpp). The time is taken from just before
// the process is forked to that moment. After one untimed warm-up run each,
// the programs run in turn, N rounds, each round starting with the next
// program, and the medians are compared. They run on the platform
// QT_QPA_PLATFORM names, offscreen when it is unset.
//
// Beside the time, the CPU time the probe used (user and system, from its
// exit status) is shown: on a machine busy with other work it moves far less
// from run to run than the time does. The goal is on the time.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr double kTimeGoal = 1.10;    // Orbisk at most this many times the bare window
constexpr double kMemoryGoalMb = 3.0; // Orbisk at most this much above the bare window
constexpr int kDefaultRuns = 15;

struct Sample {
    double milliseconds = 0;
    double cpuMilliseconds = 0;
    long peakKb = 0;
};

double Milliseconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Starts `program`, waits for its first-frame line and for its end.
std::optional<Sample> RunOnce(const std::string& path) {
    const char* program = path.c_str();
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
    rusage usage{};
    wait4(pid, &status, 0, &usage);

    long long shown = 0;
    long peakKb = 0;
    const std::size_t at = text.find("first-frame ");
    if (at == std::string::npos ||
        std::sscanf(text.c_str() + at, "first-frame %lld %ld", &shown, &peakKb) != 2) {
        std::fprintf(stderr, "%s showed no window (exit status %d)\n", program, status);
        return std::nullopt;
    }
    return Sample{static_cast<double>(shown - start) / 1e6,
                  Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime), peakKb};
}

template <typename T> T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Series {
    std::string name;
    std::string program;
    std::vector<double> milliseconds;
    std::vector<double> cpuMilliseconds;
    std::vector<long> peakKb;
};

int Measure(int runs, const char* platform, std::vector<Series> series) {
    for (const Series& s : series) {
        if (!RunOnce(s.program)) // warm-up: caches, fonts
            return 1;
    }
    for (int run = 0; run < runs; ++run) {
        for (std::size_t k = 0; k < series.size(); ++k) {
            Series& s = series[(static_cast<std::size_t>(run) + k) % series.size()];
            const std::optional<Sample> sample = RunOnce(s.program);
            if (!sample)
                return 1;
            s.milliseconds.push_back(sample->milliseconds);
            s.cpuMilliseconds.push_back(sample->cpuMilliseconds);
            s.peakKb.push_back(sample->peakKb);
        }
    }

    std::printf("\nStart-up to the first painted window and peak memory (VmHWM) at that "
                "moment,\nmedian of %d runs each, interleaved, platform %s\n",
                runs, platform);
    std::printf("%-22s %10s %8s %8s %8s %10s\n", "program", "median ms", "min ms", "max ms",
                "CPU ms", "VmHWM kB");
    for (const Series& s : series) {
        std::printf("%-22s %10.1f %8.1f %8.1f %8.1f %10ld\n", s.name.c_str(),
                    Median(s.milliseconds),
                    *std::min_element(s.milliseconds.begin(), s.milliseconds.end()),
                    *std::max_element(s.milliseconds.begin(), s.milliseconds.end()),
                    Median(s.cpuMilliseconds), Median(s.peakKb));
    }
    const Series& ours = series[0];
    const Series& yardstick = series[1];
    const double ratio = Median(ours.milliseconds) / Median(yardstick.milliseconds);
    const double cpuRatio = Median(ours.cpuMilliseconds) / Median(yardstick.cpuMilliseconds);
    const double extraMb =
        static_cast<double>(Median(ours.peakKb) - Median(yardstick.peakKb)) / 1024.0;
    std::printf("start-up ratio %s / %s: %.2f, goal <= %.2f: %s (CPU time: %.2f)\n",
                ours.name.c_str(), yardstick.name.c_str(), ratio, kTimeGoal,
                ratio <= kTimeGoal ? "met" : "MISSED", cpuRatio);
    std::printf("peak memory %s - %s: %+.1f MiB, goal <= %.1f MiB: %s\n", ours.name.c_str(),
                yardstick.name.c_str(), extraMb, kMemoryGoalMb,
                extraMb <= kMemoryGoalMb ? "met" : "MISSED");
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    int runs = kDefaultRuns;
    std::vector<Series> series;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t equals = arg.find('=');
        if (arg.rfind("--runs=", 0) == 0)
            runs = std::max(1, std::atoi(arg.c_str() + 7));
        else if (equals != std::string::npos && equals > 0)
            series.push_back({arg.substr(0, equals), arg.substr(equals + 1), {}, {}, {}});
        else {
            series.clear();
            break;
        }
    }
    if (series.size() < 2) {
        std::fprintf(stderr, "usage: %s [--runs=N] NAME=PROGRAM NAME=PROGRAM [NAME=PROGRAM ...]\n",
                     argv[0]);
        return 2;
    }
    // Qt warns on every start without a runtime folder; give the probes one.
    std::string runtimeDir;
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir == nullptr || *dir == '\0') {
        char pattern[] = "/tmp/orbisk-bench-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            runtimeDir = pattern;
            setenv("XDG_RUNTIME_DIR", pattern, 1);
        }
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || *platform == '\0') {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform = "offscreen";
    }

    const int status = Measure(runs, platform, std::move(series));
    if (!runtimeDir.empty())
        rmdir(runtimeDir.c_str());
    return status;
}
