// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/artwork.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace orbisk;
using namespace Qt::StringLiterals;

namespace {

const QRgb paleGreen = qRgb(196, 254, 196);

// Letters, outlines and the rule: well below the grey of any background used.
bool isDark(QRgb pixel) {
    return qGray(pixel) < 100;
}

// The solar cells: clearly blue, not a grey or a dark ink.
bool isCellBlue(QRgb pixel) {
    return qBlue(pixel) - qRed(pixel) > 50 && qBlue(pixel) > qGreen(pixel);
}

int countPixels(const QImage& image, const QRect& area, bool (*test)(QRgb)) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

// The outer one-pixel ring of the image, pixels in clockwise order.
QList<QPoint> borderPixels(const QSize& size) {
    QList<QPoint> ring;
    for (int x = 0; x < size.width(); ++x) {
        ring << QPoint(x, 0) << QPoint(x, size.height() - 1);
    }
    for (int y = 1; y < size.height() - 1; ++y) {
        ring << QPoint(0, y) << QPoint(size.width() - 1, y);
    }
    return ring;
}

} // namespace

class TestArtwork : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sizeAndFormat_data();
    void sizeAndFormat();
    void iconOnWhiteGround();
    void iconAtEverySize_data();
    void iconAtEverySize();
    void programIconDrawnForTheSizeAsked_data();
    void programIconDrawnForTheSizeAsked();
    void programIconOffersTheWindowSizes();
    void addressFitsAndIsCentred_data();
    void addressFitsAndIsCentred();
    void addressShownWithoutScheme_data();
    void addressShownWithoutScheme();
    void bannerLayout();
};

// Not a check: with ORBISK_ARTWORK_DIR set, the pictures are written there so
// they can be looked at.
void TestArtwork::initTestCase() {
    const QString folder = qEnvironmentVariable("ORBISK_ARTWORK_DIR");
    if (folder.isEmpty())
        return;
    QVERIFY(QDir().mkpath(folder));
    const QDir dir(folder);
    const QImage icon = SatelliteIcon();
    QVERIFY(icon.save(dir.filePath(u"icon.png"_s)));
    for (int size : IconSizes())
        QVERIFY(SatelliteIcon(size).save(dir.filePath(u"icon-%1.png"_s.arg(size))));
    QVERIFY(AddressPicture(u"https://www.example.org/"_s).save(dir.filePath(u"address.png"_s)));
    QVERIFY(AddressPicture(u"https://telemetry.very-long-ground-station-name.example.org/"_s)
                .save(dir.filePath(u"address-long.png"_s)));
    QVERIFY(SatelliteBanner().save(dir.filePath(u"banner.png"_s)));
}

void TestArtwork::sizeAndFormat_data() {
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QSize>("size");
    QTest::newRow("icon") << SatelliteIcon() << QSize(128, 128);
    QTest::newRow("address") << AddressPicture(u"https://www.example.org/"_s) << QSize(141, 17);
    QTest::newRow("banner") << SatelliteBanner() << QSize(300, 100);
}

void TestArtwork::sizeAndFormat() {
    QFETCH(QImage, image);
    QFETCH(QSize, size);
    QCOMPARE(image.size(), size);
    // 24-bit colour: no alpha channel, so no pixel can be transparent.
    QCOMPARE(image.format(), QImage::Format_RGB888);
}

void TestArtwork::iconOnWhiteGround() {
    const QImage icon = SatelliteIcon();
    // Nothing runs off the picture: the whole outer ring is ground.
    for (const QPoint& p : borderPixels(icon.size()))
        QVERIFY2(icon.pixel(p) == qRgb(255, 255, 255),
                 qPrintable(u"(%1, %2) is not white"_s.arg(p.x()).arg(p.y())));
    // The solar cells make up a good part of the picture.
    const int cells = countPixels(icon, icon.rect(), isCellBlue);
    QVERIFY2(cells > 128 * 128 / 6, qPrintable(u"%1 blue cell pixels"_s.arg(cells)));
}

void TestArtwork::iconAtEverySize_data() {
    QTest::addColumn<int>("size");
    for (int size : IconSizes())
        QTest::addRow("%d", size) << size;
}

// Every size is drawn for itself and stays legible: ground all round, the
// blue cells, and the dark outline of the cube, which a drawing with
// 128-pixel line widths would lose below 48 pixels.
void TestArtwork::iconAtEverySize() {
    QFETCH(int, size);
    const QImage icon = SatelliteIcon(size);
    QCOMPARE(icon.size(), QSize(size, size));
    QCOMPARE(icon.format(), QImage::Format_RGB888);
    for (const QPoint& p : borderPixels(icon.size()))
        QVERIFY2(icon.pixel(p) == qRgb(255, 255, 255),
                 qPrintable(u"(%1, %2) is not white"_s.arg(p.x()).arg(p.y())));
    const int cells = countPixels(icon, icon.rect(), isCellBlue);
    QVERIFY2(cells > size * size / 8, qPrintable(u"%1 blue cell pixels"_s.arg(cells)));
    if (size < 48) {
        const QImage shrunk =
            SatelliteIcon(256).scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const int outline = countPixels(icon, icon.rect(), isDark);
        const int faded = countPixels(shrunk, shrunk.rect(), isDark);
        QVERIFY2(outline * 10 > faded * 13,
                 qPrintable(u"%1 dark outline pixels, %2 when shrunk"_s.arg(outline).arg(faded)));
    }
}

void TestArtwork::programIconDrawnForTheSizeAsked_data() {
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("drawn");
    QTest::newRow("16") << QSize(16, 16) << 1.0 << 16;
    QTest::newRow("64") << QSize(64, 64) << 1.0 << 64;
    QTest::newRow("20, no window size") << QSize(20, 20) << 1.0 << 20;
    QTest::newRow("24 at 1.5") << QSize(24, 24) << 1.5 << 36;
    QTest::newRow("48 at 2") << QSize(48, 48) << 2.0 << 96;
    QTest::newRow("256, a large view") << QSize(256, 256) << 1.0 << 256;
    QTest::newRow("not square") << QSize(40, 32) << 1.0 << 32;
}

// Whatever size and device pixel ratio it is asked for, the program icon
// gives the satellite drawn for exactly those device pixels.
void TestArtwork::programIconDrawnForTheSizeAsked() {
    QFETCH(QSize, asked);
    QFETCH(qreal, ratio);
    QFETCH(int, drawn);
    const QIcon icon = ProgramIcon();
    QVERIFY(!icon.isNull());
    const QPixmap pixmap = icon.pixmap(asked, ratio);
    QCOMPARE(pixmap.size(), QSize(drawn, drawn));
    QCOMPARE(pixmap.devicePixelRatio(), ratio);
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB888);
    image.setDevicePixelRatio(1.0);
    QCOMPARE(image, SatelliteIcon(drawn));

    // Painted into a rectangle on a device of that ratio, too.
    QImage canvas(asked * ratio, QImage::Format_RGB32);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    icon.paint(&painter, QRect(QPoint(0, 0), QSize(drawn, drawn) / ratio));
    painter.end();
    canvas.setDevicePixelRatio(1.0);
    QCOMPARE(canvas.copy(0, 0, drawn, drawn).convertToFormat(QImage::Format_RGB888),
             SatelliteIcon(drawn));
}

// A platform that takes every size at once (X11) gets the sizes a window
// shows its icon at, none larger.
void TestArtwork::programIconOffersTheWindowSizes() {
    QList<QSize> expected;
    for (int size : WindowIconSizes())
        expected << QSize(size, size);
    QCOMPARE(ProgramIcon().availableSizes(), expected);
    QCOMPARE(WindowIconSizes().last(), 64);
}

void TestArtwork::addressFitsAndIsCentred_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("default") << u"https://www.example.org/"_s;
    QTest::newRow("short") << u"http://ab.io"_s;
    QTest::newRow("descender") << u"https://www.example.org/a_(b),c"_s;
    QTest::newRow("very long") << u"https://telemetry.ground-station.faculty-of-aerospace-"
                                  u"engineering.university.example.org/satellites/beacons/"_s;
}

void TestArtwork::addressFitsAndIsCentred() {
    QFETCH(QString, address);
    const QImage picture = AddressPicture(address);

    // Text that fits leaves the outer ring untouched, not even antialiased.
    for (const QPoint& p : borderPixels(picture.size()))
        QVERIFY2(picture.pixel(p) == paleGreen,
                 qPrintable(u"(%1, %2) is not the ground colour"_s.arg(p.x()).arg(p.y())));

    // Rows holding letters, top and bottom: as much room above as below.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
        if (countPixels(picture, QRect(0, y, picture.width(), 1), isDark) > 0) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    QVERIFY2(top >= 0, "no letters drawn");
    const int above = top;
    const int below = picture.height() - 1 - bottom;
    QVERIFY2(qAbs(above - below) <= 1,
             qPrintable(u"%1 rows above the text, %2 below"_s.arg(above).arg(below)));
}

void TestArtwork::addressShownWithoutScheme_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    QTest::newRow("https, trailing slash") << u"https://www.example.org/"_s << u"WWW.EXAMPLE.ORG"_s;
    QTest::newRow("http, lower case") << u"http://www.example.org"_s << u"WWW.EXAMPLE.ORG"_s;
    QTest::newRow("capital scheme") << u"HTTPS://Www.Example.Org/"_s << u"WWW.EXAMPLE.ORG"_s;
    QTest::newRow("path kept") << u"https://example.org/sat/"_s << u"EXAMPLE.ORG/SAT"_s;
}

// The picture of an address equals the picture of the text it should show.
void TestArtwork::addressShownWithoutScheme() {
    QFETCH(QString, address);
    QFETCH(QString, shown);
    const QImage picture = AddressPicture(address);
    QCOMPARE(picture, AddressPicture(shown));
    // Guard against a picture that ignores its text.
    QVERIFY(picture != AddressPicture(shown + u'X'));
}

void TestArtwork::bannerLayout() {
    const QImage banner = SatelliteBanner();
    const QRect left(0, 0, 100, banner.height());
    const QRect right(100, 0, banner.width() - 100, banner.height());

    QCOMPARE(banner.pixel(0, 0), qRgb(255, 255, 255));
    QVERIFY(countPixels(banner, left, isCellBlue) > 90 * 90 / 6);
    QCOMPARE(countPixels(banner, right, isCellBlue), 0);

    // The name: a solid block of dark letters in the upper half, on the right.
    QVERIFY(countPixels(banner, QRect(100, 0, 200, 55), isDark) > 500);

    // The rule below the pronunciation: a dark row across most of the right.
    int ruleRow = -1;
    for (int y = banner.height() / 2; y < banner.height() && ruleRow < 0; ++y) {
        if (countPixels(banner, QRect(right.left(), y, right.width(), 1), isDark) >
            right.width() * 3 / 4)
            ruleRow = y;
    }
    QVERIFY2(ruleRow >= 0, "no horizontal rule under the name");
    // ... with the pronunciation between the name and the rule.
    QVERIFY(countPixels(banner, QRect(100, 58, 200, ruleRow - 58),
                        [](QRgb p) { return qGray(p) < 160; }) > 50);
}

QTEST_MAIN(TestArtwork)
#include "tst_artwork.moc"
