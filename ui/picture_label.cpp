// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_label.h"

#include <QEvent>
#include <QPixmap>

#include <utility>

namespace orbisk {

PictureLabel::PictureLabel(Draw draw, QWidget* parent) : QLabel(parent), draw_(std::move(draw)) {
    drawForScreen();
}

bool PictureLabel::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:                 // the window now has its screen
    case QEvent::ScreenChangeInternal: // sent to every widget of a window that changed screens
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    case QEvent::DevicePixelRatioChange:
#endif
        drawForScreen();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

void PictureLabel::drawForScreen() {
    const qreal ratio = devicePixelRatio();
    if (ratio == drawnRatio_)
        return;
    drawnRatio_ = ratio;
    setPixmap(QPixmap::fromImage(draw_(ratio)));
}

} // namespace orbisk
