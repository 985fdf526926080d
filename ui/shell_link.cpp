// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell_link.h"

#include <QDesktopServices>
#include <QUrl>

namespace orbisk {

using namespace Qt::StringLiterals;

namespace {

// Asks the desktop to open `file` with its default action, in a normal
// window, and returns without waiting for it or looking at its answer.
void ShellOpen(const QString& file) {
    const QUrl url(file, QUrl::TolerantMode);
    if (!url.isValid())
        return;
    (void)QDesktopServices::openUrl(url);
}

} // namespace

void OpenUrl(const QString& address) {
    ShellOpen(address.trimmed());
}

void SendMail(const QString& address) {
    ShellOpen(u"mailto:"_s + address);
}

} // namespace orbisk
