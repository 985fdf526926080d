// SPDX-License-Identifier: GPL-3.0-or-later
#include "status.h"

#include "hex_field.h"
#include "number_format.h"

namespace orbisk {

namespace {

// Splits the UT3 text into slots 0 to 9. DecodeUT3 reads its four two-digit fields in turn and
// hands each present value to the helper for that byte, which masks out the bits and writes the
// texts to the Readout. An absent field writes nothing, so its slots keep their earlier text.
enum StatusSlot {
    kUplinkCounter = 0,
    kCameraCounter = 1,
    kSelCounter = 2,
    kAntenna = 3,
    kCwDuty = 4,
    kStartCause = 5,
    kChargeStatus = 6,
    kObcSurvival = 7,
    kTxTncSurvival = 8,
    kRssiFirstLink = 9,
};

constexpr double kRssiFactor = 4.8011718;
constexpr double kRssiFullScale = 255;

QString Text(const char* latin1) {
    return QString::fromLatin1(latin1);
}

// Two counters share the byte: 0xA7 gives 7 from the low five bits and 160 / 32 = 5 from the top
// three.
void FirstStatusByte(Readout& out, int v) {
    out.setSlotText(kUplinkCounter, QString::number(v & 0x1F));
    out.setSlotText(kCameraCounter, QString::number((v & 0xE0) / 32));
}

void SecondStatusByte(Readout& out, int v) {
    static constexpr const char* kCwDutyTexts[] = {"NORMAL", "SMALLER", "DEFAULT", "LARGER"};
    out.setSlotText(kSelCounter, QString::number(v & 7));
    out.setSlotText(kAntenna, Text((v & 0x08) != 0 ? "DEPLOYED" : "UNDEPLOYED"));
    // The mask limits the index to 0 to 3, matching the four texts; 0x6A gives 32 / 16 = 2,
    // DEFAULT.
    out.setSlotText(kCwDuty, Text(kCwDutyTexts[(v & 0x30) / 16]));
    out.setSlotText(kStartCause, Text((v & kStartCauseMask) != 0 ? "NORMAL" : "TIMER"));
    out.setSlotText(kChargeStatus, Text((v & kChargeStatusMask) != 0 ? "QUICK" : "STOP"));
}

void SurvivalByte(Readout& out, int v) {
    // Only the all-clear code is shown; any other code leaves both words as
    // they stand.
    if (v != 0)
        return;
    out.setSlotText(kObcSurvival, Text("ALIVE"));
    out.setSlotText(kTxTncSurvival, Text("WAITING"));
}

void SignalStrengthByte(Readout& out, int v, const QString& separator) {
    // Scales linearly, in floating point: 255 gives the full 4.8011718 and 128 about 2.41.
    const double dbu = (kRssiFactor * v) / kRssiFullScale;
    out.setSlotText(kRssiFirstLink, FormatOneDecimal(dbu, separator));
}

} // namespace

void DecodeUT3(Readout& readout, const QString& groupText, const QString& decimalSeparator) {
    const auto fields = GroupAt(2).fields;
    const auto value = [&](std::size_t i) { return FieldValue(groupText, fields[i]); };
    if (const auto v = value(0))
        FirstStatusByte(readout, *v);
    if (const auto v = value(1))
        SecondStatusByte(readout, *v);
    if (const auto v = value(2))
        SurvivalByte(readout, *v);
    if (const auto v = value(3))
        SignalStrengthByte(readout, *v, decimalSeparator);
}

} // namespace orbisk
