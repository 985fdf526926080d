// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/artwork.h"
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
    QApplication::setDesktopFileName(QStringLiteral("orbisk"));
    // One look on every desktop, so the fixed colours and geometry hold.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(orbisk::ProgramIcon());

    orbisk::MainWindow window;
    window.show();
    return QApplication::exec();
}
