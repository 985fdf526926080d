// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/artwork.h"
#include "ui/identity.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QStyleFactory>
#include <csignal>

int main(int argc, char* argv[]) {
    // A file-size limit must fail a save with a message, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbisk"));
    QApplication::setApplicationVersion(QStringLiteral("0.1"));
    // Names the installed desktop entry, so a desktop (on Wayland, where the
    // window has no icon of its own) shows the window with its icon and name.
    QApplication::setDesktopFileName(QString::fromUtf8(orbisk::kAppId));
    // One look on every desktop, so the fixed colours and geometry hold.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(orbisk::ProgramIcon());

    orbisk::MainWindow window;
    window.show();
    return QApplication::exec();
}
