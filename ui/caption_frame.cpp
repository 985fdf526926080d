// SPDX-License-Identifier: GPL-3.0-or-later
#include "caption_frame.h"

#include <QPainter>

namespace orbisk {

namespace {
constexpr int kCaptionIndent = 8; // pixels from the left edge to the caption
constexpr int kCaptionGap = 2;    // clear space on each side of the caption
} // namespace

CaptionFrame::CaptionFrame(const QString& caption, QColor captionColour, QWidget* parent)
    : QWidget(parent), caption_(caption), captionColour_(captionColour) {
    setAutoFillBackground(true);
    setAccessibleName(caption.trimmed());
}

void CaptionFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics metrics(font());
    const int lineY = metrics.height() / 2;
    const QRect box = rect().adjusted(0, lineY, -2, -2);

    // Etched border: a dark line with a light one beside it.
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(box);
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(box.translated(1, 1));

    if (caption_.isEmpty())
        return;
    const int textWidth = metrics.horizontalAdvance(caption_);
    const QRect captionRect(kCaptionIndent - kCaptionGap, 0, textWidth + 2 * kCaptionGap,
                            metrics.height());
    p.fillRect(captionRect, palette().color(QPalette::Window));
    p.setPen(captionColour_);
    p.drawText(captionRect, Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

} // namespace orbisk
