// The stop signals, shared by every tool that writes: they ask a run to stop, it removes what it
// wrote, then it ends as the signal would have ended it.
#pragma once

#include <atomic>

namespace qmz {

// The signals that ask a run to stop: SIGINT (Ctrl+C), SIGTERM (kill, timeout), SIGHUP (the
// terminal closed) and SIGQUIT (Ctrl+\). A handler only notes the first one, so a repeated
// signal (timeout sends one to the process and one to its group) cannot cut the clean-up short.
// The flag they set is the one every run looks at to stop (see conv::Job).
class StopSignals {
public:
    // Installs the handlers. A signal that was ignored when the program started stays ignored:
    // a shell starts a script's background jobs with SIGINT and SIGQUIT ignored so that Ctrl+C
    // reaches only the foreground, and nohup ignores SIGHUP; both mean it. SIGXFSZ is ignored,
    // so that a write past the file size limit fails with EFBIG, which the run reports and
    // cleans up after as it does a full disk, rather than killing it with its files left.
    static void install();
    [[nodiscard]] static const std::atomic<bool>& flag();
    [[nodiscard]] static bool requested();
    // Ends the program as the received signal would have, once everything is cleaned up, so a
    // shell running it sees how it ended (bash stops a loop on a child ended by SIGINT). SIGQUIT
    // ends with its exit status only, without the core dump its default action would leave.
    [[noreturn]] static void endProgram();
};

}  // namespace qmz
