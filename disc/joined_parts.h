// The parts of a split image, presented as the one file they were cut from. Parts are found by
// their names, beside each other:
// - "NAME.0", "NAME.1", ... or zero-padded "NAME.00", "NAME.001", ...: numbered from 0, or from
//   001 for three digits when there is no 000 (the convention of the splitters that write them);
// - "NAME.EXT" followed by "NAME.E00", "NAME.E01", ... (E the extension's first letter), or
//   "NAME.E00" onwards alone: the numbering of emulators' multi-part readers;
// - "ul.CRC.ID.00", "ul.CRC.ID.01", ...: Open PS2 Loader's parts (disc/ul_cfg.h), as many as the
//   game's ul.cfg entry says when one is beside them.
// Whichever part is given, the set opens from its first. Every part but the last holds the same
// number of bytes, the last at most that many and at least one.
#pragma once

#include "disc/byte_source.h"
#include "disc/ul_cfg.h"

#include <cstddef>
#include <cstdint>

// Parts in one set at most; one file handle each is held while the set is open.
constexpr std::uint32_t joined_parts_max = 256;

// Room for any message below, a part's name included.
constexpr std::size_t joined_parts_message_size = 512;

enum joined_parts_result : std::int32_t {
    JOINED_PARTS_OPENED = 0,
    // The path's name follows no numbering, or no other part of it is there: it is no part of
    // a set and opens as the file it is. Nothing is written.
    JOINED_PARTS_NONE = 1,
    // The set is incomplete or its parts' sizes disagree; `message` says which part and how:
    // "part 3 of 5 is missing: game.iso.2", "part 2 of 5 is short: game.iso.1 (1000 bytes, part
    // 1 has 1024)", "part 2 of 5 is too long: ...", "part 5 of 5 is empty: game.iso.4", "part 6
    // is extra: ul.973737E1.SLUS_209.46.05 (ul.cfg lists 5 parts)", "parts are more than 256:
    // game.iso.256".
    JOINED_PARTS_BROKEN = 2,
    // A part that opened gives no size, or the path is too long to name its siblings;
    // `message` names it.
    JOINED_PARTS_UNREADABLE = 3,
    JOINED_PARTS_NO_MEMORY = 4,
};

// Opens the set that the file at `path` belongs to. On JOINED_PARTS_OPENED `*out` is the
// joined source (close it with its close op), otherwise nothing is held. `message`
// (joined_parts_message_size bytes) receives the text for BROKEN and UNREADABLE, without a
// trailing line feed, and is set empty otherwise.
joined_parts_result joined_parts_open(const char* path, byte_source* out, char* message);

// Opens the parts of `game`, an entry of the ul.cfg at `cfg_path`, which lie beside it: exactly
// game.parts of them. Results as above; an entry that is not sound is BROKEN ("ul.cfg's entry
// for NAME is damaged"). A set of one part opens too.
joined_parts_result joined_parts_open_game(const char* cfg_path, const ul_game& game, byte_source* out, char* message);
