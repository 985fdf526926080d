// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the fuzzers share: reading texts out of a fuzz input, and a check that
// ends the run with a message, so that libFuzzer keeps the input that broke it.

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace orbisk::fuzz {

// Prints `what` and aborts: libFuzzer reports the abort and saves the input.
[[noreturn]] inline void Fail(const char* what, const QString& detail = QString()) {
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, qUtf8Printable(detail));
    std::abort();
}

#define ORBISK_FUZZ_CHECK(condition, detail)                                                       \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::orbisk::fuzz::Fail(#condition, (detail));                                            \
    } while (false)

// The text of one piece of input. Normally UTF-8 (a broken sequence reads as
// U+FFFD); a first byte 0xFF makes the rest raw UTF-16 code units, little
// endian, so that lone surrogates and every other code unit can occur too.
inline QString DecodeText(QByteArrayView bytes) {
    if (!bytes.isEmpty() && static_cast<std::uint8_t>(bytes.front()) == 0xFF) {
        bytes = bytes.sliced(1);
        QString text;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
            const auto low = static_cast<std::uint8_t>(bytes[i]);
            const auto high = static_cast<std::uint8_t>(bytes[i + 1]);
            text += QChar(static_cast<char16_t>(low | (high << 8)));
        }
        return text;
    }
    return QString::fromUtf8(bytes);
}

// The input split at every LF, so that the seeds are plain text files with one
// piece per line.
inline QList<QByteArrayView> Lines(const std::uint8_t* data, std::size_t size) {
    QList<QByteArrayView> lines;
    const QByteArrayView all(data, static_cast<qsizetype>(size));
    qsizetype start = 0;
    for (qsizetype end; (end = all.indexOf('\n', start)) >= 0; start = end + 1)
        lines << all.sliced(start, end - start);
    lines << all.sliced(start);
    return lines;
}

} // namespace orbisk::fuzz
