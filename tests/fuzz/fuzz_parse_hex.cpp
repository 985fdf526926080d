// SPDX-License-Identifier: GPL-3.0-or-later
// ParseHex over any text: it never fails, never gives a negative number, and
// agrees with a plain reading by QString::toLongLong of the run of hex digits
// after an optional "0X" or "&H" prefix.

#include "decoding/hex_field.h"
#include "fuzz_input.h"

#include <algorithm>
#include <cctype>
#include <limits>

using namespace orbisk;
using namespace orbisk::fuzz;

namespace {

bool IsAsciiHexDigit(QChar c) {
    return c.unicode() < 128 && std::isxdigit(c.unicode()) != 0;
}

// The value as an operator would read it: the digits after the prefix up to
// the first other character, as a number that must fit a 32-bit signed
// integer, else 0.
std::int32_t ReferenceReading(const QString& text) {
    QStringView rest = text;
    for (const auto prefix : {u"0x", u"&h"}) {
        if (rest.startsWith(prefix, Qt::CaseInsensitive)) {
            rest = rest.sliced(2);
            break;
        }
    }
    qsizetype digits = 0;
    while (digits < rest.size() && IsAsciiHexDigit(rest[digits]))
        ++digits;
    QStringView run = rest.first(digits);
    while (!run.isEmpty() && run.front() == u'0')
        run = run.sliced(1);
    if (run.isEmpty())
        return 0;
    if (run.size() > 8)
        return 0; // more than 32 bits
    bool ok = false;
    const qlonglong value = run.toLongLong(&ok, 16);
    ORBISK_FUZZ_CHECK(ok, run.toString());
    return value > std::numeric_limits<std::int32_t>::max() ? 0 : static_cast<std::int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = DecodeText(QByteArrayView(data, static_cast<qsizetype>(size)));
    const std::int32_t value = ParseHex(text);
    ORBISK_FUZZ_CHECK(value >= 0, text);
    ORBISK_FUZZ_CHECK(value == ReferenceReading(text),
                      text + QStringLiteral(" gave ") + QString::number(value));
    // IsStrictHex agrees with the same digit test.
    const bool allHex = !text.isEmpty() && std::all_of(text.begin(), text.end(), IsAsciiHexDigit);
    ORBISK_FUZZ_CHECK(IsStrictHex(text) == allHex, text);
    return 0;
}
