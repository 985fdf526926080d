// SPDX-License-Identifier: GPL-3.0-or-later
// Time to plot a season of 100,000 beacons to PNG with orbisk-decode's
// chart (1200x900, every readout), with and without thinning the points to
// the lowest and highest per pixel column. Prints the seconds.
//   plot_time [BEACONS [UNKNOWN_ONE_IN [FOLDER]]]
// FOLDER: keep the pictures there, to compare them.

#include "batch/beacon_line.h"
#include "batch/formats.h"
#include "plot/chart.h"
#include "plot/plot_data.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace orbisk;

namespace {

int beacons = 100'000;
int unknownOneIn = 64; // digits

// Beacons every 20 s over about 23 days from a fixed pseudo-random
// sequence: values drifting slowly, or random digits (the most a line can
// zigzag); one digit in `unknownOneIn` unknown.
PlotCollector Collect(bool noisy) {
    PlotCollector collector;
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr int kLengths[] = {6, 8, 6, 6, 10};
    std::uint64_t state = 0x2026121307360200ULL;
    BeaconLine line;
    for (int n = 0; n < beacons; ++n) {
        const std::int64_t seconds = 1797145200 + std::int64_t{n} * 20; // from 2026-12-13T07:00Z
        std::string beacon = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())
                                 .toString(Qt::ISODate)
                                 .toStdString();
        for (const int groupLength : kLengths) {
            beacon += ' ';
            for (int i = 0; i < groupLength; ++i) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                const auto r =
                    static_cast<int>((state >> 33) % static_cast<unsigned>(unknownOneIn));
                const int drift = static_cast<int>(8 + 4 * std::sin(n / 300.0 + i));
                beacon += r == 0 ? '.' : kHex[noisy ? (state >> 40) & 15 : (drift + (r & 3)) & 15];
            }
        }
        ParseBeaconLine(beacon, line);
        if (line.kind == BeaconLine::Kind::Beacon)
            collector.take(line, ReadBeacon(line));
    }
    return collector;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        beacons = std::atoi(argv[1]);
    if (argc > 2)
        unknownOneIn = std::max(1, std::atoi(argv[2]));

    for (const bool noisy : {false, true}) {
        auto start = std::chrono::steady_clock::now();
        const PlotCollector collected = Collect(noisy);
        const double decode = Seconds(start);
        start = std::chrono::steady_clock::now();
        const PlotData data = BuildPlotData(collected);
        const double build = Seconds(start);
        std::printf("plot of %zu beacons (%zu points), %s, 1200x900 PNG:\n", data.plotted,
                    PointCount(data), noisy ? "random digits" : "values drifting");
        std::printf("  decode and collect          %7.2f s\n", decode);
        std::printf("  build the plot data         %7.2f s\n", build);
        for (const bool thin : {true, false}) {
            PlotLook look;
            look.thin = thin;
            QBuffer png;
            png.open(QIODevice::WriteOnly);
            start = std::chrono::steady_clock::now();
            QString error;
            if (!WritePlot(png, PlotFileType::Png, data, look, &error)) {
                std::fprintf(stderr, "plot_time: %s\n", qPrintable(error));
                return 1;
            }
            if (argc > 3) { // a folder to keep the pictures in, to compare them
                QFile keep(
                    QStringLiteral("%1/plot-%2.png")
                        .arg(QString::fromLocal8Bit(argv[3]),
                             QStringLiteral("%1-%2").arg(noisy ? QStringLiteral("random")
                                                               : QStringLiteral("drifting"),
                                                         thin ? QStringLiteral("thinned")
                                                              : QStringLiteral("every-point"))));
                if (keep.open(QIODevice::WriteOnly))
                    keep.write(png.data());
            }
            std::printf("  draw and write the PNG, %-8s %7.2f s (%lld bytes)\n",
                        thin ? "thinned" : "every point", Seconds(start),
                        static_cast<long long>(png.size()));
        }
    }
    return 0;
}
