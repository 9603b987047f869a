/*
 * Passes diagnostic lines to one process-wide function pointer that callers can swap.
 */
#include "platform/diagnostic.h"

#include <cstdio>

namespace {

diagnostic_sink current_sink = diagnostic_to_stdout;

}  // namespace

void diagnostic_to_stdout(const char* line)
{
    // Unlike puts, fputs adds no newline, so the line must carry its own.
    std::fputs(line, stdout);
}

void diagnostic_print(const char* line)
{
    if (current_sink)
        current_sink(line);
}

diagnostic_sink diagnostic_set_sink(diagnostic_sink sink)
{
    diagnostic_sink previous = current_sink;
    current_sink = sink;
    return previous;
}
