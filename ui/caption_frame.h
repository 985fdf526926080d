// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A frame with an etched border and a caption in its top-left edge, in a
// caption colour of its own.

#include <QColor>
#include <QWidget>

namespace orbisk {

class CaptionFrame final : public QWidget {
    Q_OBJECT
public:
    CaptionFrame(const QString& caption, QColor captionColour, QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    QColor captionColour() const { return captionColour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    QColor captionColour_;
};

} // namespace orbisk
