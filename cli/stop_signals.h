// Ctrl-C and SIGTERM during a run: the handlers only ask the run to stop (stop_request), and
// the run ends at its next look, having removed what it had begun (a temporary file, a folder
// it made that holds nothing); a second signal ends the process at once, as without them.
#pragma once

#if !defined(_WIN32)
#include <csignal>
#endif

// What was installed before, for stop_signals_restore.
struct stop_signals_saved {
    bool installed;
#if !defined(_WIN32)
    struct sigaction interrupt;
    struct sigaction terminate;
#endif
};

// SIGINT and SIGTERM; on Windows, the console's Ctrl+C and Ctrl+Break. A signal that the
// process was started ignoring (a job put in the background by a script) stays ignored.
stop_signals_saved stop_signals_install();
void stop_signals_restore(const stop_signals_saved& saved);

// The exit code for a stop asked for by `reason` (stop_requested()): 130 for an interrupt
// (SIGINT, Ctrl+C, Ctrl+Break), 143 for SIGTERM, as shells report a process these ended.
int stop_exit_code(int reason);
