// SPDX-License-Identifier: GPL-3.0-or-later
#include "hex_field.h"

namespace orbisk {

// Stricter than ParseHex, it accepts no prefix: "1F" passes, "0x1F" fails at the x.
bool IsStrictHex(QStringView text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (HexDigitValue(c) < 0)
            return false;
    }
    return true;
}

} // namespace orbisk
