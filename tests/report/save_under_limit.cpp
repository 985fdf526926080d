// SPDX-License-Identifier: GPL-3.0-or-later
// Saves a report while the process may write no more than 200 bytes to any
// file, which fails the way a full disk does, part way through the write.
// Prints the failure message and exits with 1 when the save fails, 0 when it
// succeeds. Run it in the directory the report should go to.

#include "decoding/board.h"
#include "report/report.h"

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

int main() {
    // Without this the write past the limit kills the process instead of
    // failing with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = 200; // far below the size of a report
    limit.rlim_max = 200;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::perror("setrlimit");
        return 2;
    }

    orbisk::Board board;
    board.setTicksText(u"1:  0d 00:00:01"_s);
    for (int slot = 0; slot < orbisk::kSlotCount; ++slot)
        board.setSlotText(slot, u"1.0"_s);

    const orbisk::SaveResult result = orbisk::SaveReport(board);
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.message.toUtf8().constData());
        return 1;
    }
    return 0;
}
