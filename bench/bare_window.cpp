// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for Orbisk's start-up: the least a Qt Widgets program does to
// show a window. Built a second time with BARE_WINDOW_TEXT defined, the window
// shows one line of text, which starts the font system as well: a reference
// for how much of a start-up that alone costs.

#include <QApplication>
#include <QWidget>
#ifdef BARE_WINDOW_TEXT
#include <QLabel>
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
#ifdef BARE_WINDOW_TEXT
    auto* label = new QLabel(QStringLiteral("Orbisk"), &window);
    label->move(10, 10);
#endif
    window.show();
    return QApplication::exec();
}
