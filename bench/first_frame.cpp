// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into a start-up probe beside an unchanged main(): when the program's
// first window has been exposed and painted, prints one line
//     first-frame <CLOCK_MONOTONIC nanoseconds> <VmHWM kB>
// on standard output and ends the process at once. With ORBISK_BENCH_SMAPS
// set to a file name, it first copies /proc/self/smaps there, to see where the
// peak memory lies.

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

long PeakResidentKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kb = std::strtol(line + 6, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kb;
}

void CopySmaps() {
    const char* target = std::getenv("ORBISK_BENCH_SMAPS");
    if (target == nullptr || *target == '\0')
        return;
    std::FILE* in = std::fopen("/proc/self/smaps", "r");
    std::FILE* out = std::fopen(target, "w");
    char buffer[4096];
    std::size_t n = 0;
    while (in != nullptr && out != nullptr && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        std::fwrite(buffer, 1, n, out);
    if (in != nullptr)
        std::fclose(in);
    if (out != nullptr)
        std::fclose(out);
}

class FirstFrame final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Expose && watched->isWindowType() &&
            static_cast<QWindow*>(watched)->isExposed()) {
            seen_ = true;
            // The window paints while it handles this event; report after it.
            QMetaObject::invokeMethod(this, &FirstFrame::report, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void report() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
        CopySmaps();
        std::printf("first-frame %lld %ld\n", ns, PeakResidentKb());
        std::fflush(stdout);
        _exit(0);
    }

    bool seen_ = false;
};

void WatchForFirstFrame() {
    QCoreApplication* app = QCoreApplication::instance();
    auto* watcher = new FirstFrame;
    watcher->setParent(app);
    app->installEventFilter(watcher);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchForFirstFrame)
