// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot_data.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace orbisk {

namespace {

// Collects beacon readings into flat arrays and turns them into panels of lines cut into runs,
// ready for drawing. PlotCollector stores one time and one row of tenths per beacon; BuildPlotData
// reads those back by beacon and column, picks the axis, orders the beacons and groups the slots
// by unit. ThinPlotData may then shrink the runs in place, and relies on the ascending x and the
// first and last values that BuildPlotData leaves. Unknown values travel as sentinels inside the
// collector and come out of its accessors as an empty optional.
constexpr std::int32_t kUnknownTenths = std::numeric_limits<std::int32_t>::min();

// A pass of the satellite over a station lasts minutes; beacons more than
// this far apart in time come from different passes, and their line is not
// drawn through the hours between them.
constexpr double kPassGapSeconds = 30 * 60;

// The panels in the order they are stacked; a unit not named here would
// follow them.
constexpr const char* kPanelUnits[] = {"V", "mA", "C", "dBu"};

// The kind is tested first, so the name is read only for Measure slots, and there it must not be
// null.
bool Plottable(int slot) {
    const Slot& s = SlotAt(slot);
    return s.kind == SlotKind::Measure && *s.name != '\0';
}

} // namespace

std::vector<int> PlottableSlots() {
    std::vector<int> chosen;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (Plottable(slot))
            chosen.push_back(slot);
    }
    return chosen;
}

QStringList PlotValueNames() {
    QStringList names;
    for (const int slot : PlottableSlots())
        names.append(QString::fromLatin1(SlotAt(slot).name));
    return names;
}

// Matching is exact, case included. An empty list of names gives an empty choice, not a failure,
// and `unknown` is written only on failure, with the first name that does not match.
std::optional<std::vector<int>> PlotSlotsNamed(const QStringList& names, QString* unknown) {
    // One flag per slot rather than a list of matches: repeated names collapse, and the final scan
    // yields slot order whatever order the names came in.
    std::vector<bool> named(kSlotCount, false);
    for (const QString& name : names) {
        bool found = false;
        for (const int slot : PlottableSlots()) {
            if (name == QLatin1String(SlotAt(slot).name)) {
                named[static_cast<std::size_t>(slot)] = true;
                found = true;
            }
        }
        if (!found) {
            if (unknown != nullptr)
                *unknown = name;
            return std::nullopt;
        }
    }
    std::vector<int> chosen;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (named[static_cast<std::size_t>(slot)])
            chosen.push_back(slot);
    }
    return chosen;
}

PlotCollector::PlotCollector(std::vector<int> chosen) : slots_(std::move(chosen)) {}

// Appends exactly slots_.size() values per beacon, known or not; tenths() depends on these equal
// rows to find a value.
void PlotCollector::take(const BeaconLine& line, const BeaconReading& reading) {
    times_.push_back(line.hasTime ? static_cast<double>(line.time.epochSeconds) + line.time.fraction
                                  : std::numeric_limits<double>::quiet_NaN());
    for (const int slot : slots_) {
        const SlotReading& r = reading.slot(slot);
        tenths_.push_back(r.known ? r.number : kUnknownTenths);
    }
}

// NaN compares unequal even to itself, so the missing time has to be found with isnan. An index
// past the last beacon throws from at().
std::optional<double> PlotCollector::time(std::size_t beacon) const {
    const double t = times_.at(beacon);
    if (std::isnan(t))
        return std::nullopt;
    return t;
}

// Rows lie one after another: with 3 slots, beacon 2, column 1 is entry 2 * 3 + 1 = 7. The column
// must be below the number of slots, since a larger one can land in the next beacon's row without
// at() noticing.
std::optional<std::int32_t> PlotCollector::tenths(std::size_t beacon, std::size_t column) const {
    const std::int32_t v = tenths_.at(beacon * slots_.size() + column);
    if (v == kUnknownTenths)
        return std::nullopt;
    return v;
}

PlotData BuildPlotData(const PlotCollector& collected) {
    PlotData data;
    const std::size_t beacons = collected.beaconCount();

    // The beacons placed on the axis, in the order they are drawn, and their x.
    std::vector<std::size_t> order;
    // Indexed by beacon, not by place in `order`, so sorting `order` leaves it valid. The 0.0 of a
    // beacon without a time is not read, because such a beacon is not in `order`.
    std::vector<double> xs(beacons, 0.0);
    for (std::size_t b = 0; b < beacons; ++b) {
        if (const auto t = collected.time(b)) {
            xs[b] = *t;
            order.push_back(b);
        }
    }
    // Reached when no beacon has a time, and also when there are no beacons at all; then `first`
    // and `last` keep their zeros.
    if (order.empty()) {
        data.axis = PlotAxis::BeaconNumber;
        order.resize(beacons);
        std::iota(order.begin(), order.end(), std::size_t{0});
        for (std::size_t b = 0; b < beacons; ++b)
            xs[b] = static_cast<double>(b + 1);
    } else {
        data.axis = PlotAxis::Time;
        data.withoutTime = beacons - order.size();
        // Stable, so beacons with the same time stay in log order.
        std::stable_sort(order.begin(), order.end(),
                         [&xs](std::size_t a, std::size_t b) { return xs[a] < xs[b]; });
    }
    data.plotted = order.size();
    if (!order.empty()) {
        data.first = xs[order.front()];
        data.last = xs[order.back()];
    }

    // The panels: the units of the plotted slots, in the panel order.
    std::vector<QString> units;
    for (const char* unit : kPanelUnits)
        units.push_back(QString::fromLatin1(unit));
    // Units outside the fixed list join at the end, in the order their slots first appear, so no
    // chosen slot loses its panel.
    for (const int slot : collected.slotIndexes()) {
        const QString unit = QString::fromLatin1(SlotAt(slot).unit);
        if (std::find(units.begin(), units.end(), unit) == units.end())
            units.push_back(unit);
    }
    for (const QString& unit : units) {
        PlotPanel panel;
        panel.unit = unit;
        for (std::size_t column = 0; column < collected.slotIndexes().size(); ++column) {
            const int slot = collected.slotIndexes()[column];
            if (unit != QLatin1String(SlotAt(slot).unit))
                continue;
            PlotLine line;
            line.slot = slot;
            line.caption = QString::fromLatin1(SlotAt(slot).caption);
            QList<QPointF> run;
            for (const std::size_t b : order) {
                const auto value = collected.tenths(b, column);
                // The gap is measured from the last known value of this line, not from the
                // previous beacon. Exactly 1800 s still continues the run. Beacon numbers are not
                // seconds, so the test applies to the time axis only.
                const bool newPass = data.axis == PlotAxis::Time && !run.isEmpty() &&
                                     xs[b] - run.last().x() > kPassGapSeconds;
                if (newPass) {
                    line.runs.push_back(std::move(run));
                    run = QList<QPointF>();
                }
                // Closes the run at an unknown value. Several unknowns in a row find the run
                // already empty and add no empty runs.
                if (!value) {
                    if (!run.isEmpty())
                        line.runs.push_back(std::move(run));
                    run = QList<QPointF>();
                    continue;
                }
                // Tenths become the slot's unit here: 74 is plotted as 7.4.
                run.append(QPointF(xs[b], *value / 10.0));
            }
            if (!run.isEmpty())
                line.runs.push_back(std::move(run));
            panel.lines.push_back(std::move(line));
        }
        // Drops units no chosen slot uses. A slot whose values are all unknown still keeps its
        // line, with no runs.
        if (!panel.lines.empty())
            data.panels.push_back(std::move(panel));
    }
    return data;
}

void ThinPlotData(PlotData& data, int columns) {
    if (columns < 1)
        return;
    const double width = data.last - data.first;
    const auto columnOf = [&](double x) {
        // All points share one x, so they share one column; this also avoids dividing by zero.
        if (width <= 0)
            return 0;
        // The clamp matters at the right edge: with first 0, last 100 and 10 columns, x = 100
        // computes column 10 and is put into column 9.
        return std::clamp(static_cast<int>((x - data.first) / width * columns), 0, columns - 1);
    };
    for (PlotPanel& panel : data.panels) {
        for (PlotLine& line : panel.lines) {
            for (QList<QPointF>& run : line.runs) {
                if (run.size() <= 2)
                    continue;
                QList<QPointF> kept;
                qsizetype start = 0;
                while (start < run.size()) {
                    const int column = columnOf(run[start].x());
                    qsizetype end = start;
                    qsizetype low = start;
                    qsizetype high = start;
                    // Scans neighbours only, which finds a whole column because x never decreases
                    // within a run. The first point always matches its own column, so `end` moves
                    // on and the outer loop finishes.
                    while (end < run.size() && columnOf(run[end].x()) == column) {
                        // Strict comparisons keep the earliest of equal values. For y values 3, 1,
                        // 5, 2 in one column, 1 and 5 remain; a flat column leaves one point.
                        if (run[end].y() < run[low].y())
                            low = end;
                        if (run[end].y() > run[high].y())
                            high = end;
                        ++end;
                    }
                    // The smaller index goes first, so the kept points stay in x order whether the
                    // low or the high came earlier.
                    kept.append(run[std::min(low, high)]);
                    if (low != high)
                        kept.append(run[std::max(low, high)]);
                    start = end;
                }
                run = std::move(kept);
            }
        }
    }
}

// A beacon counts once for each line in which its value is known, so this is not the number of
// beacons.
std::size_t PointCount(const PlotData& data) {
    std::size_t count = 0;
    for (const PlotPanel& panel : data.panels) {
        for (const PlotLine& line : panel.lines) {
            for (const QList<QPointF>& run : line.runs)
                count += static_cast<std::size_t>(run.size());
        }
    }
    return count;
}

} // namespace orbisk
