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

// The report layout, written once for every kind of output. A sink appends
// to the line being built:
//   fixed(text)             an ASCII text as it stands
//   ticks()                 the text of the time ticks readout
//   caption/text/unit(slot, width)
//                           that part of a slot, filled with spaces to `width`
//                           characters (never cut)
//   endLine()               ends the line
template <class Sink> void Cell(Sink& sink, int slot, qint16 unitWidth) {
    sink.caption(slot, kCaptionWidth);
    sink.fixed(" :  ");
    sink.text(slot, kTextWidth);
    sink.unit(slot, unitWidth);
}

template <class Sink> void TwoColumns(Sink& sink, int left, int right, qint16 rightUnitWidth) {
    Cell(sink, left, kWideUnit);
    Cell(sink, right, rightUnitWidth);
    sink.endLine();
}

template <class Sink> void LayOut(Sink& sink) {
    sink.fixed("VE-DE OBC Time      : ");
    sink.ticks();
    sink.endLine();
    sink.fixed("=======================================================================");
    sink.endLine();
    sink.endLine();
    // Solar currents beside the panel temperatures of the same face.
    for (int face = 0; face < 6; ++face)
        TwoColumns(sink, 13 + face, 19 + face, kNarrowUnit);
    sink.endLine();
    TwoColumns(sink, 9, 29, kNarrowUnit);
    TwoColumns(sink, 10, 11, kNarrowUnit);
    TwoColumns(sink, 12, 28, kWideUnit);
    Cell(sink, 25, kWideUnit);
    sink.endLine();
    sink.endLine();
    for (int slot = 0; slot <= 8; ++slot) {
        Cell(sink, slot, kBareUnit);
        sink.endLine();
    }
}

// Lines of text from what a readout display shows.
class LineSink {
public:
    explicit LineSink(const Readout& readout) : readout_(readout) {}

    void fixed(const char* text) { line_ += QLatin1StringView(text); }
    void ticks() { line_ += readout_.ticksText(); }
    void caption(int slot, qint16 width) { line_ += PadRight(readout_.slotCaption(slot), width); }
    void text(int slot, qint16 width) { line_ += PadRight(readout_.slotText(slot), width); }
    void unit(int slot, qint16 width) { line_ += PadRight(readout_.slotUnit(slot), width); }
    void endLine() {
        lines_ << line_;
        line_.clear();
    }
    QStringList lines() const { return lines_; }

private:
    const Readout& readout_;
    QString line_;
    QStringList lines_;
};

// The bytes of the report file from a beacon reading: what the readouts of a
// freshly started window show after the beacon's groups were entered.
class ByteSink {
public:
    ByteSink(std::string& out, const BeaconReading& reading, std::string_view separator)
        : out_(out), reading_(reading), separator_(separator) {}

    void fixed(const char* text) { out_ += text; }
    void ticks() {
        if (reading_.ticks.written) {
            char text[kMaxReadingText];
            out_.append(text, WriteTicksText(text, reading_.ticks));
        }
    }
    void caption(int slot, qint16 width) { padded(SlotAt(slot).caption, width); }
    void text(int slot, qint16 width) {
        const SlotReading& r = reading_.slot(slot);
        char text[kMaxReadingText + kMaxSeparatorBytes];
        const std::size_t n = r.written ? WriteSlotText(text, slot, r, separator_) : 0;
        padded(std::string_view(text, n), width);
    }
    void unit(int slot, qint16 width) { padded(SlotAt(slot).unit, width); }
    void endLine() { out_ += "\r\n"; }

private:
    // PadRight on UTF-8: the width counts characters as a QString does.
    void padded(std::string_view text, qint16 width) {
        out_ += text;
        qsizetype length = 0;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte & 0xC0) != 0x80)
                length += byte >= 0xF0 ? 2 : 1; // four-byte sequences are two QChars
        }
        if (width > length)
            out_.append(static_cast<std::size_t>(width - length), ' ');
    }

    std::string& out_;
    const BeaconReading& reading_;
    std::string_view separator_;
};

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
    LineSink sink(readout);
    LayOut(sink);
    return sink.lines();
}

void AppendReport(std::string& out, const BeaconReading& reading, std::string_view separator) {
    ByteSink sink(out, reading, separator.substr(0, kMaxSeparatorBytes));
    LayOut(sink);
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
