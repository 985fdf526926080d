// SPDX-License-Identifier: GPL-3.0-or-later
// orbisk-decode: decodes whole VE-DE beacon logs.

#include "batch/decode_run.h"
#include "decoding/number_format.h"
#include "plot/chart.h"
#include "plot/plot_data.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace orbisk;

namespace {

// Gives main one way to refuse a command line: the message goes to stderr, and the returned status
// is passed straight on as the exit status.
int UsageError(const QString& message) {
    std::fprintf(stderr, "orbisk-decode: %s\nTry 'orbisk-decode --help' for more information.\n",
                 message.toLocal8Bit().constData());
    return kExitFailure;
}

// Whether --plot is on the command line: only then is a QApplication (and
// with it the Gui and Widgets machinery Qt Charts needs) started.
bool AsksForPlot(int argc, char* argv[]) {
    // The raw argv is scanned because the parser needs QCoreApplication::arguments(), and which
    // application object to create depends on this answer.
    for (int i = 1; i < argc; ++i) {
        // After "--" the arguments are file names, so a later "--plot" there is an input and not
        // the option.
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        // The seven compared characters include the '=', so "--plot=a.svg" matches, while
        // "--plot-size=800x600" differs at the seventh and does not count.
        if (std::strcmp(argv[i], "--plot") == 0 || std::strncmp(argv[i], "--plot=", 7) == 0)
            return true;
    }
    return false;
}

// Drawing needs no display. Qt's notes about the platform, fonts and the
// runtime folder say nothing about the picture and are not shown.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The category pointer may be null. An empty category matches none of the prefixes below, so
    // such a message is judged by its text alone.
    const QByteArray category(context.category != nullptr ? context.category : "");
    // Critical and fatal messages skip this filter whatever they mention: a font warning is
    // dropped, a critical message about a font is still printed.
    if (type != QtCriticalMsg && type != QtFatalMsg &&
        (category.startsWith("qt.qpa") || category.startsWith("qt.text") ||
         category.startsWith("qt.gui") || message.contains(QLatin1String("XDG_RUNTIME_DIR")) ||
         message.contains(QLatin1String("font"), Qt::CaseInsensitive)))
        return;
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "orbisk-decode: %s\n", message.toLocal8Bit().constData());
}

// Takes argc by reference because Qt's application classes keep a reference to it. A copy local to
// this function would be gone while the application still uses it.
std::unique_ptr<QCoreApplication> StartApplication(int& argc, char* argv[]) {
    if (!AsksForPlot(argc, argv))
        return std::make_unique<QCoreApplication>(argc, argv);
    // Always offscreen: the picture must not depend on the session it is
    // drawn in (an X server's DPI would change the font sizes), and a
    // missing or broken DISPLAY must not stop it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable and the handler must both be in place before QApplication is
    // constructed, as its constructor loads the platform plugin and may already log messages.
    qInstallMessageHandler(QuietMessages);
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace

// Collects the beacons for the plot and, once all are decoded and before
// the -o file is put in place, draws the picture and puts it in place.
class PictureWriter final : public BeaconConsumer {
public:
    // Keeps a reference to the picture file, which must be open already and outlive this object.
    // The path serves only for messages, so it is stored encoded for printing.
    PictureWriter(QSaveFile& picture, const QString& path, PlotFileType type, const PlotLook& look,
                  std::vector<int> plotted)
        : picture_(picture), path_(QFile::encodeName(path)), type_(type), look_(look),
          collector_(std::move(plotted)) {}

    void take(const BeaconLine& line, const BeaconReading& reading) override {
        collector_.take(line, reading);
    }

    // Returns true only when the picture has been written and committed. On failure the reason
    // goes to stderr and whatever stood under the picture's name stays as it was.
    bool finish() override {
        const PlotData data = BuildPlotData(collector_);
        // Beacons without a time have no place on a time axis. They are reported on stderr, but do
        // not make the picture fail.
        if (data.withoutTime > 0) {
            std::fprintf(stderr, "orbisk-decode: %s: %s\n", path_.constData(),
                         LeftOutNote(data).toLocal8Bit().constData());
        }
        QString error;
        // The order matters: commit() is reached only after WritePlot succeeds, and only commit()
        // replaces the target with the temporary file.
        if (WritePlot(picture_, type_, data, look_, &error) && picture_.commit())
            return true;
        // A text set by WritePlot takes precedence. When there is none, the file's own error tells
        // what went wrong.
        if (error.isEmpty())
            error = picture_.errorString();
        picture_.cancelWriting();
        std::fprintf(stderr, "orbisk-decode: cannot write %s: %s\n", path_.constData(),
                     error.toLocal8Bit().constData());
        return false;
    }

private:
    // Owned by main, which also cancels it when the whole run fails.
    QSaveFile& picture_;
    QByteArray path_;
    PlotFileType type_;
    PlotLook look_;
    PlotCollector collector_;
};

// Picks the application type, checks the options into a DecodeRun and hands that to RunDecode,
// whose status becomes the exit status. Every option is checked before the picture file is opened,
// so a usage error leaves no output behind.
int main(int argc, char* argv[]) {
    const auto app = StartApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbisk-decode"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Decodes VE-DE CW telemetry beacons from logs and from recordings. A log holds one "
        "beacon a line: an optional reception time in UTC, then the groups UT2 to UT6 separated "
        "by blanks. A recording (WAV, FLAC, OGG, MP3, ...) is listened to and its beacons "
        "copied. Reads the FILEs, or standard input when none is named or for \"-\"."));
    // The default makes value(format) return "report" when the option is absent, while
    // isSet(format) stays false. The plot branch below relies on that difference.
    const QCommandLineOption format(
        {QStringLiteral("f"), QStringLiteral("format")},
        QStringLiteral("Output format: report (the report file Save writes, one per beacon), "
                       "csv, jsonl, log (log lines, which read back) or text (what was heard, a "
                       "line per transmission). Default: report."),
        QStringLiteral("FORMAT"), QStringLiteral("report"));
    const QCommandLineOption output(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write to FILE instead of standard output. FILE is replaced only when the "
                       "run succeeds."),
        QStringLiteral("FILE"));
    const QCommandLineOption separator(
        QStringLiteral("decimal-separator"),
        QStringLiteral("Decimal separator of the report format. Default: the one of the system "
                       "locale."),
        QStringLiteral("TEXT"));
    const QCommandLineOption plot(
        QStringLiteral("plot"),
        QStringLiteral("Also draw the beacons over time as a chart into FILE: SVG for a name "
                       "ending in .svg, PNG for .png. Without --format or -o, nothing else is "
                       "written."),
        QStringLiteral("FILE"));
    const QCommandLineOption plotValues(
        QStringLiteral("plot-values"),
        QStringLiteral("Plot only these readouts, by their CSV column names, separated by "
                       "commas. Default: every voltage, solar current, temperature and signal "
                       "strength."),
        QStringLiteral("NAME,..."));
    const QCommandLineOption plotTitle(
        QStringLiteral("plot-title"),
        QStringLiteral("The chart's title. Default: the number of beacons and their time span."),
        QStringLiteral("TEXT"));
    const QCommandLineOption plotSize(
        QStringLiteral("plot-size"),
        QStringLiteral("The chart's size in pixels. Default: 1200x900."), QStringLiteral("WxH"),
        QStringLiteral("1200x900"));
    const QCommandLineOption channel(
        QStringLiteral("channel"),
        QStringLiteral("Listen to channel N (1 is the first) of every recording. Default: all "
                       "channels mixed."),
        QStringLiteral("N"));
    const QCommandLineOption start(
        QStringLiteral("start"),
        QStringLiteral("The UTC time at which the recordings start, written as in a log "
                       "(2026-12-13T07:36:02Z). Default: the time in a SatNOGS file name "
                       "(..._2026-12-13T07-36-02.ogg), else a Broadcast WAV file's origination "
                       "time, else none."),
        QStringLiteral("TIME"));
    const QCommandLineOption jobs(
        {QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("Decode N inputs at once. Default: one per processor core."),
        QStringLiteral("N"));
    parser.addOptions(
        {format, output, separator, channel, start, jobs, plot, plotValues, plotTitle, plotSize});
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Beacon logs and recordings to decode."),
                                 QStringLiteral("[FILE...]"));

    // parse() only reports errors, where process() would print them and exit itself. That lets
    // UsageError set the wording and status, but leaves --help and --version to be handled here.
    if (!parser.parse(QCoreApplication::arguments()))
        return UsageError(parser.errorText());
    // showHelp() and showVersion() end the process, so nothing below runs after either of them.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(kExitOk);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    DecodeRun run;
    run.inputs = parser.positionalArguments();
    run.output = parser.value(output);
    const auto chosen = FormatNamed(parser.value(format).toStdString());
    if (!chosen) {
        return UsageError(
            QStringLiteral("unknown format '%1' (choose report, csv, jsonl, log or text)")
                .arg(parser.value(format)));
    }
    run.format = *chosen;
    // Zero is refused because AudioReader::pickChannel takes it to mean all channels mixed. The
    // upper limit depends on each recording and cannot be checked here.
    if (parser.isSet(channel)) {
        bool ok = false;
        run.channel = parser.value(channel).toInt(&ok);
        if (!ok || run.channel < 1)
            return UsageError(
                QStringLiteral("bad channel '%1' (a number from 1)").arg(parser.value(channel)));
    }
    if (parser.isSet(start)) {
        ReceptionTime time;
        // An empty reason means success, and only then is the time used.
        const std::string reason = ParseReceptionTime(parser.value(start).toStdString(), time);
        if (!reason.empty())
            return UsageError(
                QStringLiteral("bad --start: %1").arg(QString::fromStdString(reason)));
        run.start = time;
    }
    run.jobs = QThread::idealThreadCount();
    if (parser.isSet(jobs)) {
        bool ok = false;
        run.jobs = parser.value(jobs).toInt(&ok);
        if (!ok || run.jobs < 1 || run.jobs > 1024)
            return UsageError(
                QStringLiteral("bad number of jobs '%1' (1 to 1024)").arg(parser.value(jobs)));
    }
    const QString sep =
        parser.isSet(separator) ? parser.value(separator) : RegionalDecimalSeparator();
    // The limit counts UTF-8 bytes, not characters: a middle dot is one character but two bytes.
    // The separator taken from the locale goes through the same checks as a given one.
    const QByteArray sepBytes = sep.toUtf8();
    bool printable = !sep.isEmpty();
    for (const QChar c : sep)
        printable = printable && c.isPrint();
    if (!printable || static_cast<std::size_t>(sepBytes.size()) > kMaxSeparatorBytes) {
        return UsageError(
            QStringLiteral("the decimal separator must be 1 to %1 bytes of printable text")
                .arg(kMaxSeparatorBytes));
    }
    run.separator = sepBytes.toStdString();

    const bool plotting = parser.isSet(plot);
    if (!plotting) {
        // Options that only shape the chart are refused without --plot, so that they are not
        // silently ignored. names() holds them without dashes, hence the "--" in the message.
        for (const QCommandLineOption* option : {&plotValues, &plotTitle, &plotSize}) {
            if (parser.isSet(*option)) {
                return UsageError(
                    QStringLiteral("--%1 needs --plot").arg(option->names().constFirst()));
            }
        }
        return RunDecode(run);
    }

    const QString plotPath = parser.value(plot);
    const auto plotType = PlotFileTypeOf(plotPath);
    if (!plotType) {
        return UsageError(
            QStringLiteral("the plot file '%1' must end in .svg or .png").arg(plotPath));
    }
    PlotLook look;
    look.title = parser.value(plotTitle);
    // At most five digits a side keep toInt() from overflowing. "1200x900" gives 1200 and 900;
    // "99999x900" matches too, but fails the range check below.
    const auto sizeMatch = QRegularExpression(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"))
                               .match(parser.value(plotSize));
    // A default QSize is -1 by -1, so text that does not match falls under the lower bounds and
    // ends in the same error as a size out of range.
    look.size = sizeMatch.hasMatch()
                    ? QSize(sizeMatch.captured(1).toInt(), sizeMatch.captured(2).toInt())
                    : QSize();
    if (look.size.width() < 200 || look.size.height() < 150 || look.size.width() > 16000 ||
        look.size.height() > 16000) {
        return UsageError(QStringLiteral("bad plot size '%1' (WIDTHxHEIGHT in pixels, from "
                                         "200x150 to 16000x16000)")
                              .arg(parser.value(plotSize)));
    }
    // Starts with everything that can be plotted; --plot-values replaces this list and does not
    // add to it.
    std::vector<int> plotted = PlottableSlots();
    if (parser.isSet(plotValues)) {
        QString unknown;
        const auto named =
            PlotSlotsNamed(parser.value(plotValues).split(QLatin1Char(',')), &unknown);
        if (!named) {
            return UsageError(QStringLiteral("unknown plot value '%1' (choose from %2)")
                                  .arg(unknown, PlotValueNames().join(QStringLiteral(", "))));
        }
        plotted = *named;
    }
    // Only the plot: no report on standard output.
    run.writeFormat = parser.isSet(format) || parser.isSet(output);

    // Opened before the run, so a picture that cannot be written stops it
    // before anything else is written.
    QSaveFile picture(plotPath);
    // QSaveFile opens a temporary file, so an existing picture stays untouched until finish()
    // commits.
    if (!picture.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "orbisk-decode: cannot write %s: %s\n",
                     QFile::encodeName(plotPath).constData(),
                     picture.errorString().toLocal8Bit().constData());
        return kExitFailure;
    }
    // The run gets only a pointer to the writer, and the writer only a reference to the picture.
    // Both are locals of main and so outlive RunDecode.
    PictureWriter writer(picture, plotPath, *plotType, look, plotted);
    run.consumer = &writer;
    const int status = RunDecode(run);
    // A failed run must not leave a new picture behind, even when the failure was not in the
    // drawing. With any other status the picture stays as finish() left it.
    if (status == kExitFailure)
        picture.cancelWriting();
    return status;
}
