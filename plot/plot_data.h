// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What `orbisk-decode --plot` draws, without the drawing: the engineering
// readouts of every beacon over time (or over the beacon number when the
// log has no reception times), grouped into panels by unit. Qt Core only.

#include "batch/decode_run.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace orbisk {

// The slots that can be plotted, in slot order: every Measure slot with a
// machine name (the counts and words are not plotted).
std::vector<int> PlottableSlots();

// Their machine names, in slot order: the names `--plot-values` takes.
QStringList PlotValueNames();

// The slots named by `names` (machine names), in slot order, each once;
// nothing when a name is not one of PlotValueNames(), and `unknown` then
// holds it.
std::optional<std::vector<int>> PlotSlotsNamed(const QStringList& names, QString* unknown);

// Takes every decoded beacon and keeps only what the plot needs: its
// reception time (or none), and for each plotted slot its value in tenths
// or that it is unknown.
class PlotCollector : public BeaconConsumer {
public:
    explicit PlotCollector(std::vector<int> chosen = PlottableSlots());

    void take(const BeaconLine& line, const BeaconReading& reading) override;

    const std::vector<int>& slotIndexes() const { return slots_; }
    std::size_t beaconCount() const { return times_.size(); }
    // Seconds since the epoch with the fraction; nothing without a time.
    std::optional<double> time(std::size_t beacon) const;
    // The value of the `column`th plotted slot in tenths; nothing when it is
    // unknown (an unknown digit, a field cut short, a group not copied).
    std::optional<std::int32_t> tenths(std::size_t beacon, std::size_t column) const;

private:
    std::vector<int> slots_;
    std::vector<double> times_;        // NaN: no reception time
    std::vector<std::int32_t> tenths_; // beacons x chosen, kUnknownTenths: unknown
};

// Where the beacons sit along the x axis.
enum class PlotAxis {
    Time,         // x: seconds since 1970-01-01T00:00:00Z, with the fraction
    BeaconNumber, // x: the beacon's number in the log, from 1 (no beacon had a time)
};

// One readout: its line is cut into runs at every unknown value, so a gap
// stays a gap, and between passes (beacons more than half an hour apart).
struct PlotLine {
    int slot = 0;
    QString caption;
    std::vector<QList<QPointF>> runs; // y in the slot's unit
};

// The readouts of one unit.
struct PlotPanel {
    QString unit;
    std::vector<PlotLine> lines;
};

struct PlotData {
    PlotAxis axis = PlotAxis::BeaconNumber;
    std::vector<PlotPanel> panels; // V, mA, C, dBu; a unit without readouts is left out
    std::size_t plotted = 0;       // beacons placed on the x axis
    std::size_t withoutTime = 0;   // beacons left out: the others had a time, they had none
    double first = 0;              // x of the first and the last beacon plotted
    double last = 0;
};

// The lines of the collected beacons. On the time axis the beacons are put
// in time order (a log joined from several files need not be); beacons
// without a time are left out and counted.
PlotData BuildPlotData(const PlotCollector& collected);

// For logs with more points than the plot has pixel columns: keeps, of the
// points of a run that fall into one of `columns` equal columns of [first,
// last], only the lowest and the highest (in their order). A run with at
// most two points in every column stays as it is. Runs stay apart; a gap is
// never bridged.
void ThinPlotData(PlotData& data, int columns);

// The number of points of all runs of all lines.
std::size_t PointCount(const PlotData& data);

} // namespace orbisk
