// The game list of a USB drive laid out for Open PS2 Loader: `ul.cfg`, a run of 64-byte
// entries, one per game, beside the game's parts, each at most 1 GiB, named
// "ul.<CRC>.<ID>.<NN>": CRC the loader's checksum of the game's name as eight upper-case hex
// digits, ID the boot file's name ("SLUS_209.46"), NN the part's number as two lower-case hex
// digits from 00.
//
// Entry layout (as the loader reads and writes it): the name, 32 bytes, NUL-padded and not
// always NUL-ended; "ul." at 32 and the ID, 12 bytes NUL-padded, at 35; the number of parts at
// 47; the media at 48 (0x12 CD, 0x14 DVD); 0x08 at 53, which the loader writes and never reads.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t ul_entry_size = 64;
constexpr std::uint32_t ul_name_size = 32;
constexpr std::uint32_t ul_id_offset = 35;
constexpr std::uint32_t ul_id_size = 12;
constexpr std::uint32_t ul_parts_offset = 47;
constexpr std::uint32_t ul_media_offset = 48;
constexpr std::uint8_t ul_media_cd = 0x12;
constexpr std::uint8_t ul_media_dvd = 0x14;

// Entries read from one file at most: a drive holds far fewer games, and the bound keeps a
// hostile file's cost at 256 KiB.
constexpr std::uint32_t ul_entries_max = 4096;

// Room for a part's file name, NUL included: "ul." 8 "." 12 "." 2.
constexpr std::size_t ul_part_name_size = 3 + 8 + 1 + ul_id_size + 1 + 2 + 1;

// One entry. `name` and `id` are NUL-ended copies of the fields.
struct ul_game {
    char name[ul_name_size + 1];
    char id[ul_id_size + 1];
    std::uint8_t parts;
    std::uint8_t media;
    // False when the entry cannot name its parts: no parts, or an ID that is empty or holds a
    // byte that a file name on the drive cannot (a separator, a colon, a control byte), or
    // "." or "..", which would name a folder.
    bool sound;
};

// The loader's checksum of a game's name, over its bytes up to the first NUL (at most 32) and
// that NUL. Not the common CRC-32: the loader's table is built with the feedback condition
// inverted and stored backwards, and no bits are inverted before or after.
std::uint32_t ul_name_crc(const char* name);

// The file name of part `index` (0 to 255) of `game`, as the loader names it, into `out`
// (ul_part_name_size bytes).
void ul_part_name(const ul_game& game, std::uint32_t index, char* out);

// The entry at `entry` (ul_entry_size bytes).
ul_game ul_entry_parse(const std::uint8_t* entry);

enum ul_cfg_result : std::int32_t {
    UL_CFG_OK = 0,
    UL_CFG_MISSING = 1,    // the file does not open
    UL_CFG_UNREADABLE = 2, // its size or its bytes cannot be read
    UL_CFG_DAMAGED = 3,    // its size is no multiple of 64, or it holds more than ul_entries_max
    UL_CFG_NO_MEMORY = 4,
};

// Reads every entry of the ul.cfg at `path`. On UL_CFG_OK `*out_games` is a block of
// `*out_count` entries (none when the file is empty: then null) that the caller frees with
// mem_free; otherwise nothing is held and the outputs are untouched.
ul_cfg_result ul_cfg_read(const char* path, ul_game** out_games, std::uint32_t* out_count);

// True when `path`'s file name is "ul.cfg" (any case: the drive is FAT).
bool ul_cfg_path(const char* path);
