// The boot name: which file a disc's SYSTEM.CNF tells the console to start, taken from its
// BOOT2 line ("BOOT2 = cdrom0:\ABCD_123.45;1" names ABCD_123.45, "BOOT2 = cdrom0:\DATA\MAIN.ELF;1"
// names the file MAIN.ELF in the root's folder DATA).
#pragma once

#include <cstddef>
#include <cstdint>

// A boot name buffer holds a name followed by zero bytes up to its end: a bare file name of
// 0 to 12 characters, or a path from the root (it holds a backslash) of up to 255.
constexpr std::size_t boot_name_size = 256;
constexpr std::size_t boot_name_bare_longest = 12;

// The two lookups' results, process-wide: each stays valid until the next call of the same
// lookup, and is defined only after a successful one. One call at a time.
extern char boot_name_drive[boot_name_size];  // drive_find_boot_name
extern char boot_name_image[boot_name_size];  // image_find_boot_name (disc/)

// Takes the name out of `text`, which is zero-terminated. The searches for "BOOT2", then "=",
// then "cdrom0:\" are exact, case-sensitive, and end at the first zero byte; the name starts
// right after "cdrom0:\" and ends at the first ';' after its start among the first `bound`
// bytes of the text (which must all be readable). 0: the name (at most 12 characters, or 255
// when it holds a backslash) is in `boot_name`, zero-filled to its boot_name_size bytes.
// -1: no name by that rule; `boot_name` untouched.
int boot_name_parse(const char* text, std::uint32_t bound, char* boot_name);

// The name a PlayStation (PS1) disc's SYSTEM.CNF boots: its "BOOT = cdrom:\SLUS_000.01;1" line
// (no digit after BOOT; blanks around '='; "cdrom:" then any backslashes; the name up to the
// first ';' among the first `bound` bytes). The same buffer and codes as boot_name_parse.
int boot_name_parse_playstation(const char* text, std::uint32_t bound, char* boot_name);

// True when a file is the one `boot_name` names: a name with a backslash is a path from the root
// and is compared with `path` (folders joined by backslashes, no leading one, the file name
// without its version); any other name with the bare `file_name`. Exact and case-sensitive.
bool boot_name_matches(const char* boot_name, const char* file_name, const char* path);

// Reads SYSTEM.CNF from the root of a drive (the first three characters of `drive_path`, such
// as "D:\") and takes the name from it, with the ';' looked for up to the text's first zero
// byte. 0: `out_name` points to boot_name_drive and, when `out_text` is given, it receives the
// text as file_read_all gives it (the caller frees it with mem_free; otherwise it is released
// here). -1: no SYSTEM.CNF there, or no name in it; -2: no memory for the text; -3: the file
// was not read whole (an empty file too). The outputs are written only on 0.
int drive_find_boot_name(const char* drive_path, const char** out_name, char** out_text = nullptr);
