// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Running orbisk-decode as a user does, from a test.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace orbisk::testing {

struct DecodeResult {
    int status = -1; // the exit status; -1 when it crashed or did not finish
    QByteArray out;
    QByteArray err;
};

// Runs `program` with `args` in `dir` (the current directory when empty),
// `input` on its standard input, in the C.UTF-8 locale and without any
// display (no DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM or XDG_RUNTIME_DIR):
// orbisk-decode needs none, not even to draw.
inline DecodeResult RunDecoder(const QString& program, const QStringList& args,
                               const QString& dir = QString(),
                               const QByteArray& input = QByteArray()) {
    QProcess p;
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

} // namespace orbisk::testing
