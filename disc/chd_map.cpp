#include "disc/chd_format.h"

#include <cstring>

#include "codec/chd_huffman.h"
#include "codec/crc16.h"
#include "platform/owned.h"

namespace chd {

namespace {

// Map stream codes beyond the stored kinds.
enum map_code : std::uint8_t {
    MAP_RUN_SMALL = 7,
    MAP_RUN_LARGE = 8,
    MAP_SELF_SAME = 9,
    MAP_SELF_NEXT = 10,
    MAP_PARENT_HERE = 11,
    MAP_PARENT_SAME = 12,
    MAP_PARENT_NEXT = 13,
};

// The file bytes a hunk of the compressed map occupies, which also moves the next one on.
std::uint64_t hunk_advance(const chd_image* image, const std::uint8_t* entry)
{
    if (entry[0] <= HUNK_CODEC0 + 3)
        return read_be(entry, entry_size, 1, 3);
    return entry[0] == HUNK_STORED ? image->hunk_bytes : 0;
}

}  // namespace

// Where hunk `hunk`'s bytes lie in the file and how many there are; false for a hunk that
// occupies none (a copy, a parent's, zeros).
bool hunk_extent(const chd_image* image, std::uint32_t hunk, std::uint64_t* offset, std::uint32_t* length)
{
    const std::uint8_t* entry = entry_of(image, hunk);
    if (entry[0] == HUNK_AT) {
        *offset = read_be(entry, entry_size, 1, 4) * image->hunk_bytes;
        *length = image->hunk_bytes;
        return true;
    }
    if (entry[0] > HUNK_STORED)
        return false;
    std::uint64_t at = image->checkpoints[hunk / checkpoint_every];
    for (std::uint32_t h = hunk - hunk % checkpoint_every; h < hunk; ++h)
        at += hunk_advance(image, entry_of(image, h));
    *offset = at;
    *length = static_cast<std::uint32_t>(hunk_advance(image, entry));
    return true;
}

namespace {

struct map_header {
    std::uint32_t bytes;
    std::uint64_t first_offset;
    std::uint16_t crc;
    std::uint8_t length_bits, self_bits, parent_bits;
};

// Expands the compressed map stream into the entries, checking every length, copy and extent
// as it goes and the CRC of the whole at the end.
byte_source_open_result expand_map(chd_image* image, const map_header& header, const std::uint8_t* stream)
{
    std::uint16_t lookup[256];
    chd_huffman_code code{};
    chd_bit_reader bits = chd_bit_reader_over(stream, header.bytes);
    if (!chd_huffman_read_map_code(&bits, lookup, &code))
        return BYTE_SOURCE_DAMAGED;

    // First pass: the kind of every hunk, runs repeating the one before.
    std::uint8_t last = 0;
    std::uint32_t repeat = 0;
    for (std::uint32_t hunk = 0; hunk < image->hunk_count; ++hunk) {
        std::uint8_t* entry = entry_of(image, hunk);
        if (repeat > 0) {
            entry[0] = last;
            --repeat;
            continue;
        }
        const int value = chd_huffman_decode(&bits, &code);
        if (value < 0)
            return BYTE_SOURCE_DAMAGED;
        if (value == MAP_RUN_SMALL || value == MAP_RUN_LARGE) {
            const int first = chd_huffman_decode(&bits, &code);
            const int second = value == MAP_RUN_LARGE ? chd_huffman_decode(&bits, &code) : 0;
            if (first < 0 || second < 0)
                return BYTE_SOURCE_DAMAGED;
            repeat = value == MAP_RUN_SMALL ? 2 + static_cast<std::uint32_t>(first)
                                            : 2 + 16 + (static_cast<std::uint32_t>(first) << 4) + static_cast<std::uint32_t>(second);
            entry[0] = last;
        } else {
            entry[0] = last = static_cast<std::uint8_t>(value);
        }
    }

    // Second pass: each kind's fields, the CRC of the expanded entries as the maker wrote them
    // (kind, u24 length, u48 offset, u16 CRC), and the offsets, implicit in the lengths.
    std::uint16_t map_crc = 0xFFFF;
    std::uint64_t offset = header.first_offset;
    std::uint32_t last_self = 0;
    std::uint64_t last_parent = 0;
    const std::uint64_t units_per_hunk = image->hunk_bytes / image->unit_bytes;
    for (std::uint32_t hunk = 0; hunk < image->hunk_count; ++hunk) {
        std::uint8_t* entry = entry_of(image, hunk);
        if (hunk % checkpoint_every == 0)
            image->checkpoints[hunk / checkpoint_every] = offset;
        std::uint8_t kind = entry[0];
        std::uint64_t where = offset;
        std::uint32_t length = 0;
        std::uint16_t crc = 0;
        switch (kind) {
        case HUNK_CODEC0:
        case HUNK_CODEC0 + 1:
        case HUNK_CODEC0 + 2:
        case HUNK_CODEC0 + 3:
            length = chd_bits_read(&bits, header.length_bits);
            crc = static_cast<std::uint16_t>(chd_bits_read(&bits, 16));
            // A hunk the codec could not shrink is stored instead, so no coded one is longer.
            if (image->codecs[kind] == CODEC_NONE || length == 0 || length > image->hunk_bytes)
                return BYTE_SOURCE_DAMAGED;
            break;
        case HUNK_STORED:
            length = image->hunk_bytes;
            crc = static_cast<std::uint16_t>(chd_bits_read(&bits, 16));
            break;
        case HUNK_SELF:
            where = last_self = chd_bits_read(&bits, header.self_bits);
            break;
        case MAP_SELF_NEXT:
            ++last_self;
            [[fallthrough]];
        case MAP_SELF_SAME:
            kind = HUNK_SELF;
            where = last_self;
            break;
        case HUNK_PARENT:
            where = last_parent = chd_bits_read(&bits, header.parent_bits);
            break;
        case MAP_PARENT_HERE:
            kind = HUNK_PARENT;
            where = last_parent = hunk * units_per_hunk;
            break;
        case MAP_PARENT_NEXT:
            last_parent += units_per_hunk;
            [[fallthrough]];
        case MAP_PARENT_SAME:
            kind = HUNK_PARENT;
            where = last_parent;
            break;
        default:
            return BYTE_SOURCE_DAMAGED;
        }
        offset += length;
        std::uint8_t expanded[12];
        expanded[0] = kind;
        put_be(expanded + 1, length, 3);
        put_be(expanded + 4, where, 6);
        put_be(expanded + 10, crc, 2);
        map_crc = crc16_update(map_crc, expanded, sizeof expanded);

        entry[0] = kind;
        if (kind <= HUNK_STORED) {
            if (!inside_file(image, where, length))
                return BYTE_SOURCE_DAMAGED;
            put_be(entry + 1, length, 3);
            put_be(entry + 4, crc, 2);
        } else if (kind == HUNK_SELF) {
            // The maker copies only hunks it has already written; a copy of a copy is
            // resolved here, so that reading one never chains.
            if (where >= hunk)
                return BYTE_SOURCE_DAMAGED;
            const std::uint8_t* target = entry_of(image, static_cast<std::uint32_t>(where));
            const std::uint64_t resolved = target[0] == HUNK_SELF ? read_be(target, entry_size, 1, 4) : where;
            if (target[0] == HUNK_PARENT) {
                // A copy of a parent's hunk is that parent's hunk.
                entry[0] = HUNK_PARENT;
                std::memmove(entry + 1, target + 1, entry_size - 1);
                continue;
            }
            put_be(entry + 1, resolved, 4);
        } else if (kind == HUNK_PARENT) {
            // The parent's unit the hunk starts at: whether it lies in the parent is known once
            // the parent is open.
            if (where > max_logical)
                return BYTE_SOURCE_DAMAGED;
            put_be(entry + 1, where, 5);
        }
    }
    if (chd_bits_overrun(&bits) || map_crc != header.crc)
        return BYTE_SOURCE_DAMAGED;
    return BYTE_SOURCE_OPENED;
}

}  // namespace

byte_source_open_result read_compressed_map(chd_image* image, std::uint64_t map_offset)
{
    std::uint8_t raw[16];
    if (!inside_file(image, map_offset, sizeof raw))
        return BYTE_SOURCE_DAMAGED;
    if (!read_at(image, map_offset, raw, sizeof raw))
        return BYTE_SOURCE_READ_FAILED;
    map_header header{};
    header.bytes = read_be32(raw, sizeof raw, 0);
    header.first_offset = read_be(raw, sizeof raw, 4, 6);
    header.crc = read_be16(raw, sizeof raw, 10);
    header.length_bits = raw[12];
    header.self_bits = raw[13];
    header.parent_bits = raw[14];
    // A hunk's fields take at most 24 + 16 bits, its kind at most 8 more.
    const std::uint64_t longest = static_cast<std::uint64_t>(image->hunk_count) * 6 + 64;
    if (header.length_bits > 24 || header.self_bits > 32 || header.parent_bits > 32 || header.bytes == 0 ||
        header.bytes > longest || !inside_file(image, map_offset + sizeof raw, header.bytes))
        return BYTE_SOURCE_DAMAGED;
    mem_ptr<std::uint8_t> stream = mem_alloc_owned<std::uint8_t>(header.bytes);
    if (!stream)
        return BYTE_SOURCE_NO_MEMORY;
    if (!read_at(image, map_offset + sizeof raw, stream.get(), header.bytes))
        return BYTE_SOURCE_READ_FAILED;
    return expand_map(image, header, stream.get());
}

// An uncompressed file's map: one u32 per hunk, its position in hunks (0: zeros).
byte_source_open_result read_plain_map(chd_image* image, std::uint64_t map_offset, bool has_parent)
{
    const std::uint64_t bytes = static_cast<std::uint64_t>(image->hunk_count) * 4;
    if (!inside_file(image, map_offset, bytes))
        return BYTE_SOURCE_DAMAGED;
    constexpr std::uint32_t window = 4096;
    std::uint8_t raw[window * 4];
    for (std::uint32_t first = 0; first < image->hunk_count; first += window) {
        const std::uint32_t count = image->hunk_count - first < window ? image->hunk_count - first : window;
        if (!read_at(image, map_offset + std::uint64_t{first} * 4, raw, count * 4))
            return BYTE_SOURCE_READ_FAILED;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t position = read_be32(raw, sizeof raw, std::size_t{i} * 4);
            std::uint8_t* entry = entry_of(image, first + i);
            if (position == 0) {
                // A child's hunk that is not in the file is its parent's, at the same place.
                entry[0] = has_parent ? HUNK_PARENT : HUNK_ZERO;
                if (has_parent)
                    put_be(entry + 1, std::uint64_t{first + i} * (image->hunk_bytes / image->unit_bytes), 5);
                continue;
            }
            if (!inside_file(image, std::uint64_t{position} * image->hunk_bytes, image->hunk_bytes))
                return BYTE_SOURCE_DAMAGED;
            entry[0] = HUNK_AT;
            put_be(entry + 1, position, 4);
        }
    }
    return BYTE_SOURCE_OPENED;
}

}  // namespace chd
