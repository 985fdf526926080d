// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QDateTime>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLegend>
#include <QPainter>
#include <QSet>
#include <QSvgGenerator>
#include <QTimeZone>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <memory>

namespace orbisk {

namespace {

// Ten colours that stay apart from each other on white.
constexpr QRgb kColours[] = {0x1f77b4, 0xe8710a, 0x2ca02c, 0xd62728, 0x9467bd,
                             0x8c564b, 0xe377c2, 0x6b6b6b, 0xaaa800, 0x17becf};

const QString kFontFamily = QStringLiteral("Liberation Sans");

QString PanelTitle(const QString& unit) {
    if (unit == QLatin1String("V"))
        return QStringLiteral("Voltage (V)");
    if (unit == QLatin1String("mA"))
        return QStringLiteral("Current (mA)");
    if (unit == QLatin1String("C"))
        return QStringLiteral("Temperature (C)");
    if (unit == QLatin1String("dBu"))
        return QStringLiteral("Signal (dBu)");
    return unit;
}

QDateTime Utc(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(seconds * 1000.0)),
                                          QTimeZone::utc());
}

QString Minutes(double seconds) {
    return Utc(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// One tick of the x axis: where, and its label (one or two lines).
struct Tick {
    double x = 0;
    QString label;
    QString second; // a second line under the label, or empty
};

// Ticks at round times in UTC, at most about `most` of them over [from, to],
// labelled for the step: clock times (with the date under the first one of
// each day), dates, or months.
std::vector<Tick> TimeTicks(double from, double to, int most) {
    static constexpr std::int64_t kDay = 86400;
    static constexpr std::int64_t kSteps[] = {
        1,    2,    5,    10,    15,    30,    60,   120,      300,      600,      900,
        1800, 3600, 7200, 10800, 21600, 43200, kDay, 2 * kDay, 4 * kDay, 7 * kDay, 14 * kDay};
    const double span = std::max(to - from, 1.0);
    std::vector<Tick> ticks;
    std::int64_t step = 0;
    for (const std::int64_t s : kSteps) {
        if (span / static_cast<double>(s) <= most) {
            step = s;
            break;
        }
    }
    if (step != 0) {
        const auto firstTick =
            static_cast<std::int64_t>(std::ceil(from / static_cast<double>(step))) * step;
        QDate lastDate;
        for (std::int64_t t = firstTick; static_cast<double>(t) <= to; t += step) {
            const QDateTime when = Utc(static_cast<double>(t));
            Tick tick;
            tick.x = static_cast<double>(t);
            if (step >= kDay) {
                tick.label = when.toString(QStringLiteral("yyyy-MM-dd"));
            } else {
                tick.label =
                    when.toString(step < 60 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
                if (when.date() != lastDate)
                    tick.second = when.toString(QStringLiteral("yyyy-MM-dd"));
                lastDate = when.date();
            }
            ticks.push_back(tick);
        }
        return ticks;
    }
    // Months: the first of every 1, 2, 3, 6 or 12 months.
    int months = 12;
    for (const int m : {1, 2, 3, 6, 12}) {
        if (span / (30.44 * kDay * m) <= most) {
            months = m;
            break;
        }
    }
    while (span / (365.25 * kDay * (months / 12.0)) > most)
        months += 12;
    const QDate start = Utc(from).date();
    QDate month(start.year(), 1, 1);
    while (month.addMonths(months) <= start)
        month = month.addMonths(months);
    for (; QDateTime(month, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() <= to;
         month = month.addMonths(months)) {
        const auto t =
            static_cast<double>(QDateTime(month, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
        if (t >= from)
            ticks.push_back({t, month.toString(QStringLiteral("yyyy-MM")), QString()});
    }
    return ticks;
}

// Whole-number ticks at a round step for the beacon number.
std::vector<Tick> NumberTicks(double from, double to, int most) {
    double step = 1;
    for (double decade = 1;; decade *= 10) {
        bool found = false;
        for (const double m : {1.0, 2.0, 5.0}) {
            if ((to - from) / (m * decade) <= most) {
                step = m * decade;
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    std::vector<Tick> ticks;
    for (double x = std::ceil(from / step) * step; x <= to; x += step)
        ticks.push_back({x, QString::number(static_cast<qint64>(x)), QString()});
    return ticks;
}

QFont Font(int pixels, bool bold = false) {
    QFont font(kFontFamily);
    font.setPixelSize(std::max(pixels, 6));
    font.setBold(bold);
    return font;
}

QGraphicsSimpleTextItem* AddText(QGraphicsScene& scene, const QString& text, const QFont& font,
                                 QColor colour = Qt::black) {
    auto* item = scene.addSimpleText(text, font);
    item->setBrush(colour);
    return item;
}

// 1, 2 or 5 times a power of ten, at least `atLeast` (and at least 0.1:
// the readouts have one decimal).
double NiceStep(double atLeast) {
    double decade = 0.1;
    for (;;) {
        for (const double m : {1.0, 2.0, 5.0}) {
            if (m * decade >= atLeast)
                return m * decade;
        }
        decade *= 10;
    }
}

// The lowest and highest value of a panel.
std::pair<double, double> YRange(const PlotPanel& panel) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const PlotLine& line : panel.lines) {
        for (const QList<QPointF>& run : line.runs) {
            for (const QPointF& p : run) {
                low = std::min(low, p.y());
                high = std::max(high, p.y());
            }
        }
    }
    if (low > high)
        return {0, 1};
    if (high - low < 1e-9) {
        low -= 1;
        high += 1;
    }
    return {low, high};
}

QColor LineColour(std::size_t line) {
    return QColor::fromRgb(kColours[line % std::size(kColours)]);
}

// The readouts of a panel drawn over its plot area: each run a polyline,
// each beacon a dot. Qt Charts' own line series would need one series per
// run to keep the gaps, and a chart slows down with the square of its
// series: a season with many unknown digits has tens of thousands of runs.
// A dot that would fall on the same pixel as one already drawn for the
// same readout is drawn once.
class LinesItem : public QGraphicsItem {
    static constexpr qsizetype kPiece = 8;

public:
    // `values`: the x and y range, top left to bottom right.
    LinesItem(const PlotPanel& panel, QRectF area, QRectF values, double lineWidth,
              double markerSize)
        : panel_(panel), area_(area), values_(values), lineWidth_(lineWidth),
          markerSize_(markerSize) {}

    QRectF boundingRect() const override { return area_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->save();
        painter->setClipRect(area_.adjusted(-markerSize_, -markerSize_, markerSize_, markerSize_));
        painter->setRenderHint(QPainter::Antialiasing);
        const double sx = area_.width() / values_.width();
        const double sy = area_.height() / values_.height();
        const auto map = [&](const QPointF& p) {
            return QPointF(area_.left() + (p.x() - values_.left()) * sx,
                           area_.top() + (p.y() - values_.top()) * sy);
        };
        const double r = markerSize_ / 2;
        for (std::size_t l = 0; l < panel_.lines.size(); ++l) {
            const QColor colour = LineColour(l);
            QPen pen(colour);
            pen.setWidthF(lineWidth_);
            pen.setJoinStyle(Qt::RoundJoin);
            pen.setCapStyle(Qt::RoundCap); // the pieces below meet without a seam
            QSet<qint64> dotted;
            for (const QList<QPointF>& run : panel_.lines[l].runs) {
                QPolygonF polyline;
                polyline.reserve(run.size());
                for (const QPointF& p : run)
                    polyline.append(map(p));
                if (polyline.size() > 1) {
                    painter->setPen(pen);
                    painter->setBrush(Qt::NoBrush);
                    // In short pieces: the raster engine strokes a long
                    // zigzag as one path, which costs far more than its pieces.
                    for (qsizetype from = 0; from + 1 < polyline.size(); from += kPiece - 1) {
                        const qsizetype count = std::min<qsizetype>(kPiece, polyline.size() - from);
                        painter->drawPolyline(polyline.constData() + from, static_cast<int>(count));
                    }
                }
                painter->setPen(Qt::NoPen);
                painter->setBrush(colour);
                for (const QPointF& at : polyline) {
                    const qint64 pixel = (static_cast<qint64>(std::lround(at.x())) << 32) ^
                                         static_cast<qint64>(std::lround(at.y()));
                    if (dotted.contains(pixel))
                        continue;
                    dotted.insert(pixel);
                    painter->drawEllipse(at, r, r);
                }
            }
        }
        painter->restore();
    }

private:
    const PlotPanel& panel_;
    QRectF area_;
    QRectF values_;
    double lineWidth_;
    double markerSize_;
};

} // namespace

std::optional<PlotFileType> PlotFileTypeOf(const QString& path) {
    if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return PlotFileType::Png;
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        return PlotFileType::Svg;
    return std::nullopt;
}

QString DefaultPlotTitle(const PlotData& data) {
    const QString head = QStringLiteral("VE-DE telemetry: ");
    if (data.plotted == 0)
        return head + QStringLiteral("no beacons");
    QString text = head + (data.plotted == 1 ? QStringLiteral("1 beacon")
                                             : QStringLiteral("%1 beacons").arg(data.plotted));
    if (data.axis == PlotAxis::BeaconNumber)
        return text + QStringLiteral(", without reception times");
    if (Minutes(data.first) == Minutes(data.last))
        return text + QStringLiteral(", %1 UTC").arg(Minutes(data.first));
    return text + QStringLiteral(", %1 to %2 UTC").arg(Minutes(data.first), Minutes(data.last));
}

QString LeftOutNote(const PlotData& data) {
    if (data.withoutTime == 0)
        return QString();
    if (data.withoutTime == 1)
        return QStringLiteral("1 beacon without a reception time is not shown");
    return QStringLiteral("%1 beacons without a reception time are not shown")
        .arg(data.withoutTime);
}

void DrawPlot(QPainter& painter, const PlotData& given, const PlotLook& look) {
    const double width = look.size.width();
    const double height = look.size.height();
    const double scale = std::min(width / 1200.0, height / 900.0);
    const int textPx = static_cast<int>(std::lround(std::clamp(13.0 * scale, 9.0, 18.0)));
    const QFont text = Font(textPx);
    const QFontMetricsF metrics(text);
    const double line = metrics.height();

    QGraphicsScene scene(0, 0, width, height);
    scene.setBackgroundBrush(Qt::white);

    // The title, and the note on beacons left out.
    double top = line * 0.5;
    auto* title = AddText(scene, look.title.isEmpty() ? DefaultPlotTitle(given) : look.title,
                          Font(textPx + 3, true));
    title->setPos((width - title->boundingRect().width()) / 2, top);
    top += title->boundingRect().height() + line * 0.2;
    const QString note = LeftOutNote(given);
    if (!note.isEmpty()) {
        auto* item = AddText(scene, note, text, QColor(0xa0, 0x30, 0x00));
        item->setPos((width - item->boundingRect().width()) / 2, top);
        top += item->boundingRect().height();
    }
    top += line * 0.5;

    // The plot areas share their left and right edges; the legends sit to
    // the right of them, never over the data.
    double legendWidth = 0;
    for (const PlotPanel& panel : given.panels) {
        for (const PlotLine& l : panel.lines)
            legendWidth = std::max(legendWidth, metrics.horizontalAdvance(l.caption));
    }
    legendWidth += line * 3;
    const double left = line * 2.5 + metrics.horizontalAdvance(QStringLiteral("-0000.0"));
    const double right = width - legendWidth - line;
    const double plotWidth = std::max(right - left, 10.0);
    const double bottomRoom = line * 4.2; // two label lines and the axis title

    PlotData thinned;
    const PlotData* data = &given;
    if (look.thin && PointCount(given) > 0) {
        thinned = given;
        ThinPlotData(thinned, static_cast<int>(plotWidth));
        data = &thinned;
    }

    // The shared x range and its ticks.
    double xFrom = data->first;
    double xTo = data->last;
    const bool time = data->axis == PlotAxis::Time;
    if (xTo - xFrom <= 0) {
        xFrom -= time ? 60 : 1;
        xTo += time ? 60 : 1;
    } else {
        const double pad = (xTo - xFrom) * 0.02;
        xFrom -= pad;
        xTo += pad;
    }
    const int most = std::max(2, static_cast<int>(plotWidth / (line * 7)));
    const std::vector<Tick> ticks =
        time ? TimeTicks(xFrom, xTo, most) : NumberTicks(xFrom, xTo, most);

    const auto panelCount = static_cast<double>(std::max<std::size_t>(data->panels.size(), 1));
    const double gap = line * 0.8;
    const double panelHeight =
        std::max((height - top - bottomRoom - gap * (panelCount - 1)) / panelCount, line * 2);

    const double markerSize = std::max(3.0, 5.0 * scale);
    for (std::size_t p = 0; p < data->panels.size(); ++p) {
        const PlotPanel& panel = data->panels[p];
        auto* chart = new QChart();
        scene.addItem(chart);
        const double y = top + static_cast<double>(p) * (panelHeight + gap);
        chart->setPos(0, y);
        chart->resize(width, panelHeight);
        chart->setMargins(QMargins(0, 0, 0, 0));
        chart->setBackgroundRoundness(0);
        chart->setBackgroundVisible(false);
        chart->setAnimationOptions(QChart::NoAnimation);
        // Room above and below the plot area for the labels of the end ticks.
        const QRectF area(left, line * 0.6, plotWidth, panelHeight - line * 1.2);
        chart->setPlotArea(area);

        auto* xAxis = new QCategoryAxis();
        xAxis->setRange(xFrom, xTo);
        xAxis->setStartValue(xFrom);
        for (std::size_t i = 0; i < ticks.size(); ++i)
            xAxis->append(QString::number(i), ticks[i].x);
        xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        xAxis->setLabelsVisible(false); // drawn below, in UTC, with dates
        xAxis->setGridLineColor(QColor(0xdd, 0xdd, 0xdd));
        xAxis->setLinePenColor(QColor(0x99, 0x99, 0x99));
        chart->addAxis(xAxis, Qt::AlignBottom);

        auto* yAxis = new QValueAxis();
        const auto [low, high] = YRange(panel);
        // Round ticks, about one every two lines of text.
        const int wanted = std::clamp(static_cast<int>(panelHeight / (line * 2.2)), 2, 6);
        const double yStep = NiceStep((high - low) / wanted);
        // From tick to tick, and a little beyond, so that the end ticks keep
        // their labels and no dot sits on the frame.
        const double from = std::floor(low / yStep + 1e-9) * yStep;
        const double to = std::ceil(high / yStep - 1e-9) * yStep;
        yAxis->setRange(from - (to - from) * 0.05, to + (to - from) * 0.05);
        yAxis->setTickType(QValueAxis::TicksDynamic);
        yAxis->setTickAnchor(0);
        yAxis->setTickInterval(yStep);
        yAxis->setLabelFormat(yStep < 1 ? QStringLiteral("%.1f") : QStringLiteral("%.0f"));
        yAxis->setLabelsFont(text);
        yAxis->setTruncateLabels(false); // the room left of the plot area is enough
        yAxis->setTitleText(PanelTitle(panel.unit));
        yAxis->setTitleFont(text);
        yAxis->setGridLineColor(QColor(0xdd, 0xdd, 0xdd));
        yAxis->setLinePenColor(QColor(0x99, 0x99, 0x99));
        chart->addAxis(yAxis, Qt::AlignLeft);

        // The lines over the plot area, clipped to it.
        auto* lines = new LinesItem(
            panel, area, QRectF(QPointF(xFrom, yAxis->max()), QPointF(xTo, yAxis->min())),
            std::max(1.0, 1.5 * scale), markerSize);
        lines->setParentItem(chart);
        lines->setZValue(10);

        // The legend: one entry per readout, beside the plot area.
        chart->legend()->hide();
        const double step = std::min(
            line * 1.3,
            panelHeight / static_cast<double>(std::max<std::size_t>(panel.lines.size(), 1)));
        const double entriesTop =
            y + std::max(0.0, (panelHeight - step * static_cast<double>(panel.lines.size())) / 2);
        for (std::size_t l = 0; l < panel.lines.size(); ++l) {
            const QColor colour = LineColour(l);
            const double middle = entriesTop + step * (static_cast<double>(l) + 0.5);
            const double x0 = right + line * 0.6;
            QPen pen(colour);
            pen.setWidthF(std::max(1.0, 1.5 * scale));
            scene.addLine(x0, middle, x0 + line * 1.6, middle, pen);
            const double r = markerSize / 2;
            scene.addEllipse(x0 + line * 0.8 - r, middle - r, 2 * r, 2 * r, QPen(colour),
                             QBrush(colour));
            auto* caption = AddText(scene, panel.lines[l].caption, text);
            caption->setPos(x0 + line * 2.1, middle - caption->boundingRect().height() / 2);
        }
    }

    // The x labels under the bottom panel, and the axis title.
    const double labelTop = top + panelCount * panelHeight + (panelCount - 1) * gap + line * 0.3;
    const auto toX = [&](double x) { return left + (x - xFrom) / (xTo - xFrom) * plotWidth; };
    for (const Tick& tick : ticks) {
        const double x = toX(tick.x);
        auto* label = AddText(scene, tick.label, text);
        label->setPos(x - label->boundingRect().width() / 2, labelTop);
        if (!tick.second.isEmpty()) {
            auto* second = AddText(scene, tick.second, text, QColor(0x44, 0x44, 0x44));
            second->setPos(x - second->boundingRect().width() / 2, labelTop + line);
        }
    }
    auto* axisTitle =
        AddText(scene,
                time ? QStringLiteral("Reception time (UTC)")
                     : QStringLiteral("Beacon number (the log has no reception times)"),
                text);
    axisTitle->setPos(left + (plotWidth - axisTitle->boundingRect().width()) / 2,
                      labelTop + line * 2.2);

    // Lay the charts out before drawing them: there is no event loop.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    scene.render(&painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
    painter.restore();
}

bool WritePlot(QIODevice& device, PlotFileType type, const PlotData& data, const PlotLook& look,
               QString* error) {
    if (type == PlotFileType::Svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&device);
        svg.setSize(look.size);
        svg.setViewBox(QRect(QPoint(0, 0), look.size));
        svg.setTitle(look.title.isEmpty() ? DefaultPlotTitle(data) : look.title);
        QPainter painter;
        if (!painter.begin(&svg)) {
            if (error != nullptr)
                *error = device.errorString();
            return false;
        }
        DrawPlot(painter, data, look);
        painter.end();
        return true;
    }
    QImage image(look.size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        DrawPlot(painter, data, look);
    }
    if (!image.save(&device, "PNG")) {
        if (error != nullptr)
            *error = device.errorString();
        return false;
    }
    return true;
}

} // namespace orbisk
