// Why a source path cannot be read as an image, in the system's words, for the CLI's messages
// (the window keeps its own texts).
#pragma once

// Null when `path` opens for reading as a file or a disc device. Otherwise the reason, static
// or in a process-wide buffer valid until the next call: "is a folder", "is not a file or a
// disc device" (a FIFO, a terminal, a socket), or the system's text for the failure to open it
// ("No such file or directory", "Permission denied"). Never waits for a FIFO's writer.
const char* source_open_problem(const char* path);
