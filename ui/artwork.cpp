// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/artwork.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <QtMath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orbisk {
namespace {

// All pictures are painted on a 32-bit surface and handed out as 24-bit
// images: the raster engine is at its best on RGB32, and the result has no
// alpha channel at all. A canvas for a device pixel ratio above 1 has that
// many times the pixels each way and carries the ratio, so a painter on it
// draws the picture's own coordinates that much finer.
QImage canvas(int width, int height, qreal devicePixelRatio, const QColor& ground) {
    const qreal ratio = std::max(devicePixelRatio, 1.0);
    QImage image(qCeil(width * ratio), qCeil(height * ratio), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(ground);
    return image;
}

QImage whiteCanvas(int width, int height) {
    return canvas(width, height, 1.0, Qt::white);
}

QFont sansFont(int pixelSize, bool bold, bool italic = false) {
    QFont font(u"Liberation Sans"_s);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// How finely the satellite is drawn. Lines and cells that read well at 128
// pixels blur into a grey smear at 16: small renders get fewer, larger cells,
// lines about a device pixel wide and only the two antennas in front.
struct Detail {
    int cells;         // solar cells along each edge of a face
    qreal border;      // frame around the cells, as a part of the face's edge
    qreal outline;     // width of the face outlines, in design units
    qreal wire;        // width of the antenna wires, in design units
    qreal tip;         // radius of the antenna tips, in design units
    qreal reach;       // length of the antennas, as a part of the full length
    bool rearAntennas; // the two antennas behind the body
};

constexpr Detail kFullDetail{3, 0.08, 1.8, 1.9, 2.6, 1.0, true};

Detail DetailFor(int devicePixels) {
    // Below 128 pixels the antennas get a little shorter, so the tips keep
    // off the edge of the picture.
    if (devicePixels >= 128)
        return kFullDetail;
    if (devicePixels >= 48)
        return {3, 0.08, 1.8, 1.9, 2.6, 0.96, true};
    // One design unit is devicePixels / 100 device pixels.
    const qreal pixel = 100.0 / std::max(devicePixels, 1);
    if (devicePixels >= 24)
        return {2, 0.08, std::max(1.8, pixel), std::max(1.9, pixel), 3.2, 0.92, true};
    return {1, 0.04, pixel, pixel, pixel, 0.84, false};
}

// One visible face of the cube: a parallelogram spanned by two edges from
// its origin corner, in the 100 x 100 design square of the satellite.
struct Face {
    QPointF origin;
    QPointF across; // along the face's first edge
    QPointF down;   // along the face's second edge
    QColor frame;
    QColor cellLight;
    QColor cellDark;

    QPointF at(qreal u, qreal v) const { return origin + u * across + v * down; }

    QPolygonF quad(qreal u0, qreal v0, qreal u1, qreal v1) const {
        return QPolygonF{{at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)}};
    }
};

void drawFace(QPainter& painter, const Face& face, const Detail& detail) {
    // The aluminium frame of the structure first, then the cells inside it.
    const int cells = detail.cells;
    const qreal border = detail.border;
    constexpr qreal gap = 0.035;
    const qreal pitch = (1.0 - 2 * border + gap) / cells;

    const QColor edge(22, 28, 40);
    const QPolygonF outline = face.quad(0, 0, 1, 1);

    painter.setPen(Qt::NoPen);
    painter.setBrush(face.frame);
    painter.drawPolygon(outline);

    QLinearGradient shine(face.at(0, 0), face.at(1, 1));
    shine.setColorAt(0, face.cellLight);
    shine.setColorAt(1, face.cellDark);
    painter.setBrush(shine);
    for (int row = 0; row < cells; ++row) {
        for (int column = 0; column < cells; ++column) {
            const qreal u0 = border + column * pitch;
            const qreal v0 = border + row * pitch;
            painter.drawPolygon(face.quad(u0, v0, u0 + pitch - gap, v0 + pitch - gap));
        }
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(edge, detail.outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolygon(outline);
}

void drawAntenna(QPainter& painter, QPointF from, QPointF to, const Detail& detail) {
    const QColor wire(40, 44, 52);
    to = from + detail.reach * (to - from);
    painter.setPen(QPen(wire, detail.wire, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(from, to);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wire);
    painter.drawEllipse(to, detail.tip, detail.tip);
}

// The satellite, fitted into `box` (which should be square). Drawn in a
// 100 x 100 design square so every size shares one set of coordinates.
void drawSatellite(QPainter& painter, const QRectF& box, const Detail& detail) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(box.width() / 100.0, box.height() / 100.0);

    // A cube seen slightly from above and from the right: front, top and
    // right face. `depth` is the receding edge.
    const QPointF corner(19, 38);
    const qreal side = 46;
    const QPointF depth(17, -13);
    const QPointF across(side, 0);
    const QPointF down(0, side);

    // Antennas behind the body go first so the cube hides their roots.
    if (detail.rearAntennas) {
        drawAntenna(painter, corner + depth + QPointF(8, 2), QPointF(14, 7), detail);
        drawAntenna(painter, corner + across + depth + QPointF(-2, 30), QPointF(96, 88), detail);
    }

    const Face top{
        corner, across, depth, {226, 230, 236}, {92, 136, 214}, {38, 78, 156},
    };
    const Face right{
        corner + across, depth, down, {150, 157, 168}, {36, 72, 146}, {14, 34, 84},
    };
    const Face front{
        corner, across, down, {196, 201, 209}, {58, 104, 190}, {22, 52, 118},
    };
    drawFace(painter, top, detail);
    drawFace(painter, right, detail);
    drawFace(painter, front, detail);

    // Antennas in front of the body.
    drawAntenna(painter, corner + across + depth * 0.5 + QPointF(0, -0.5), QPointF(94, 9), detail);
    drawAntenna(painter, corner + down + QPointF(6, 0), QPointF(5, 95), detail);

    painter.restore();
}

// The address as it appears on the picture: no scheme, no trailing slash,
// capitals.
QString shownAddress(const QString& address) {
    QString text = address.trimmed();
    for (const QString& scheme : {u"https://"_s, u"http://"_s}) {
        if (text.startsWith(scheme, Qt::CaseInsensitive)) {
            text.remove(0, scheme.size());
            break;
        }
    }
    while (text.endsWith(u'/'))
        text.chop(1);
    return text.toUpper();
}

} // namespace

void PaintSatelliteIcon(QPainter& painter, const QRectF& box, int devicePixels) {
    // Below 128 pixels a device pixel of ground is kept free all round.
    const qreal margin = devicePixels < 128 ? box.width() / std::max(devicePixels, 1) : 0.0;
    drawSatellite(painter, box.adjusted(margin, margin, -margin, -margin), DetailFor(devicePixels));
}

QImage SatelliteIcon(int size) {
    QImage image = whiteCanvas(size, size);
    QPainter painter(&image);
    PaintSatelliteIcon(painter, QRectF(0, 0, size, size), size);
    painter.end();
    return image.convertToFormat(QImage::Format_RGB888);
}

QList<int> IconSizes() {
    return {16, 24, 32, 48, 64, 128, 256};
}

QList<int> WindowIconSizes() {
    return {16, 24, 32, 48, 64};
}

namespace {

// The program icon's engine: draws SatelliteIcon at the size in device pixels
// that it is asked for, once per size.
class SatelliteIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state));
    }

    // A square picture as large as fits the size asked for.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return {};
        auto drawn = drawn_.constFind(side);
        if (drawn == drawn_.cend())
            drawn = drawn_.insert(side, QPixmap::fromImage(SatelliteIcon(side)));
        return *drawn;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int size : WindowIconSizes())
            sizes << QSize(size, size);
        return sizes;
    }

    bool isNull() override { return false; }
    QString key() const override { return u"orbisk-satellite"_s; }
    QIconEngine* clone() const override { return new SatelliteIconEngine(*this); }

private:
    QHash<int, QPixmap> drawn_; // by side in device pixels
};

} // namespace

QIcon ProgramIcon() {
    static const QIcon icon(new SatelliteIconEngine);
    return icon;
}

QImage AddressPicture(const QString& address, qreal devicePixelRatio) {
    constexpr int width = 141;
    constexpr int height = 17;
    // Room kept free around the ink: antialiasing and hinting may spread a
    // glyph by a pixel beyond its measured outline.
    constexpr qreal marginX = 3;
    constexpr qreal marginY = 2;
    constexpr int largestPixels = 13;
    constexpr int smallestPixels = 8;

    // The layout below is in the picture's own 141 x 17 units.
    QImage image = canvas(width, height, devicePixelRatio, QColor(196, 254, 196));

    const QString text = shownAddress(address);
    if (text.isEmpty())
        return image.convertToFormat(QImage::Format_RGB888);

    // The largest font whose ink fits; below the smallest readable size the
    // text is squeezed sideways instead.
    QFont font = sansFont(largestPixels, true);
    QRectF ink;
    for (int pixels = largestPixels; pixels >= smallestPixels; --pixels) {
        font.setPixelSize(pixels);
        ink = QFontMetricsF(font).tightBoundingRect(text);
        if (ink.width() <= width - 2 * marginX && ink.height() <= height - 2 * marginY)
            break;
    }
    const qreal squeeze = std::min(1.0, (width - 2 * marginX) / ink.width());

    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QColor(0, 48, 0));
    painter.translate((width - squeeze * ink.width()) / 2 - squeeze * ink.left(),
                      (height - ink.height()) / 2 - ink.top());
    painter.scale(squeeze, 1);
    painter.drawText(QPointF(0, 0), text);
    painter.end();
    return image.convertToFormat(QImage::Format_RGB888);
}

QImage SatelliteBanner(qreal devicePixelRatio) {
    constexpr int width = 300;
    constexpr int height = 100;
    const QColor ink(20, 28, 44);

    // The layout below is in the banner's own 300 x 100 units.
    QImage image = canvas(width, height, devicePixelRatio, Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    drawSatellite(painter, QRectF(5, 5, 90, 90), kFullDetail);

    // The name and its pronunciation, centred in the space right of the
    // satellite.
    const QRectF column(108, 0, width - 108 - 8, height);

    QFont title = sansFont(46, true, true);
    const QString name = u"VE-DE"_s;
    QRectF nameInk = QFontMetricsF(title).tightBoundingRect(name);
    while (nameInk.width() > column.width() && title.pixelSize() > 10) {
        title.setPixelSize(title.pixelSize() - 1);
        nameInk = QFontMetricsF(title).tightBoundingRect(name);
    }
    const qreal nameBaseline = 50;
    painter.setFont(title);
    painter.setPen(ink);
    painter.drawText(QPointF(column.center().x() - nameInk.center().x(), nameBaseline), name);

    const QFont sound = sansFont(19, false);
    const QString pronunciation = u"[vi: di:]"_s;
    const QRectF soundInk = QFontMetricsF(sound).tightBoundingRect(pronunciation);
    painter.setFont(sound);
    painter.setPen(QColor(70, 76, 90));
    painter.drawText(QPointF(column.center().x() - soundInk.center().x(), 75), pronunciation);

    painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(column.left(), 86), QPointF(column.right(), 86));
    painter.end();
    return image.convertToFormat(QImage::Format_RGB888);
}

} // namespace orbisk
