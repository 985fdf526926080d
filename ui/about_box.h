// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The about box: banner, program name, copyright, call sign, version and two
// links, to the author's home page and e-mail address.

#include <QLabel>
#include <QWidget>

class QFrame;

namespace orbisk {

// A label that reports a click of the left mouse button.
class LinkLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The version text, "Version 0.1 BETA    (December 21, 2009)".
QString VersionText();

class AboutBox final : public QWidget {
    Q_OBJECT
public:
    // A window of its own, without owner; it deletes itself when closed.
    AboutBox();

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    LinkLabel* Label4 = nullptr;
    LinkLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QFrame* Frame1 = nullptr;
};

} // namespace orbisk
