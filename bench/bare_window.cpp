// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for Orbisk's start-up: the least a Qt Widgets program does to
// show a window like Orbisk's. A main window of the same size, with a menu bar
// and a line edit, so that it starts the font system and the menu bar's
// set-up as Orbisk does: what the comparison leaves is Orbisk's own work.
//
// Built a second time with BARE_WINDOW_PLAIN defined, it shows an empty
// QWidget instead, which draws no text at all: the yardstick of the figures
// before December 2026, kept for reference.

#include <QApplication>
#include <QWidget>
#ifndef BARE_WINDOW_PLAIN
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
#ifdef BARE_WINDOW_PLAIN
    QWidget window;
#else
    // Orbisk's client area is 439 x 470 pixels, below its menu bar.
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"));
    auto* client = new QWidget;
    client->setFixedSize(439, 470);
    auto* entry = new QLineEdit(client);
    entry->setGeometry(48, 48, 145, 22);
    window.setCentralWidget(client);
    window.adjustSize(); // sizes the window before it is made, as Orbisk does
#endif
    window.show();
    return QApplication::exec();
}
