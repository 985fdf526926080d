// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Hands addresses to the desktop, which opens them with the user's default
// web browser or mail program. The request is passed as an address, never as
// a command line, and the desktop's answer is not examined: a desktop without
// a browser or mail program simply opens nothing.

#include <QString>

namespace orbisk {

// Opens a web address, with the blanks around it removed.
void OpenUrl(const QString& address);

// Starts a new mail message to `address`: "mailto:" followed by the address
// as it is.
void SendMail(const QString& address);

} // namespace orbisk
