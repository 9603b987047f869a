/*
 * Finds the first data track of a Nero image, working backwards from the end of the file.
 * nrg_footer_read tells the footer's form from the last 12 bytes, loads the chunks that lie before
 * it and hands them to nrg_chunks_parse. That walks the chunks and gives each track table to
 * parse_dao or parse_etn, which pass their entries on to take_track. One found_track is shared by
 * the whole walk, so the first data track wins while later entries are still checked.
 */
#include "disc/nrg_footer.h"

#include "platform/owned.h"

#include <cstring>

namespace {

constexpr char damaged_offset[] = "The Nero image's footer points outside the file";
constexpr char damaged_chunk[] = "A chunk of the Nero image runs past its footer";
constexpr char damaged_track[] = "A track of the Nero image lies outside its data";
constexpr char damaged_table[] = "A track table of the Nero image is damaged";
constexpr char damaged_size[] = "A track of the Nero image has a sector size its mode does not have";
constexpr char damaged_large[] = "The Nero image's chunks are larger than 1 MiB";
constexpr char damaged_no_table[] = "The Nero image has no track table";

std::uint32_t be32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint64_t be64(const std::uint8_t* p)
{
    return std::uint64_t{be32(p)} << 32 | be32(p + 4);
}

// `sector_size` is the one size accepted for `code`, and the size used when a table gives none.
struct nero_mode {
    std::uint32_t code;
    std::uint32_t sector_size;
    pointer_mode mode;  // 0: audio
};

constexpr nero_mode nero_modes[] = {
    {0x00, 2048, POINTER_MODE1},       {0x02, 2048, POINTER_MODE2_FORM1}, {0x03, 2336, POINTER_MODE2},
    {0x05, 2352, POINTER_MODE1},       {0x06, 2352, POINTER_MODE2},       {0x07, 2352, pointer_mode{0}},
    {0x0F, 2448, POINTER_MODE1},       {0x10, 2448, pointer_mode{0}},     {0x11, 2448, POINTER_MODE2},
};

const nero_mode* mode_of(std::uint32_t code)
{
    for (const nero_mode& m : nero_modes)
        if (m.code == code)
            return &m;
    return nullptr;
}

// `track` means nothing until `found` is set; a separate flag is needed because a track may start
// at offset 0.
struct found_track {
    bool found;
    pointer_track track;
};

// One track of either table. `size` 0: the table does not say, the mode's size is taken.
nrg_result take_track(std::uint32_t number, std::uint32_t code, std::uint32_t size, std::uint64_t start,
                      std::uint64_t end, std::uint64_t data_end, found_track* first, const char** reason)
{
    const nero_mode* m = mode_of(code);
    if (!m) {
        *reason = damaged_table;
        return NRG_DAMAGED;
    }
    if (size != 0 && size != m->sector_size) {
        *reason = damaged_size;
        return NRG_DAMAGED;
    }
    // `data_end` is where the chunks begin. An empty track (`start` equal to `end`) passes.
    if (start > end || end > data_end) {
        *reason = damaged_track;
        return NRG_DAMAGED;
    }
    // Audio tracks and data tracks after the first stop here, after the checks above, so a bad
    // entry fails the image even when its track would not be used.
    if (m->mode == 0 || first->found)
        return NRG_OK;
    first->found = true;
    first->track = pointer_track{};
    first->track.offset = start;
    first->track.sector_size = m->sector_size;
    first->track.mode = m->mode;
    first->track.number = number;
    return NRG_OK;
}

// The body is a 22-byte header, with the first and last track numbers at 20 and 21, and then one
// entry per track. Both forms of an entry agree up to byte 18, where three offsets follow (pregap,
// start, end): 18 + 3 * 8 = 42 bytes when `wide`, 18 + 3 * 4 = 30 otherwise.
nrg_result parse_dao(const std::uint8_t* body, std::uint32_t size, bool wide, std::uint64_t data_end,
                     found_track* first, const char** reason)
{
    constexpr std::uint32_t header = 22;
    const std::uint32_t entry = wide ? 42 : 30;
    if (size < header) {
        *reason = damaged_table;
        return NRG_DAMAGED;
    }
    const std::uint32_t first_number = body[20];
    const std::uint32_t last_number = body[21];
    // Tracks 1 to 2 in the narrow form need 22 + 2 * 30 = 82 bytes; with 81, (81 - 22) / 30 gives
    // 1 and the table is refused. The order test comes first because the count would wrap if the
    // numbers were reversed. Bytes left over after the last entry are accepted.
    if (first_number > last_number || (last_number - first_number + 1) > (size - header) / entry) {
        *reason = damaged_table;
        return NRG_DAMAGED;
    }
    // `n` is wider than the byte it came from, so the loop also ends when the last number is 255.
    for (std::uint32_t n = first_number; n <= last_number; ++n) {
        const std::uint8_t* t = body + header + (n - first_number) * entry;
        const std::uint32_t sector_size = static_cast<std::uint32_t>(t[12] << 8 | t[13]);
        const std::uint64_t pregap = wide ? be64(t + 18) : be32(t + 18);
        const std::uint64_t start = wide ? be64(t + 26) : be32(t + 22);
        const std::uint64_t end = wide ? be64(t + 34) : be32(t + 26);
        // The pregap is only checked for order; the track that is reported begins at `start`, past
        // it.
        if (pregap > start) {
            *reason = damaged_track;
            return NRG_DAMAGED;
        }
        if (nrg_result r = take_track(n, t[14], sector_size, start, end, data_end, first, reason); r != NRG_OK)
            return r;
    }
    return NRG_OK;
}

// The body is entries alone, without a header or track numbers, so a track's number is its place
// in this chunk, counted from 1. The entry has no sector size either: take_track gets 0 and uses
// the mode's.
nrg_result parse_etn(const std::uint8_t* body, std::uint32_t size, bool wide, std::uint64_t data_end,
                     found_track* first, const char** reason)
{
    const std::uint32_t entry = wide ? 32 : 20;
    if (size % entry != 0) {
        *reason = damaged_table;
        return NRG_DAMAGED;
    }
    for (std::uint32_t i = 0; i < size / entry; ++i) {
        const std::uint8_t* t = body + i * entry;
        const std::uint64_t offset = wide ? be64(t) : be32(t);
        const std::uint64_t length = wide ? be64(t + 8) : be32(t + 4);
        const std::uint32_t code = wide ? be32(t + 16) : be32(t + 8);
        if (length > data_end) {
            *reason = damaged_track;
            return NRG_DAMAGED;
        }
        // `offset + length` may wrap for a huge 64-bit offset, but the sum is then smaller than
        // `offset`, and take_track refuses a start beyond its end.
        if (nrg_result r = take_track(i + 1, code, 0, offset, offset + length, data_end, first, reason); r != NRG_OK)
            return r;
    }
    return NRG_OK;
}

}  // namespace

nrg_result nrg_chunks_parse(const std::uint8_t* chunks, std::size_t size, std::uint64_t chunks_offset,
                            std::uint64_t file_size, pointer_track* out, const char** reason)
{
    const char* ignored = nullptr;
    if (!reason)
        reason = &ignored;
    // The offset is compared with the file size first, so that the subtraction after it cannot
    // wrap.
    if ((!chunks && size) || !out || chunks_offset > file_size || size > file_size - chunks_offset) {
        *reason = damaged_offset;
        return NRG_DAMAGED;
    }
    found_track first{};
    // Kept apart from `first.found` to tell an image without a track table (damaged) from one
    // whose tables list audio alone (NRG_NO_DATA_TRACK).
    bool any_table = false;
    // Every chunk moves on by its 8-byte head at least: the walk ends within size / 8 steps.
    for (std::size_t at = 0; at + 8 <= size;) {
        const std::uint8_t* head = chunks + at;
        const std::uint32_t length = be32(head + 4);
        // The loop condition guarantees `at + 8 <= size`, so the right side cannot wrap. Comparing
        // this way also avoids adding an unchecked length to `at`.
        if (length > size - at - 8) {
            *reason = damaged_chunk;
            return NRG_DAMAGED;
        }
        const std::uint8_t* body = head + 8;
        nrg_result r = NRG_OK;
        if (std::memcmp(head, "END!", 4) == 0)
            break;
        // The fourth letter of the name chooses the width of the offsets, here and for the other
        // table below.
        if (std::memcmp(head, "DAOX", 4) == 0 || std::memcmp(head, "DAOI", 4) == 0) {
            any_table = true;
            r = parse_dao(body, length, head[3] == 'X', chunks_offset, &first, reason);
        } else if (std::memcmp(head, "ETN2", 4) == 0 || std::memcmp(head, "ETNF", 4) == 0) {
            any_table = true;
            r = parse_etn(body, length, head[3] == '2', chunks_offset, &first, reason);
        }
        if (r != NRG_OK)
            return r;
        at += 8 + std::size_t{length};
    }
    if (!any_table) {
        *reason = damaged_no_table;
        return NRG_DAMAGED;
    }
    if (!first.found)
        return NRG_NO_DATA_TRACK;
    *out = first.track;
    return NRG_OK;
}

nrg_result nrg_footer_read(byte_source file, pointer_track* out, const char** reason)
{
    const char* ignored = nullptr;
    if (!reason)
        reason = &ignored;
    if (!file.ops || !out)
        return NRG_UNREADABLE;
    // Shorter files cannot fill the 12-byte read below, which covers both footer forms at once.
    if (file.size < 12)
        return NRG_NONE;
    std::uint8_t tail[12];
    std::uint32_t got = 0;
    if (file.ops->read_at(file.state, file.size - 12, tail, 12, &got) != HOST_READ_DONE || got != 12)
        return NRG_UNREADABLE;
    std::uint64_t chunks_offset = 0;
    std::uint64_t footer = 0;
    // The longer footer fills all of `tail`; the shorter one is its last 8 bytes, so its name is
    // looked for at 4.
    if (std::memcmp(tail, "NER5", 4) == 0) {
        chunks_offset = be64(tail + 4);
        footer = 12;
    } else if (std::memcmp(tail + 4, "NERO", 4) == 0) {
        chunks_offset = be32(tail + 8);
        footer = 8;
    } else {
        return NRG_NONE;
    }
    if (chunks_offset > file.size - footer) {
        *reason = damaged_offset;
        return NRG_DAMAGED;
    }
    // The chunks fill the space between their offset and the footer: in a 1000-byte file with the
    // 12-byte footer and offset 900, that is 1000 - 12 - 900 = 88 bytes. The check above keeps
    // this from wrapping.
    const std::uint64_t size = file.size - footer - chunks_offset;
    // This bound also makes the narrowing of `size` for the read below lossless.
    if (size > nrg_chunks_max_size) {
        *reason = damaged_large;
        return NRG_DAMAGED;
    }
    auto chunks = mem_alloc_owned<std::uint8_t>(static_cast<std::size_t>(size));
    if (!chunks)
        return NRG_NO_MEMORY;
    if (size && (file.ops->read_at(file.state, chunks_offset, chunks.get(), static_cast<std::uint32_t>(size), &got) !=
                     HOST_READ_DONE ||
                 got != size))
        return NRG_UNREADABLE;
    return nrg_chunks_parse(chunks.get(), static_cast<std::size_t>(size), chunks_offset, file.size, out, reason);
}
