// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The fonts of Orbisk's windows. They are named by their classic desktop
// families; where those are not installed, Qt falls back to stand-ins that
// keep the captions inside their labels: a narrow sans serif (the classic
// bitmap sans is narrower than Arial and its clones) and a Courier clone,
// then to the generic families.

#include <QFont>

namespace orbisk {

// Registers the fallbacks once per process; the font functions call it.
void InstallFontFallbacks();

// "MS Sans Serif", 8.25 pt, regular or bold.
QFont SansFont(bool bold);
// "MS Sans Serif" at another size, e.g. the about box's title.
QFont SansFont(double pointSize, bool bold);
// "Courier New", 12 pt, bold: the entry boxes.
QFont EntryFont();

} // namespace orbisk
