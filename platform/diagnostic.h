// The core's low-level diagnostic lines (">>failed reading\n" and the like). The window prints
// them to standard output; a program whose standard output is its result (quorvane-cli's JSON)
// sends them elsewhere or nowhere.
#pragma once

// Where the lines go: a function that receives each whole line, or null for nowhere.
using diagnostic_sink = void (*)(const char* line);

// Prints `line` through the current sink; by default to standard output.
void diagnostic_print(const char* line);

// Replaces the sink for the whole process and returns the one it replaces. Not thread-safe:
// set it before any disc is read.
diagnostic_sink diagnostic_set_sink(diagnostic_sink sink);

// The default sink: the line as it is on standard output.
void diagnostic_to_stdout(const char* line);
