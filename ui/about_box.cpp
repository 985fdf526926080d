// SPDX-License-Identifier: GPL-3.0-or-later
#include "about_box.h"

#include "artwork.h"
#include "controls.h"
#include "fonts.h"
#include "picture_label.h"
#include "shell_link.h"
#include "twips.h"
#include "ui/identity.h"

#include <QFrame>
#include <QMouseEvent>

namespace orbisk {

using namespace Qt::StringLiterals;

namespace {

// In twips, like the TwipsRect places below. At 15 twips to the pixel, where the 4500 x 1500
// banner label matches the 300 x 100 banner, the box is 277 x 305 pixels.
constexpr int kClientWidth = 4155;
constexpr int kClientHeight = 4575;
const QColor kLinkBlue(0, 0, 255);

// The underline has to be set before PlaceLabel, which hands the label a copy of the font. The
// palette is likewise a copy, so it takes effect only once set back.
LinkLabel* MakeLink(QWidget* parent, const QString& name, const QString& text, const QRect& place) {
    auto* link = new LinkLabel(parent);
    QFont font = SansFont(false);
    font.setUnderline(true);
    PlaceLabel(link, name, text, font, place);
    QPalette pal = link->palette();
    pal.setColor(QPalette::WindowText, kLinkBlue);
    link->setPalette(pal);
    link->setAccessibleName(text);
    return link;
}

} // namespace

// A click counts on release, and only if the pointer is still over the label: Qt sends the release
// to the widget that was pressed, so dragging off first cancels it.
void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

QString VersionText() {
    return u"Version "_s + u"0.1 BETA"_s + u"    ("_s + u"December 21, 2009"_s + u")"_s;
}

AboutBox::AboutBox() : QWidget(nullptr) {
    setObjectName(u"Form2"_s);
    // Closing deletes the box and its child widgets, so create it with new and keep no plain
    // pointer to it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u" Info"_s);
    setWindowIcon(ProgramIcon());
    // CustomizeWindowHint drops the default title bar buttons, leaving just those named here: no
    // minimize or maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(Px(kClientWidth), Px(kClientHeight));

    // Child labels inherit these colours, whatever the desktop theme; MakeLink then overrides the
    // text colour for the links.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    const QFont regular = SansFont(false);
    const QFont bold = SansFont(true);

    // Drawn at the device pixel ratio of the box's screen, as the main
    // window's address picture.
    Image1 = new PictureLabel([](qreal ratio) { return SatelliteBanner(ratio); }, this);
    Image1->setObjectName(u"Image1"_s);
    // The banner is wider than the box: its right-hand edge is cut off.
    Image1->setGeometry(TwipsRect(120, 120, 4500, 1500));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    PlaceLabel(Label1 = new QLabel(this), u"Label1"_s, u"Orbisk"_s, SansFont(12, true),
               TwipsRect(240, 1800, 3615, 375));
    PlaceLabel(Label3 = new QLabel(this), u"Label3"_s, QString::fromUtf8(kCopyright), regular,
               TwipsRect(240, 2280, 3015, 255));
    PlaceLabel(Label8 = new QLabel(this), u"Label8"_s, QString::fromUtf8(kCallSign), bold,
               TwipsRect(240, 2640, 735, 255));

    Frame1 = new QFrame(this);
    Frame1->setObjectName(u"Frame1"_s);
    Frame1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Frame1->setGeometry(TwipsRect(240, 3000, 3495, 615));
    // A child of Frame1, so its place counts from the frame's corner: (120, 240) here is (360,
    // 3240) in the box.
    PlaceLabel(Label2 = new QLabel(Frame1), u"Label2"_s, VersionText(), regular,
               TwipsRect(120, 240, 3255, 255));
    // Must follow PlaceLabel, which aligns left.
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    PlaceLabel(Label6 = new QLabel(this), u"Label6"_s, u"Homepage:"_s, regular,
               TwipsRect(480, 3840, 855, 255));
    PlaceLabel(Label7 = new QLabel(this), u"Label7"_s, u"e-mail:"_s, regular,
               TwipsRect(480, 4200, 615, 255));

    // Each link shows the address its click passes on.
    const QString homePage = QString::fromUtf8(kHomePage);
    const QString email = QString::fromUtf8(kEmailAddress);
    Label4 = MakeLink(this, u"Label4"_s, homePage, TwipsRect(1440, 3840, 1815, 255));
    Label5 = MakeLink(this, u"Label5"_s, email, TwipsRect(1440, 4200, 1815, 255));
    // The address is captured by value because the local string is gone when the constructor
    // returns.
    connect(Label4, &LinkLabel::clicked, this, [homePage] { OpenUrl(homePage); });
    connect(Label5, &LinkLabel::clicked, this, [email] { SendMail(email); });
}

} // namespace orbisk
