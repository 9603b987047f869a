// Which game an executable belongs to, in the forms that emulators and patch collections use:
// the catalogue serial from the boot name, the VER and VMODE lines of SYSTEM.CNF, and the
// name of the patch file for the primary executable. Pure functions over untrusted text.
#pragma once

#include <cstddef>
#include <cstdint>

// "SLUS-20946" and its terminator.
constexpr std::size_t game_serial_size = 11;
// A VER or VMODE value of at most 64 bytes and its terminator; longer ones are not taken.
constexpr std::size_t cnf_value_size = 65;
// "SLUS-20946_1A2B3C4D.pnach" and its terminator.
constexpr std::size_t patch_file_size = 26;

// A field whose first byte is '\0' is absent (null in a listing), apart from the CNF values,
// whose presence is told by their flag: a line "VER =" gives an empty version.
struct game_identity {
    char serial[game_serial_size];
    char version[cnf_value_size];
    bool has_version;
    char video_mode[cnf_value_size];
    bool has_video_mode;
    char patch_file[patch_file_size];
};

// The serial of a boot name of the shape "ABCD_123.45" (four capital letters, '_', three
// digits, '.', two digits, nothing more), as "ABCD-12345". False for any other shape, also for
// a null name; `out` (game_serial_size bytes) is written only on success.
bool game_serial(const char* boot_name, char* out);

// The value of the first line of `text` (at most `size` bytes, ending early at a zero byte)
// whose key is exactly `key`: the line is KEY, blanks, '=', then the value, which is taken
// with its surrounding blanks removed. Lines end in LF or CR. False when no line has the key
// or its value is longer than cnf_value_size - 1 bytes; `out` (cnf_value_size bytes) is
// written only on success.
bool cnf_value(const char* text, std::size_t size, const char* key, char* out);

// "<serial>_<checksum as 8 capital hex digits>.pnach" into `out` (patch_file_size bytes).
// False, with `out` untouched, for a serial that is not of the game_serial form.
bool patch_file_name(const char* serial, std::uint32_t checksum, char* out);

// Everything at once. `boot_name` and `cnf_text` may be null (not read); `primary_checksum`
// counts only when `has_primary`, since without a primary there is no patch file.
game_identity game_identity_make(const char* boot_name, const char* cnf_text, std::size_t cnf_size, bool has_primary,
                                 std::uint32_t primary_checksum);
