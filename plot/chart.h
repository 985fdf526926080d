// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Draws a PlotData with Qt Charts: one panel per unit, stacked over one
// shared x axis, each readout a line with markers at the beacons and an
// entry in its panel's legend. Needs a QApplication (any platform; the
// offscreen one will do).

#include "plot_data.h"

#include <QSize>
#include <QString>
#include <optional>

class QIODevice;
class QPainter;

namespace orbisk {

struct PlotLook {
    QSize size{1200, 900}; // pixels
    QString title;         // empty: DefaultPlotTitle()
    // Keep at most the lowest and highest point per pixel column of a run
    // (ThinPlotData) when a line has more points than columns.
    bool thin = true;
};

enum class PlotFileType { Png, Svg };

// The type a file name asks for by its ending (".png", ".svg", any case).
std::optional<PlotFileType> PlotFileTypeOf(const QString& path);

// "VE-DE telemetry: 120 beacons, 2026-12-13 07:36 to 2026-12-14 10:02 UTC"
QString DefaultPlotTitle(const PlotData& data);

// "3 beacons without a reception time are not shown"; empty when none were
// left out.
QString LeftOutNote(const PlotData& data);

// Draws the whole picture, look.size pixels from the painter's origin.
void DrawPlot(QPainter& painter, const PlotData& data, const PlotLook& look);

// Writes the picture to `device` as PNG or SVG; false with `error` set when
// it cannot.
bool WritePlot(QIODevice& device, PlotFileType type, const PlotData& data, const PlotLook& look,
               QString* error);

} // namespace orbisk
