// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window.h"

#include "about_box.h"
#include "artwork.h"
#include "caption_frame.h"
#include "controls.h"
#include "decoding/change_handler.h"
#include "decoding/number_format.h"
#include "entry_guard.h"
#include "fonts.h"
#include "key_filter.h"
#include "picture_label.h"
#include "report/report.h"
#include "twips.h"
#include "ui/identity.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace orbisk {

using namespace Qt::StringLiterals;

namespace {

const QColor kWindowGrey(224, 224, 224);
const QColor kCaptionGrey(128, 128, 128);

constexpr int kClientWidth = 6585;
constexpr int kClientHeight = 7050;

// The frames: caption and place on the window.
struct FramePlace {
    const char* caption;
    QRect place;
};
const std::array<FramePlace, 6> kFrames{{
    {"", {}},
    {"CW Values", TwipsRect(120, 120, 3135, 2655)},
    {"Status ", TwipsRect(3360, 120, 3135, 2655)},
    {"Power", TwipsRect(120, 2880, 3135, 3375)},
    {"Temperature", TwipsRect(3360, 2880, 3135, 3375)},
    {"Time ticks", TwipsRect(120, 6360, 5175, 615)},
}};

// Rows of the "CW Values" frame: the fixed first group, then UT2 to UT6.
constexpr int kGroupRowTop = 360;
constexpr int kGroupRowStep = 360;
constexpr int kGroupCaptionLeft = 120;
constexpr int kGroupCaptionWidth = 495;
constexpr int kGroupCaptionHeight = 255;
constexpr int kEntryLeft = 720;
constexpr int kEntryWidth = 2175;
constexpr int kEntryHeight = 330;
constexpr int kPictureHeight = 255;

// Readout rows. The columns depend on the container; a row's own values are
// its top and the widths of its caption and unit labels.
struct Columns {
    int captionLeft;
    int boxLeft;
    int boxWidth;
    int unitLeft;
};
constexpr Columns ColumnsOf(Frame frame) {
    switch (frame) {
    case Frame::Status:
        return {240, 1680, 1095, 3480};
    case Frame::Power:
        return {240, 1680, 615, 2400};
    case Frame::Temperature:
        return {240, 1800, 615, 2520};
    case Frame::None:
        break;
    }
    return {7080, 8520, 615, 9240}; // spare slots, right of the visible window
}
struct Row {
    int top;
    int captionWidth;
    int unitWidth;
};
constexpr std::array<Row, kSlotCount> kRows{{
    {360, 1335, 375},  {600, 1335, 375},  {840, 1215, 375},  {1080, 1215, 375}, // 0-3
    {1320, 975, 375},  {1560, 975, 375},  {1800, 1335, 375}, {2040, 975, 375},  // 4-7
    {2280, 1335, 375}, {2640, 1335, 375}, {2040, 1215, 375}, {2280, 1215, 375}, // 8-11
    {2040, 1455, 135}, {360, 975, 375},   {600, 975, 375},   {840, 975, 375},   // 12-15
    {1080, 975, 375},  {1320, 975, 375},  {1560, 975, 375},  {360, 1095, 135},  // 16-19
    {600, 1095, 135},  {840, 1095, 255},  {1080, 1095, 255}, {1320, 1095, 255}, // 20-23
    {1560, 1095, 255}, {2760, 1095, 255}, {1560, 1095, 375}, {1800, 1095, 375}, // 24-27
    {2280, 1455, 135}, {2880, 1335, 375},                                       // 28-29
}};
constexpr int kLabelHeight = 255;
constexpr int kBoxHeight = 285;

// Tab order of the readout boxes after the Save button.
constexpr std::array<int, 28> kReadoutTabOrder{0,  1,  2,  7,  3,  4,  5,  6,  8, 29,
                                               18, 17, 16, 15, 14, 13, 11, 10, 9, 28,
                                               25, 24, 23, 22, 21, 20, 19, 12};

int FrameNumber(Frame frame) {
    switch (frame) {
    case Frame::Status:
        return 2;
    case Frame::Power:
        return 3;
    case Frame::Temperature:
        return 4;
    case Frame::None:
        break;
    }
    return 0;
}

QString Latin1(const char* text) {
    return QString::fromLatin1(text);
}

QLineEdit* MakeReadoutBox(const QString& name, const QString& accessibleName, const QFont& font,
                          QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setFont(font);
    box->setAccessibleName(accessibleName);
    box->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return box;
}

// Shows `text` in a readout box from its start, so that a text too long for
// the box shows its beginning; a selection made in the box goes. The decoders
// write every readout of a group on each keystroke, and most of those writes
// repeat what the box shows: they leave the box alone.
void ShowReadout(QLineEdit* box, const QString& text) {
    if (box->text() == text && box->cursorPosition() == 0 && !box->hasSelectedText())
        return;
    box->setText(text);
    box->setCursorPosition(0);
}

// The home page, which the picture of the fixed first group shows.
QString HomePage() {
    return QString::fromUtf8(kHomePage);
}

} // namespace

MainWindow::MainWindow(const QString& decimalSeparator)
    : decimalSeparator_(decimalSeparator.isEmpty() ? RegionalDecimalSeparator() : decimalSeparator),
      keyFilter_(new KeyFilter(this)) {
    setObjectName(u"Form1"_s);
    setWindowTitle(u"  Orbisk"_s);
    setWindowIcon(ProgramIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    // Fixed colours: light grey window, black text, white text boxes.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowGrey);
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    setPalette(pal);
    setFont(SansFont(true));

    auto* client = new QWidget(this);
    client->setObjectName(u"client"_s);
    client->setFixedSize(Px(kClientWidth), Px(kClientHeight));
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    buildFrames(client);
    buildEntries();
    buildSlots(client);
    buildMenu();
    orderTabs();

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - frameGeometry().center() + pos());
    Text1[1]->setFocus();
}

// The about box has no owner and outlives a closed main window; it goes when
// the program ends.
MainWindow::~MainWindow() {
    delete about_;
}

void MainWindow::buildFrames(QWidget* client) {
    for (std::size_t i = 1; i < kFrames.size(); ++i) {
        auto* frame = new CaptionFrame(Latin1(kFrames[i].caption), kCaptionGrey, client);
        frame->setObjectName(u"Frame%1"_s.arg(i));
        frame->setGeometry(kFrames[i].place);
        Frame[i] = frame;
    }

    // A rule under the menu bar, wider than the window on both sides.
    Line1 = new QWidget(client);
    Line1->setObjectName(u"Line1"_s);
    Line1->setGeometry(Px(-2160), 0, Px(17880 + 2160), 1);
    Line1->setAutoFillBackground(true);
    QPalette linePalette = Line1->palette();
    linePalette.setColor(QPalette::Window, linePalette.color(QPalette::WindowText));
    Line1->setPalette(linePalette);

    Print = new QPushButton(u"Save"_s, client);
    Print->setObjectName(u"Print"_s);
    Print->setGeometry(TwipsRect(5520, 6480, 975, 495));
    Print->setAutoDefault(false);
    Print->setDefault(false);
    connect(Print, &QPushButton::clicked, this, &MainWindow::save);
}

void MainWindow::buildEntries() {
    CaptionFrame* cw = Frame[1];
    const QFont entryFont = EntryFont();

    UT1 = PlaceLabel(
        new QLabel(cw), u"UT1"_s, u"UT1"_s, font(),
        TwipsRect(kGroupCaptionLeft, kGroupRowTop, kGroupCaptionWidth, kGroupCaptionHeight));

    // Drawn at the device pixel ratio of the window's screen: on a scaled
    // screen the letters are drawn finer, not blown up from 141 x 17 pixels.
    Picture1 = new PictureLabel([](qreal ratio) { return AddressPicture(HomePage(), ratio); }, cw);
    Picture1->setObjectName(u"Picture1"_s);
    Picture1->setGeometry(TwipsRect(kEntryLeft, kGroupRowTop, kEntryWidth, kPictureHeight));
    Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Picture1->setLineWidth(1);
    Picture1->setMidLineWidth(0);
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Picture1->setFocusPolicy(Qt::TabFocus);
    Picture1->setAccessibleName(u"UT1"_s);
    Picture1->setAccessibleDescription(HomePage());

    for (int i = kFirstGroup; i <= kLastGroup; ++i) {
        const Group& group = GroupAt(i);
        const int top = kGroupRowTop + kGroupRowStep * i;
        const QString caption = Latin1(group.caption);

        Label1[i] =
            PlaceLabel(new QLabel(cw), u"Label1(%1)"_s.arg(i), caption, font(),
                       TwipsRect(kGroupCaptionLeft, top, kGroupCaptionWidth, kGroupCaptionHeight));

        auto* entry = new QLineEdit(cw);
        entry->setObjectName(u"Text1(%1)"_s.arg(i));
        entry->setGeometry(TwipsRect(kEntryLeft, top, kEntryWidth, kEntryHeight));
        entry->setFont(entryFont);
        entry->setMaxLength(group.maxLength);
        new EntryGuard(entry); // every edit path: never over the length
        entry->setAccessibleName(caption);
        // All typing comes as key presses, so the key filter sees every
        // character; input methods would bypass it.
        entry->setAttribute(Qt::WA_InputMethodEnabled, false);
        entry->installEventFilter(keyFilter_);
        Label1[i]->setBuddy(entry);
        connect(entry, &QLineEdit::textChanged, this, [this, i] { onEntryChanged(i); });
        Text1[i] = entry;
    }
}

void MainWindow::buildSlots(QWidget* client) {
    const QFont regular = SansFont(false);
    for (int i = 0; i < kSlotCount; ++i) {
        const Slot& slot = SlotAt(i);
        const int frameNumber = FrameNumber(slot.frame);
        QWidget* container = frameNumber == 0 ? client : Frame[frameNumber];
        const Columns c = ColumnsOf(slot.frame);
        const Row& row = kRows[static_cast<std::size_t>(i)];
        const QString caption = Latin1(slot.caption);

        Label3[i] = PlaceLabel(new QLabel(container), u"Label3(%1)"_s.arg(i), caption, regular,
                               TwipsRect(c.captionLeft, row.top, row.captionWidth, kLabelHeight));
        if (*slot.tooltip != '\0')
            Label3[i]->setToolTip(Latin1(slot.tooltip));

        Text3[i] = MakeReadoutBox(u"Text3(%1)"_s.arg(i), caption, regular, container);
        Text3[i]->setGeometry(TwipsRect(c.boxLeft, row.top, c.boxWidth, kBoxHeight));
        Label3[i]->setBuddy(Text3[i]);

        Label4[i] =
            PlaceLabel(new QLabel(container), u"Label4(%1)"_s.arg(i), Latin1(slot.unit), regular,
                       TwipsRect(c.unitLeft, row.top, row.unitWidth, kLabelHeight));
    }

    Text2 = MakeReadoutBox(u"Text2"_s, u"Time ticks"_s, font(), Frame[5]);
    Text2->setGeometry(TwipsRect(120, 240, 4935, 285));
}

void MainWindow::buildMenu() {
    MnuF = menuBar()->addMenu(u"File"_s);
    MnuF->setObjectName(u"MnuF"_s);
    MnuExit = MnuF->addAction(u"Exit"_s);
    MnuExit->setObjectName(u"MnuExit"_s);
    connect(MnuExit, &QAction::triggered, this, [] {
        // Ends the program at once: every window closes, nothing is asked.
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });

    MenuInfo = menuBar()->addAction(u"Info"_s);
    MenuInfo->setObjectName(u"MenuInfo"_s);
    connect(MenuInfo, &QAction::triggered, this, &MainWindow::showInfo);
}

void MainWindow::orderTabs() {
    QList<QWidget*> order;
    for (int i = kFirstGroup; i <= kLastGroup; ++i)
        order << Text1[i];
    order << Print;
    for (int slot : kReadoutTabOrder)
        order << Text3[static_cast<std::size_t>(slot)];
    order << Text2 << Text3[26] << Text3[27] << Picture1;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void MainWindow::onEntryChanged(int index) {
    HandleGroupChange(*this, index, decimalSeparator_);
    emit groupDecoded(index);
}

AboutBox* MainWindow::aboutBox() const {
    return about_;
}

void MainWindow::save() {
    const SaveResult result = SaveReport(*this);
    if (!result.ok)
        QMessageBox::warning(this, u"Orbisk"_s, result.message);
}

void MainWindow::showInfo() {
    // One box at a time: while it is open, Info brings it to the front.
    if (!about_) {
        about_ = new AboutBox;
        about_->move(geometry().center() - about_->rect().center());
    }
    about_->show();
    about_->raise();
    about_->activateWindow();
}

QString MainWindow::entryText(int index) const {
    return Text1.at(index)->text();
}

int MainWindow::entryMaxLength(int index) const {
    return Text1.at(index)->maxLength();
}

void MainWindow::setEntryColour(int index, Rgb colour) {
    QLineEdit* entry = Text1.at(index);
    const QColor base(colour.red, colour.green, colour.blue);
    // Most keystrokes leave a box as complete or incomplete as it was; a new
    // palette would only repaint it in the colour it already has.
    if (entry->palette().color(QPalette::Base) == base)
        return;
    QPalette pal = entry->palette();
    pal.setColor(QPalette::Base, base);
    entry->setPalette(pal);
}

QString MainWindow::slotText(int slot) const {
    return Text3.at(static_cast<std::size_t>(slot))->text();
}

void MainWindow::setSlotText(int slot, const QString& text) {
    ShowReadout(Text3.at(static_cast<std::size_t>(slot)), text);
}

QString MainWindow::slotCaption(int slot) const {
    return Label3.at(static_cast<std::size_t>(slot))->text();
}

QString MainWindow::slotUnit(int slot) const {
    return Label4.at(static_cast<std::size_t>(slot))->text();
}

QString MainWindow::ticksText() const {
    return Text2->text();
}

void MainWindow::setTicksText(const QString& text) {
    ShowReadout(Text2, text);
}

} // namespace orbisk
