// The one-line progress display of a run over several sources: "[k/n] <source>" on standard
// error, rewritten in place, and only when standard error is a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct cli_progress {
    std::FILE* stream;  // standard error, or null when nothing is shown
    std::size_t shown;  // characters on the line now, 0 when it is clear
};

// A display on `stream` for a run over `count` sources: active only for two or more sources
// and when `stream` is a terminal (or `force` says to behave as if it were).
cli_progress cli_progress_start(std::FILE* stream, std::uint32_t count, bool force);

// Replaces the line with "[k/n] <source>" (control characters of the name shown as '?').
void cli_progress_show(cli_progress* progress, std::uint32_t k, std::uint32_t n, const char* source);

// Blanks the line and returns to its start, so that a message can be printed; a no-op when
// the line is clear or the display inactive.
void cli_progress_clear(cli_progress* progress);
