// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace orbisk {

namespace {

QString gReportPath;

constexpr qint16 kCaptionWidth = 18;
constexpr qint16 kTextWidth = 8;
constexpr qint16 kWideUnit = 10;
constexpr qint16 kNarrowUnit = 4;
// A unit width of 0 leaves the unit as it is: the status rows.
constexpr qint16 kBareUnit = 0;

// Caption, separator, readout text and unit of one slot.
QString Cell(const Readout& readout, int slot, qint16 unitWidth) {
    return PadRight(readout.slotCaption(slot), kCaptionWidth) + u" :  "_s +
           PadRight(readout.slotText(slot), kTextWidth) +
           PadRight(readout.slotUnit(slot), unitWidth);
}

QString TwoColumns(const Readout& readout, int left, int right, qint16 rightUnitWidth) {
    return Cell(readout, left, kWideUnit) + Cell(readout, right, rightUnitWidth);
}

QString FailureMessage(const QString& path, const QString& reason) {
    return u"The report could not be saved to %1: %2"_s.arg(path, reason);
}

} // namespace

QString ReportPath() {
    return gReportPath;
}

QString PadRight(const QString& text, qint16 width) {
    if (width <= text.size())
        return text;
    return text + QString(width - text.size(), u' ');
}

QStringList ReportLines(const Readout& readout) {
    QStringList lines;
    lines << u"VE-DE OBC Time      : "_s + readout.ticksText();
    lines << QString(71, u'=');
    lines << QString();
    // Solar currents beside the panel temperatures of the same face.
    for (int face = 0; face < 6; ++face)
        lines << TwoColumns(readout, 13 + face, 19 + face, kNarrowUnit);
    lines << QString();
    lines << TwoColumns(readout, 9, 29, kNarrowUnit);
    lines << TwoColumns(readout, 10, 11, kNarrowUnit);
    lines << TwoColumns(readout, 12, 28, kWideUnit);
    lines << Cell(readout, 25, kWideUnit);
    lines << QString();
    for (int slot = 0; slot <= 8; ++slot)
        lines << Cell(readout, slot, kBareUnit);
    return lines;
}

SaveResult SaveReport(const Readout& readout) {
    if (gReportPath.isEmpty())
        gReportPath = u"orbisk.tlm"_s;

    SaveResult result;
    result.path = QFileInfo(gReportPath).absoluteFilePath();

    QByteArray bytes;
    for (const QString& line : ReportLines(readout)) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }

    // QSaveFile writes a temporary file in the same directory and renames it
    // over the report on commit; on any failure the temporary file is removed
    // and the previous report stays as it was.
    QSaveFile file(result.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        result.message = FailureMessage(result.path, file.errorString());
        return result;
    }
    // Unbuffered, so that every write reaches the file here and not in
    // commit(). A write the disk cuts short returns a short count with no
    // error set; only writing the rest again fails with the system's reason.
    for (qsizetype written = 0; written < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            result.message = FailureMessage(result.path, file.errorString());
            file.cancelWriting();
            file.commit(); // removes the temporary file
            return result;
        }
        written += n;
    }
    if (!file.commit()) {
        result.message = FailureMessage(result.path, file.errorString());
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace orbisk
