// The boot name: which file a disc's SYSTEM.CNF tells the console to start, taken from its
// BOOT2 line ("BOOT2 = cdrom0:\ABCD_123.45;1" names ABCD_123.45).
#pragma once

#include <cstddef>
#include <cstdint>

// A boot name buffer holds 0 to 12 characters followed by zero bytes up to its end.
constexpr std::size_t boot_name_size = 13;

// The two lookups' results, process-wide: each stays valid until the next call of the same
// lookup, and is defined only after a successful one. One call at a time.
extern char boot_name_drive[boot_name_size];  // drive_find_boot_name
extern char boot_name_image[boot_name_size];  // image_find_boot_name (disc/)

// Takes the name out of `text`, which is zero-terminated. The searches for "BOOT2", then "=",
// then "cdrom0:\" are exact, case-sensitive, and end at the first zero byte; the name starts
// right after "cdrom0:\" and ends at the first ';' after its start among the first `bound`
// bytes of the text (which must all be readable). 0: the name (at most 12 characters) is in
// `boot_name`, zero-filled to its 13 bytes. -1: no name by that rule; `boot_name` untouched.
int boot_name_parse(const char* text, std::uint32_t bound, char* boot_name);

// Reads SYSTEM.CNF from the root of a drive (the first three characters of `drive_path`, such
// as "D:\") and takes the name from it, with the ';' looked for up to the text's first zero
// byte. 0: `out_name` points to boot_name_drive. -1: no SYSTEM.CNF there, or no name in it;
// -2: no memory for the text; -3: the file was not read whole (an empty file too).
int drive_find_boot_name(const char* drive_path, const char** out_name);
