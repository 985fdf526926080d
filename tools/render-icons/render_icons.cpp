// SPDX-License-Identifier: GPL-3.0-or-later
// Build-time tool: renders the program icon for the desktop, as a scalable
// SVG and as a PNG at every one of orbisk::IconSizes, into a hicolor icon
// theme tree:
//
//     render-icons OUTPUT-FOLDER ICON-NAME
//
// writes OUTPUT-FOLDER/hicolor/scalable/apps/ICON-NAME.svg and
// OUTPUT-FOLDER/hicolor/NxN/apps/ICON-NAME.png. Every file comes from
// orbisk::PaintSatelliteIcon, the same drawing as the window's icon; the
// files get a transparent ground so the icon sits on any panel or menu.

#include "ui/artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

bool fail(const QString& message) {
    QTextStream(stderr) << "render-icons: " << message << '\n';
    return false;
}

bool writePng(const QDir& root, const QString& name, int size) {
    const QString folder = u"hicolor/%1x%1/apps"_s.arg(size);
    if (!root.mkpath(folder))
        return fail(u"cannot create "_s + root.filePath(folder));
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    orbisk::PaintSatelliteIcon(painter, QRectF(0, 0, size, size), size);
    painter.end();
    const QString file = root.filePath(folder + u'/' + name + u".png"_s);
    return image.save(file, "PNG") || fail(u"cannot write "_s + file);
}

bool writeSvg(const QDir& root, const QString& name) {
    // Drawn in full detail: a scalable icon is shown large as often as small,
    // and the fixed sizes below 48 pixels have PNGs of their own.
    constexpr int size = 128;
    const QString folder = u"hicolor/scalable/apps"_s;
    if (!root.mkpath(folder))
        return fail(u"cannot create "_s + root.filePath(folder));
    const QString file = root.filePath(folder + u'/' + name + u".svg"_s);
    QSvgGenerator svg;
    svg.setFileName(file);
    svg.setSize(QSize(size, size));
    svg.setViewBox(QRect(0, 0, size, size));
    svg.setResolution(96); // the CSS pixel: width and height come out as 128 px

    svg.setTitle(u"Orbisk"_s);
    svg.setDescription(u"The Orbisk program icon: a cube satellite with solar cells"_s);
    QPainter painter;
    if (!painter.begin(&svg))
        return fail(u"cannot write "_s + file);
    orbisk::PaintSatelliteIcon(painter, QRectF(0, 0, size, size), size);
    return painter.end() || fail(u"cannot write "_s + file);
}

} // namespace

int main(int argc, char* argv[]) {
    // No window: the offscreen platform gives the painters their default font
    // (the SVG records it) without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: render-icons OUTPUT-FOLDER ICON-NAME\n";
        return 2;
    }
    const QDir root(args.at(1));
    const QString& name = args.at(2);
    bool ok = writeSvg(root, name);
    for (int size : orbisk::IconSizes())
        ok = writePng(root, name, size) && ok;
    return ok ? 0 : 1;
}
