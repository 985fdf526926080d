// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A label showing a picture drawn in code for the device pixel ratio of the
// screen its window is on. It is drawn when the label is made, and drawn
// again whenever that ratio is no longer the one it was drawn for: when the
// window is first shown on another screen than the primary one, when it
// moves to a screen with another ratio, and (Qt 6.6 on) when its screen's
// ratio changes. The label keeps its size in device-independent pixels.

#include <QImage>
#include <QLabel>

#include <functional>

namespace orbisk {

class PictureLabel final : public QLabel {
    Q_OBJECT
public:
    // `draw` gives the picture for a device pixel ratio, as an image that
    // carries that ratio (AddressPicture, SatelliteBanner).
    using Draw = std::function<QImage(qreal devicePixelRatio)>;

    PictureLabel(Draw draw, QWidget* parent);

    // The device pixel ratio the picture shown was drawn for.
    qreal drawnRatio() const { return drawnRatio_; }

protected:
    bool event(QEvent* event) override;

private:
    void drawForScreen();

    Draw draw_;
    qreal drawnRatio_ = 0;
};

} // namespace orbisk
