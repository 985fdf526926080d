// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Orbisk's main window: five entry boxes for the beacon groups UT2 to UT6,
// the 30 readout slots and the time ticks readout in their frames, the Save
// button and the File and Info menus. It is the readout display that the
// change handler and the report work through.

#include "decoding/readout.h"

#include <QMainWindow>
#include <QPointer>
#include <array>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QWidget;

namespace orbisk {

class AboutBox;
class CaptionFrame;
class KeyFilter;

class MainWindow final : public QMainWindow, public Readout {
    Q_OBJECT
public:
    // `decimalSeparator` is the separator of the one-decimal readouts; by
    // default the one of the user's regional settings.
    explicit MainWindow(const QString& decimalSeparator = QString());
    ~MainWindow() override;

    // Readout
    QString entryText(int index) const override;
    int entryMaxLength(int index) const override;
    void setEntryColour(int index, Rgb colour) override;
    QString slotText(int slot) const override;
    void setSlotText(int slot, const QString& text) override;
    QString slotCaption(int slot) const override;
    QString slotUnit(int slot) const override;
    QString ticksText() const override;
    void setTicksText(const QString& text) override;

    // The controls, by their names in the window. Arrays are indexed as the
    // controls are: Text1 1 to 5 (index 0 unused), slots 0 to 29.
    std::array<QLineEdit*, kGroupCount + 1> Text1{};
    std::array<QLabel*, kGroupCount + 1> Label1{};
    std::array<QLineEdit*, kSlotCount> Text3{};
    std::array<QLabel*, kSlotCount> Label3{};
    std::array<QLabel*, kSlotCount> Label4{};
    QLineEdit* Text2 = nullptr;
    QLabel* UT1 = nullptr;
    QLabel* Picture1 = nullptr;
    QWidget* Line1 = nullptr;
    QPushButton* Print = nullptr;
    std::array<CaptionFrame*, 6> Frame{}; // Frame1 to Frame5 (index 0 unused)
    QMenu* MnuF = nullptr;
    QAction* MnuExit = nullptr;
    QAction* MenuInfo = nullptr;

    // The about box while it is open.
    AboutBox* aboutBox() const;

signals:
    // After the change handler has run for entry box `index`.
    void groupDecoded(int index);

private:
    void buildFrames(QWidget* client);
    void buildEntries();
    void buildSlots(QWidget* client);
    void buildMenu();
    void orderTabs();
    void onEntryChanged(int index);
    void showInfo();
    void save();

    QString decimalSeparator_;
    KeyFilter* keyFilter_ = nullptr;
    QPointer<AboutBox> about_;
};

} // namespace orbisk
