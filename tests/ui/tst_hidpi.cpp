// SPDX-License-Identifier: GPL-3.0-or-later
// The windows on scaled screens (see CMakeLists.txt): QT_SCALE_FACTOR=2 and
// two screens (fixtures/two-screens.json), the primary one at a device pixel
// ratio of 2 and a finer one at 3. The address picture, the about box's
// banner and the window icon are drawn for the device pixels of the screen
// their window is on, not blown up from their 1x pixels, and drawn again when
// the window moves to the other screen.
#include "ui/about_box.h"
#include "ui/artwork.h"
#include "ui/identity.h"
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScreen>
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

// How sharp a picture's edges are: the sum of the squared steps in grey
// between neighbouring pixels. An edge drawn over one pixel counts its full
// step squared; blurred over two pixels, half of that.
double EdgeEnergy(const QImage& image) {
    double energy = 0;
    for (int y = 0; y + 1 < image.height(); ++y)
        for (int x = 0; x + 1 < image.width(); ++x) {
            const int p = qGray(image.pixel(x, y));
            const int right = qGray(image.pixel(x + 1, y)) - p;
            const int below = qGray(image.pixel(x, y + 1)) - p;
            energy += right * right + below * below;
        }
    return energy;
}

QImage Rgb32(const QImage& image) {
    QImage converted = image.convertToFormat(QImage::Format_RGB32);
    converted.setDevicePixelRatio(1.0); // compare the pixels
    return converted;
}

QString Address() {
    return QString::fromUtf8(kHomePage);
}

// The screen that is not the primary one.
QScreen* OtherScreen() {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            return screen;
    return nullptr;
}

} // namespace

class TestHiDpi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void addressPictureAtScreenRatio();
    void addressPictureSharp();
    void bannerAtScreenRatio();
    void bannerSharp();
    void iconDrawnForDevicePixels_data();
    void iconDrawnForDevicePixels();
    void picturesFollowTheirScreen();
    void aboutBoxOpensOnTheOtherScreen();
};

void TestHiDpi::initTestCase() {
    QVERIFY2(QGuiApplication::primaryScreen()->devicePixelRatio() == 2.0,
             "runs with QT_SCALE_FACTOR=2");
    QVERIFY2(QGuiApplication::screens().size() == 2 && OtherScreen()->devicePixelRatio() == 3.0,
             "runs with a second screen at a ratio of 3 (fixtures/two-screens.json)");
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

// The about box's banner, as the address picture: same place and size, twice
// the pixels each way.
void TestHiDpi::bannerAtScreenRatio() {
    AboutBox box;
    QCOMPARE(box.Image1->geometry(), QRect(8, 8, 300, 100));
    const QPixmap shown = box.Image1->pixmap();
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    QCOMPARE(shown.size(), QSize(600, 200));
    QCOMPARE(shown.deviceIndependentSize(), QSizeF(300, 100));
}

// What the label puts on the screen is the banner drawn at 2x, pixel for
// pixel: its edges are as sharp as drawn, not the doubled pixels of a plain
// blow-up of the 1x banner nor the blur of a smooth one.
void TestHiDpi::bannerSharp() {
    AboutBox box;
    const QImage shown = Rgb32(box.Image1->grab().toImage());
    QCOMPARE(shown.size(), QSize(600, 200));
    QVERIFY2(shown == Rgb32(SatelliteBanner(2.0)),
             "the label does not show the banner drawn at 2x");

    const QImage single = SatelliteBanner(1.0);
    const QImage smooth =
        Rgb32(single.scaled(600, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const double sharp = EdgeEnergy(shown);
    const double blurred = EdgeEnergy(smooth);
    QVERIFY2(sharp > 2 * blurred,
             qPrintable(u"edge energy %1, %2 in the smooth blow-up"_s.arg(sharp).arg(blurred)));
    const int uneven = unevenBlocks(shown);
    QVERIFY2(uneven > 2000, qPrintable(u"%1 uneven 2 x 2 blocks"_s.arg(uneven)));
}

void TestHiDpi::iconDrawnForDevicePixels_data() {
    QTest::addColumn<int>("size");
    for (int size : WindowIconSizes())
        QTest::addRow("%d", size) << size;
    QTest::addRow("128, drawn when asked for") << 128;
}

// The window icon at a size the desktop asks for comes as a picture drawn for
// twice that many pixels, not a smaller one scaled up.
void TestHiDpi::iconDrawnForDevicePixels() {
    QFETCH(int, size);
    MainWindow window;
    const QPixmap pixmap = window.windowIcon().pixmap(QSize(size, size), window.devicePixelRatio());
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    QCOMPARE(pixmap.size(), QSize(2 * size, 2 * size));
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB888);
    image.setDevicePixelRatio(1.0); // compare the pixels
    QCOMPARE(image, SatelliteIcon(2 * size));
}

// Moved to the screen at 3 and back to the one at 2, each window shows its
// pictures drawn for the screen it is on, at the same size in the window.
void TestHiDpi::picturesFollowTheirScreen() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.MenuInfo->trigger();
    AboutBox* box = window.aboutBox();
    QVERIFY(box != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->devicePixelRatio(), 2.0);

    for (QScreen* screen : {OtherScreen(), QGuiApplication::primaryScreen()}) {
        const qreal ratio = screen->devicePixelRatio();
        for (QWidget* w : {static_cast<QWidget*>(&window), static_cast<QWidget*>(box)}) {
            w->move(screen->geometry().topLeft() + QPoint(40, 40));
            QTRY_COMPARE(w->screen(), screen);
            QCOMPARE(w->devicePixelRatio(), ratio);
        }

        const QPixmap address = window.Picture1->pixmap();
        QCOMPARE(address.devicePixelRatio(), ratio);
        QCOMPARE(address.deviceIndependentSize(), QSizeF(141, 17));
        QVERIFY(Rgb32(address.toImage()) == Rgb32(AddressPicture(Address(), ratio)));
        QCOMPARE(window.Picture1->geometry(), QRect(48, 24, 145, 17));

        const QPixmap banner = box->Image1->pixmap();
        QCOMPARE(banner.devicePixelRatio(), ratio);
        QCOMPARE(banner.deviceIndependentSize(), QSizeF(300, 100));
        QVERIFY(Rgb32(box->Image1->grab().toImage()) == Rgb32(SatelliteBanner(ratio)));

        for (QWidget* w : {static_cast<QWidget*>(&window), static_cast<QWidget*>(box)}) {
            const int device = qRound(16 * ratio);
            const QPixmap icon = w->windowIcon().pixmap(QSize(16, 16), w->devicePixelRatio());
            QCOMPARE(icon.size(), QSize(device, device));
            QVERIFY(Rgb32(icon.toImage()) == Rgb32(SatelliteIcon(device)));
        }
    }
}

// Info while the main window is on the finer screen: the about box, made on
// the primary screen, opens over the main window on the finer one, and shows
// its banner drawn for that screen.
void TestHiDpi::aboutBoxOpensOnTheOtherScreen() {
    QScreen* finer = OtherScreen();
    MainWindow window;
    window.move(finer->geometry().topLeft() + QPoint(40, 40));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.screen(), finer);
    QCOMPARE(window.Picture1->pixmap().devicePixelRatio(), 3.0);

    window.MenuInfo->trigger();
    AboutBox* box = window.aboutBox();
    QVERIFY(box != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->screen(), finer);
    QCOMPARE(box->Image1->pixmap().devicePixelRatio(), 3.0);
    QVERIFY(Rgb32(box->Image1->grab().toImage()) == Rgb32(SatelliteBanner(3.0)));
}

QTEST_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
