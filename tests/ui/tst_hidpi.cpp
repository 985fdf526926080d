// SPDX-License-Identifier: GPL-3.0-or-later
// The window on a screen scaled by 2 (QT_SCALE_FACTOR=2, see CMakeLists.txt):
// the address picture and the window icon are drawn for the screen's device
// pixels, not blown up from their 1x pixels.
#include "ui/artwork.h"
#include "ui/identity.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace orbisk;
using namespace Qt::StringLiterals;

namespace {

const QRgb kGround = qRgb(196, 254, 196);
const QRgb kInk = qRgb(0, 48, 0);

int distance(QRgb a, QRgb b) {
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// Edge pixels: neither ground nor ink but a blend of the two. A picture
// blown up smoothly from 1x has about twice as many as one drawn at 2x.
int blendPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += distance(p, kGround) > 60 && distance(p, kInk) > 60 ? 1 : 0;
        }
    return count;
}

// 2 x 2 blocks of unequal pixels: a picture blown up without smoothing
// has none, every one of its pixels doubled each way.
int unevenBlocks(const QImage& image) {
    int count = 0;
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            count += (image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p ||
                      image.pixel(x + 1, y + 1) != p)
                         ? 1
                         : 0;
        }
    return count;
}

} // namespace

class TestHiDpi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void addressPictureAtScreenRatio();
    void addressPictureSharp();
    void iconDrawnForDevicePixels_data();
    void iconDrawnForDevicePixels();
};

void TestHiDpi::initTestCase() {
    QVERIFY2(qApp->devicePixelRatio() == 2.0, "runs with QT_SCALE_FACTOR=2");
}

// The label keeps its place and size in the window; its picture has twice the
// pixels each way and says so.
void TestHiDpi::addressPictureAtScreenRatio() {
    MainWindow window;
    QCOMPARE(window.Picture1->geometry(), QRect(48, 24, 145, 17));
    const QPixmap shown = window.Picture1->pixmap();
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    QCOMPARE(shown.size(), QSize(282, 34));
    QCOMPARE(shown.deviceIndependentSize(), QSizeF(141, 17));
}

// What the label puts on the screen is the picture drawn at 2x, pixel for
// pixel, with the edges of a 2x drawing: not the doubled pixels of a plain
// blow-up of the 1x picture, nor the blur of a smooth one.
void TestHiDpi::addressPictureSharp() {
    MainWindow window;
    const QImage grab = window.Picture1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(grab.size(), QSize(290, 34));
    // The sunken frame hides the picture's last row, at 1x as at 2x: compare
    // what shows inside the frame, in device pixels.
    const QRect inside = window.Picture1->contentsRect();
    QCOMPARE(inside, QRect(1, 1, 143, 15));
    const QRect picture(0, 0, 282, 2 * inside.height());
    const QImage shown = grab.copy(picture.translated(2 * inside.topLeft()));

    const QString address = QString::fromUtf8(kHomePage);
    const QImage drawn =
        AddressPicture(address, 2.0).convertToFormat(QImage::Format_RGB32).copy(picture);
    QVERIFY2(shown == drawn, "the label does not show the picture drawn at 2x");

    const QImage single = AddressPicture(address, 1.0);
    const QImage smooth = single.scaled(282, 34, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32)
                              .copy(picture);
    const int blend = blendPixels(shown);
    const int blurred = blendPixels(smooth);
    QVERIFY2(
        blend * 10 < blurred * 7,
        qPrintable(u"%1 blended edge pixels, %2 in the smooth blow-up"_s.arg(blend).arg(blurred)));
    const int uneven = unevenBlocks(shown);
    QVERIFY2(uneven > 200, qPrintable(u"%1 uneven 2 x 2 blocks"_s.arg(uneven)));
}

void TestHiDpi::iconDrawnForDevicePixels_data() {
    QTest::addColumn<int>("size");
    for (int size : {16, 24, 32, 64, 128})
        QTest::addRow("%d", size) << size;
}

// The window icon at a size the desktop asks for comes as a picture drawn for
// twice that many pixels, not a smaller one scaled up.
void TestHiDpi::iconDrawnForDevicePixels() {
    QFETCH(int, size);
    MainWindow window;
    const QPixmap pixmap = window.windowIcon().pixmap(QSize(size, size));
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    QCOMPARE(pixmap.size(), QSize(2 * size, 2 * size));
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB888);
    image.setDevicePixelRatio(1.0); // compare the pixels
    QCOMPARE(image, SatelliteIcon(2 * size));
}

QTEST_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
