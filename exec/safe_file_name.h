// Names read from a disc, made fit to be offered or used as a bare file name on Windows.
#pragma once

#include <cstddef>

// Copies `name` into `out` (`out_size` bytes, at least 2; always terminated, cut if need be,
// never inside a UTF-8 character, every byte that is no part of one made '_')
// with every character that could make it more than a file name in the current folder
// replaced by '_': path separators and the drive colon, the characters Windows refuses in
// names (< > " | ? *) and control characters. A name Windows would take as a device (CON,
// NUL, CONIN$, COM1, ...: also with an extension, and with spaces before it, as "CON .ELF")
// gets a leading '_'; trailing dots and spaces, which
// Windows drops (so "." and ".." too), become '_', and an empty name becomes "_". Returns true when the name had to change.
bool file_name_make_safe(const char* name, char* out, std::size_t out_size);

// The length of the valid UTF-8 sequence at `text` (1 to 4; 1 for any ASCII byte, the zero
// byte too), or 0 when the byte there starts none: a continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a cut sequence. Reads no further than the first byte
// that is wrong, so never past a zero byte.
std::size_t utf8_sequence_length(const char* text);
