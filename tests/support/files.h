// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a whole file in a test.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace orbisk::testing {

// The bytes of the file at `path`; empty when it cannot be read.
inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `bytes` to the file at `path`, replacing it; whether that worked.
inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace orbisk::testing
