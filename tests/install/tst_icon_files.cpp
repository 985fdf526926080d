// SPDX-License-Identifier: GPL-3.0-or-later
// The icon files that tools/render-icons draws for the desktop (the hicolor
// tree in the build folder, installed as it is) hold the program's own icon
// drawing: every PNG on white is the window's icon of its size, and the SVG
// draws the same picture.
#include "ui/artwork.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

using namespace orbisk;
using namespace Qt::StringLiterals;

namespace {

QString iconFile(const QString& folder, const QString& ending) {
    return QStringLiteral(ORBISK_ICON_FOLDER) + u'/' + folder + u"/apps/"_s +
           QStringLiteral(ORBISK_APP_ID) + ending;
}

// `image` painted on a white ground, as 24-bit colour.
QImage onWhite(const QImage& image) {
    QImage ground(image.size(), QImage::Format_RGB32);
    ground.fill(Qt::white);
    QPainter painter(&ground);
    painter.drawImage(0, 0, image);
    painter.end();
    return ground;
}

// The largest difference of one colour channel, and how many pixels differ
// by more than `tolerance`.
struct Difference {
    int largest = 0;
    int pixelsOver = 0;
};
Difference compare(const QImage& a, const QImage& b, int tolerance) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int most = std::max(
                {qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
            d.largest = std::max(d.largest, most);
            d.pixelsOver += most > tolerance ? 1 : 0;
        }
    return d;
}

} // namespace

class TestIconFiles : public QObject {
    Q_OBJECT
private slots:
    void pngAtEverySize_data();
    void pngAtEverySize();
    void svgDrawsTheIcon();
};

void TestIconFiles::pngAtEverySize_data() {
    QTest::addColumn<int>("size");
    for (int size : IconSizes())
        QTest::addRow("%d", size) << size;
}

// Transparent ground, and on white the window's icon of that size (up to the
// rounding of the transparent edges).
void TestIconFiles::pngAtEverySize() {
    QFETCH(int, size);
    const QString file = iconFile(u"%1x%1"_s.arg(size), u".png"_s);
    QImage png;
    QVERIFY2(png.load(file), qPrintable(file));
    QCOMPARE(png.size(), QSize(size, size));
    QVERIFY(png.hasAlphaChannel());
    QCOMPARE(qAlpha(png.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(png.pixel(size - 1, size - 1)), 0);

    const Difference d = compare(onWhite(png), SatelliteIcon(size), 2);
    QVERIFY2(d.pixelsOver == 0,
             qPrintable(u"%1 pixels differ, by up to %2"_s.arg(d.pixelsOver).arg(d.largest)));
}

// The scalable icon, drawn at 128 pixels by Qt's SVG renderer, is the 128
// pixel icon: the same shapes and colours, up to the renderer's antialiasing.
void TestIconFiles::svgDrawsTheIcon() {
    const QString file = iconFile(u"scalable"_s, u".svg"_s);
    QSvgRenderer svg(file);
    QVERIFY2(svg.isValid(), qPrintable(file));
    QCOMPARE(svg.viewBox(), QRect(0, 0, 128, 128));

    QImage drawn(128, 128, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    svg.render(&painter, QRectF(0, 0, 128, 128));
    painter.end();
    QCOMPARE(qAlpha(drawn.pixel(0, 0)), 0);

    const Difference d = compare(onWhite(drawn), SatelliteIcon(128), 8);
    QVERIFY2(d.pixelsOver == 0,
             qPrintable(u"%1 pixels differ, by up to %2"_s.arg(d.pixelsOver).arg(d.largest)));
}

QTEST_MAIN(TestIconFiles)
#include "tst_icon_files.moc"
