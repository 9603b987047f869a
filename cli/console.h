// The Windows console and the program's UTF-8 text.
#pragma once

// Makes what this process writes to standard output and error show on a console as the UTF-8
// characters it holds, whatever the console's code page, until the process exits. Output to a
// file or a pipe is left as it is.
void console_output_utf8();

// Whether file descriptor `fd` was a console that console_output_utf8 now feeds: a terminal
// for whoever asks, though the descriptor itself is a pipe.
bool console_relayed(int fd);
