// quorvane-cli: the console companion for scripts. The whole program behind main(), so tests
// can run it in-process with streams of their own.
#pragma once

#include <cstdio>

// Exit codes.
enum : int {
    CLI_DONE = 0,
    CLI_USAGE = 1,       // bad usage
    CLI_NOT_A_DISC = 2,  // the source is not a readable PS2 disc
    CLI_WRITE = 3,       // a file could not be written
    CLI_PARTLY = 4,      // done, but some executables could not be read
    CLI_INTERRUPTED = 130,  // stopped by SIGINT (Ctrl+C, Ctrl+Break on Windows)
    CLI_TERMINATED = 143,   // stopped by SIGTERM
};

// Runs one command line (arguments[0] is the program name). Normal output goes to `out`,
// messages to `err` as "quorvane-cli: <message>", and with --verbose the disc readers' own
// diagnostic lines to `err` as well. Returns the exit code. Every write to `out` is checked:
// when it fails, the run says so on `err` and ends with CLI_WRITE. For the run's length SIGINT
// and SIGTERM (on Windows the console's Ctrl+C and Ctrl+Break) stop it cleanly: the save under
// way leaves nothing, the folders it made that hold nothing are removed, and the code is
// CLI_INTERRUPTED or CLI_TERMINATED.
// With several sources, a progress line "[k/n] <source>" is shown on `err` while each is worked
// on, when `err` is a terminal; it is blanked before every message and at the end.
int cli_run(int count, char** arguments, std::FILE* out, std::FILE* err);

// For tests: show the progress line also when `err` is no terminal.
extern bool cli_progress_forced;
