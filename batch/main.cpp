// SPDX-License-Identifier: GPL-3.0-or-later
// orbisk-decode: decodes whole VE-DE beacon logs.

#include "decode_run.h"
#include "decoding/number_format.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

using namespace orbisk;

namespace {

// The message goes through the local 8-bit encoding because stderr takes bytes. The temporary
// QByteArray lives until fprintf returns, so its constData() pointer stays valid for the call.
// Callers return the result directly, which makes a bad option end with the same status as a
// failed run.
int UsageError(const QString& message) {
    std::fprintf(stderr, "orbisk-decode: %s\nTry 'orbisk-decode --help' for more information.\n",
                 message.toLocal8Bit().constData());
    return kExitFailure;
}

} // namespace

// Turns the command line into a DecodeRun and hands it to RunDecode, whose status becomes the exit
// status. Every option is checked before that call, so a usage error ends the program before any
// decoding starts. DecodeRun fields that are not set here keep their defaults.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbisk-decode"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Decodes logs of VE-DE CW telemetry beacons: one beacon a line, an optional reception "
        "time in UTC, then the groups UT2 to UT6 separated by blanks. Reads the FILEs, or "
        "standard input when none is named or for \"-\"."));
    const QCommandLineOption format(
        {QStringLiteral("f"), QStringLiteral("format")},
        QStringLiteral("Output format: report (the report file Save writes, one per beacon), csv "
                       "or jsonl. Default: report."),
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
    parser.addOptions({format, output, separator});
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Beacon logs to decode."),
                                 QStringLiteral("[FILE...]"));

    // parse() only reports an error, whereas process() would exit by itself with status 1, which
    // here means skipped lines. The price is that help and version must be handled by hand below.
    // Since errors are tested first, an unknown option next to --help still gives the usage error.
    if (!parser.parse(QCoreApplication::arguments()))
        return UsageError(parser.errorText());
    // showHelp() and showVersion() end the process, so nothing after them runs.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(kExitOk);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    DecodeRun run;
    run.inputs = parser.positionalArguments();
    // Without the option this is an empty string, which DecodeRun takes as standard output.
    run.output = parser.value(output);
    const auto chosen = FormatNamed(parser.value(format).toStdString());
    if (!chosen) {
        return UsageError(QStringLiteral("unknown format '%1' (choose report, csv or jsonl)")
                              .arg(parser.value(format)));
    }
    run.format = *chosen;
    // Tested with isSet() rather than for emptiness: an explicitly empty separator is refused
    // below instead of being replaced by the one of the locale.
    const QString sep =
        parser.isSet(separator) ? parser.value(separator) : RegionalDecimalSeparator();
    const QByteArray sepBytes = sep.toUtf8();
    bool printable = !sep.isEmpty();
    for (const QChar c : sep)
        printable = printable && c.isPrint();
    // The limit counts UTF-8 bytes, not characters: "," takes one byte, U+066B takes two. The
    // separator of the locale passes through the same check.
    if (!printable || static_cast<std::size_t>(sepBytes.size()) > kMaxSeparatorBytes) {
        return UsageError(
            QStringLiteral("the decimal separator must be 1 to %1 bytes of printable text")
                .arg(kMaxSeparatorBytes));
    }
    run.separator = sepBytes.toStdString();
    return RunDecode(run);
}
