#include "disc/chd_image.h"

#include "codec/chd_huffman.h"
#include "codec/flac_decoder.h"
#include "codec/lzma_decoder.h"
#include "codec/zstd_decoder.h"
#include "disc/cd_ecc.h"
#include "disc/block_cache.h"
#include "disc/deflate_block.h"
#include "platform/byte_order.h"
#include "platform/owned.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr char chd_magic[8] = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'};
constexpr std::uint32_t chd_version = 5;

constexpr std::uint32_t fourcc(const char (&text)[5])
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3]));
}

enum codec_kind : std::uint8_t {
    CODEC_NONE,
    CODEC_ZLIB,
    CODEC_LZMA,
    CODEC_HUFF,
    CODEC_FLAC,
    CODEC_ZSTD,
    CODEC_CD_ZLIB,
    CODEC_CD_LZMA,
    CODEC_CD_FLAC,
    CODEC_CD_ZSTD,
};

bool cd_codec(codec_kind kind)
{
    return kind == CODEC_CD_ZLIB || kind == CODEC_CD_LZMA || kind == CODEC_CD_FLAC || kind == CODEC_CD_ZSTD;
}

// Whether a codec's hunks hold deflate streams: zlib's, and the subcode of every CD codec but
// cdzs, whose subcode is zstd.
bool uses_deflate(codec_kind kind)
{
    return kind == CODEC_ZLIB || (cd_codec(kind) && kind != CODEC_CD_ZSTD);
}

// The codecs this reader decodes.
struct codec_name {
    std::uint32_t tag;
    codec_kind kind;
};

constexpr codec_name codec_names[] = {
    {fourcc("zlib"), CODEC_ZLIB},
    {fourcc("huff"), CODEC_HUFF},
    {fourcc("lzma"), CODEC_LZMA},
    {fourcc("flac"), CODEC_FLAC},
    {fourcc("cdzl"), CODEC_CD_ZLIB},
    {fourcc("cdlz"), CODEC_CD_LZMA},
    {fourcc("cdfl"), CODEC_CD_FLAC},
    {fourcc("zstd"), CODEC_ZSTD},
    {fourcc("cdzs"), CODEC_CD_ZSTD},
};

// Header fields, from offset 0.
constexpr std::size_t at_header_length = 8;
constexpr std::size_t at_version = 12;
constexpr std::size_t at_codecs = 16;
constexpr std::size_t at_logical = 32;
constexpr std::size_t at_map = 40;
constexpr std::size_t at_metadata = 48;
constexpr std::size_t at_hunk_bytes = 56;
constexpr std::size_t at_unit_bytes = 60;
constexpr std::size_t at_raw_sha1 = 64;
constexpr std::size_t at_sha1 = 84;
constexpr std::size_t at_parent_sha1 = 104;
constexpr std::size_t sha1_size = 20;

constexpr std::uint32_t dvd_unit = 2048;
constexpr std::uint32_t cd_frame = 2448;  // 2352 sector bytes, then 96 subcode bytes
constexpr std::uint32_t cd_subcode = 96;
constexpr std::uint32_t cd_track_padding = 4;  // tracks start on multiples of 4 frames
// The LZMA model of every lzma and cdlz stream.
constexpr lzma_properties chd_lzma = {3, 0, 2};
constexpr std::uint32_t max_hunk_bytes = 1u << 20;
// 8 GiB, more than any game disc (a dual-layer DVD holds 7.96 GiB): bounds the map, at 6.125
// bytes a hunk of at least 2048 bytes, at 25 MiB whatever the file claims.
constexpr std::uint64_t max_logical = std::uint64_t{8} << 30;

// One map entry per hunk, 6 bytes: the kind, then 5 bytes whose meaning the kind gives.
constexpr std::size_t entry_size = 6;
enum hunk_kind : std::uint8_t {
    HUNK_CODEC0 = 0,  // to 3: coded by that slot's codec; u24 length, u16 CRC
    HUNK_STORED = 4,  // hunk bytes as they are; u16 CRC
    HUNK_SELF = 5,    // the same bytes as an earlier hunk, never itself a copy; u32 hunk
    HUNK_PARENT = 6,  // in a parent this reader does not have
    HUNK_AT = 7,      // an uncompressed file's hunk; u32 position in hunks
    HUNK_ZERO = 8,    // an uncompressed file's hunk of zeros
};
// The file offset of every 64th hunk; the others' follow by adding the lengths before them.
constexpr std::uint32_t checkpoint_every = 64;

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

constexpr std::uint32_t max_metadata_entries = 256;
constexpr std::uint32_t max_tracks = 99;

// CRC16 with polynomial 0x1021, initial 0xFFFF, MSB first, no final XOR, eight bytes a step:
// table k holds the CRC of a byte followed by k zero bytes. Every hunk read is checked, so this
// runs over every byte an extract takes.
using crc16_tables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr crc16_tables make_crc16_tables()
{
    crc16_tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        t[0][i] = static_cast<std::uint16_t>(crc);
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::uint32_t i = 0; i < 256; ++i)
            t[k][i] = static_cast<std::uint16_t>(t[k - 1][i] << 8 ^ t[0][t[k - 1][i] >> 8]);
    return t;
}
constexpr crc16_tables crc16_table = make_crc16_tables();

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* data, std::size_t size)
{
    std::size_t i = 0;
    for (; size - i >= 8; i += 8) {
        const std::uint32_t top = crc ^ (static_cast<std::uint32_t>(data[i]) << 8 | data[i + 1]);
        crc = static_cast<std::uint16_t>(crc16_table[7][top >> 8] ^ crc16_table[6][top & 0xFF] ^
                                         crc16_table[5][data[i + 2]] ^ crc16_table[4][data[i + 3]] ^
                                         crc16_table[3][data[i + 4]] ^ crc16_table[2][data[i + 5]] ^
                                         crc16_table[1][data[i + 6]] ^ crc16_table[0][data[i + 7]]);
    }
    for (; i < size; ++i)
        crc = static_cast<std::uint16_t>(crc << 8 ^ crc16_table[0][(crc >> 8 ^ data[i]) & 0xFF]);
    return crc;
}

void put_be(std::uint8_t* at, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

// A CD track type this reader presents, and how many bytes of each frame it gives.
struct track_type {
    const char* name;
    std::uint32_t sector_bytes;  // 0: not a data track read here
};

constexpr track_type track_types[] = {
    {"MODE1", 2048}, {"MODE1_RAW", 2352},   {"MODE2_FORM1", 2048}, {"MODE2_RAW", 2352},
    {"MODE2", 0},    {"MODE2_FORM2", 0},    {"MODE2_FORM_MIX", 0}, {"AUDIO", 0},
};

}  // namespace

struct chd_image {
    block_cache cache;  // holds the inner source, which this record owns
    std::uint64_t logical;
    std::uint32_t hunk_bytes;
    std::uint32_t unit_bytes;
    std::uint32_t hunk_count;
    codec_kind codecs[4];
    std::uint32_t codec_tags[4];
    std::uint8_t sha1[sha1_size];
    std::uint8_t raw_sha1[sha1_size];
    std::uint8_t parent_sha1[sha1_size];

    std::uint8_t* map;             // entry_size bytes per hunk
    std::uint64_t* checkpoints;    // one per checkpoint_every hunks

    // What is presented: a DVD's logical bytes (sector_bytes 0), or the sectors of a CD track,
    // `sector_bytes` from each frame from `first_frame` on.
    std::uint32_t sector_bytes;
    std::uint64_t first_frame;
    std::uint64_t size;

    std::uint8_t* scratch;  // a CD hunk's sectors and subcode before they are interleaved
    std::uint16_t* huff_lookup;
    deflate_decoder* inflater;
};

namespace {

bool read_at(chd_image* image, std::uint64_t offset, void* dest, std::uint32_t size)
{
    return block_cache_read_stored(&image->cache, offset, dest, size);
}

// Frees what the record holds but its inner source, which is the caller's until opening ends.
void chd_free(chd_image* image)
{
    deflate_decoder_free(image->inflater);
    mem_free(image->huff_lookup);
    mem_free(image->scratch);
    block_cache_free(&image->cache);
    mem_free(image->checkpoints);
    mem_free(image->map);
    mem_free(image);
}

// Whether `length` bytes at `offset` lie inside the file.
bool inside_file(const chd_image* image, std::uint64_t offset, std::uint64_t length)
{
    return offset <= image->cache.inner.size && length <= image->cache.inner.size - offset;
}

std::uint8_t* entry_of(const chd_image* image, std::uint32_t hunk)
{
    return image->map + std::size_t{hunk} * entry_size;
}

// The file bytes a hunk of the compressed map occupies, which also moves the next one on.
std::uint64_t hunk_advance(const chd_image* image, const std::uint8_t* entry)
{
    if (entry[0] <= HUNK_CODEC0 + 3)
        return read_be(entry, entry_size, 1, 3);
    return entry[0] == HUNK_STORED ? image->hunk_bytes : 0;
}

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

// --- opening -------------------------------------------------------------------------------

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
                entry[0] = HUNK_PARENT;
                continue;
            }
            put_be(entry + 1, resolved, 4);
        }
    }
    if (chd_bits_overrun(&bits) || map_crc != header.crc)
        return BYTE_SOURCE_DAMAGED;
    return BYTE_SOURCE_OPENED;
}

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
byte_source_open_result read_plain_map(chd_image* image, std::uint64_t map_offset)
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
                entry[0] = HUNK_ZERO;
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

// One CD track as its metadata gives it.
struct cd_track {
    std::uint32_t sector_bytes;  // 0: not a data track read here
    std::uint64_t frames;        // in the file, the pregap included when it is stored
    std::uint64_t pregap;        // stored frames before the track's first sector
};

// The value of `key` ("TYPE:") in a track's text, copied into `value`; false when absent or
// longer than the room.
bool track_field(const char* text, const char* key, char* value, std::size_t room)
{
    const std::size_t key_length = std::strlen(key);
    for (const char* at = text; (at = std::strstr(at, key)) != nullptr; at += key_length) {
        if (at != text && at[-1] != ' ')
            continue;
        const char* start = at + key_length;
        std::size_t length = 0;
        while (start[length] != '\0' && start[length] != ' ')
            ++length;
        if (length == 0 || length >= room)
            return false;
        std::memcpy(value, start, length);
        value[length] = '\0';
        return true;
    }
    return false;
}

bool track_number(const char* text, const char* key, std::uint64_t* number, bool required)
{
    char value[16];
    if (!track_field(text, key, value, sizeof value)) {
        *number = 0;
        return !required;
    }
    std::uint64_t n = 0;
    for (const char* c = value; *c; ++c) {
        if (*c < '0' || *c > '9' || n > 100000000)
            return false;
        n = n * 10 + static_cast<std::uint64_t>(*c - '0');
    }
    *number = n;
    return true;
}

// Parses a CHT2 or CHTR entry, which must be track `expected`.
bool parse_track(const char* text, bool with_gaps, std::uint64_t expected, cd_track* track)
{
    std::uint64_t number = 0;
    char type[24];
    if (!track_number(text, "TRACK:", &number, true) || number != expected ||
        !track_field(text, "TYPE:", type, sizeof type) || !track_number(text, "FRAMES:", &track->frames, true))
        return false;
    track->sector_bytes = 0;
    bool known = false;
    for (const track_type& t : track_types)
        if (std::strcmp(type, t.name) == 0) {
            track->sector_bytes = t.sector_bytes;
            known = true;
        }
    if (!known)
        return false;
    track->pregap = 0;
    if (with_gaps) {
        std::uint64_t pregap = 0;
        char pregap_type[24] = "";
        if (!track_number(text, "PREGAP:", &pregap, false))
            return false;
        track_field(text, "PGTYPE:", pregap_type, sizeof pregap_type);
        // A pregap type starting with V is kept in the file, inside the track's frames.
        if (pregap_type[0] == 'V') {
            if (pregap > track->frames)
                return false;
            track->pregap = pregap;
        }
    }
    return true;
}

// Walks the metadata list: a CD's tracks decide what is presented (its first data track), a
// DVD tag or DVD units the logical bytes.
byte_source_open_result read_metadata(chd_image* image, std::uint64_t offset, bool cd_units)
{
    std::uint64_t tracks = 0;
    std::uint64_t frame = 0;  // where the next track starts
    bool found = false;
    bool dvd = false;
    for (std::uint32_t n = 0; offset != 0; ++n) {
        std::uint8_t raw[16];
        if (n == max_metadata_entries || !inside_file(image, offset, sizeof raw))
            return BYTE_SOURCE_DAMAGED;
        if (!read_at(image, offset, raw, sizeof raw))
            return BYTE_SOURCE_READ_FAILED;
        const std::uint32_t tag = read_be32(raw, sizeof raw, 0);
        const std::uint32_t length = static_cast<std::uint32_t>(read_be(raw, sizeof raw, 5, 3));
        const std::uint64_t next = read_be64(raw, sizeof raw, 8);
        if (!inside_file(image, offset + sizeof raw, length))
            return BYTE_SOURCE_DAMAGED;
        if (tag == fourcc("DVD "))
            dvd = true;
        if (tag == fourcc("CHT2") || tag == fourcc("CHTR")) {
            char text[256];
            if (length >= sizeof text || tracks == max_tracks)
                return BYTE_SOURCE_DAMAGED;
            if (!read_at(image, offset + sizeof raw, text, length))
                return BYTE_SOURCE_READ_FAILED;
            text[length] = '\0';
            cd_track track{};
            if (!parse_track(text, tag == fourcc("CHT2"), ++tracks, &track))
                return BYTE_SOURCE_DAMAGED;
            if (!found && track.sector_bytes != 0) {
                found = true;
                image->sector_bytes = track.sector_bytes;
                image->first_frame = frame + track.pregap;
                image->size = (track.frames - track.pregap) * track.sector_bytes;
                if (frame + track.frames > image->logical / cd_frame)
                    return BYTE_SOURCE_DAMAGED;
            }
            frame += (track.frames + cd_track_padding - 1) / cd_track_padding * cd_track_padding;
        }
        offset = next;
    }
    if (!cd_units) {
        image->size = image->logical;
        return BYTE_SOURCE_OPENED;
    }
    // CD frames without tracks, or a DVD tag on CD frames, make no disc this reader knows.
    if (dvd || !found)
        return BYTE_SOURCE_DAMAGED;
    return BYTE_SOURCE_OPENED;
}

byte_source_open_result refuse(char* refusal, const char* text)
{
    std::snprintf(refusal, byte_source_refusal_size, "%s", text);
    return BYTE_SOURCE_REFUSED;
}

// --- reading -------------------------------------------------------------------------------

// A raw LZMA1 stream that fills `dest` and ends exactly where `source` does.
bool decode_lzma(const std::uint8_t* source, std::size_t length, std::uint8_t* dest, std::size_t dest_size)
{
    std::size_t consumed = 0;
    return lzma_decode_raw(source, length, dest, dest_size, chd_lzma, &consumed) && consumed == length;
}

// One zstd frame that fills `dest` and ends exactly where `source` does, as chdman writes one
// per hunk (and per stream of a CD hunk).
bool decode_zstd(const std::uint8_t* source, std::size_t length, std::uint8_t* dest, std::size_t dest_size)
{
    std::size_t consumed = 0;
    return zstd_decode_frame(source, length, dest, dest_size, &consumed) && consumed == length;
}

// Interleaves a CD hunk's sectors (frames x 2352 bytes in `scratch`) and subcode (frames x 96
// after them) into frames; with `ecc`, a frame whose bit is set in it gets its sync and parity
// back, which the maker took away because it could make them again.
void assemble_frames(const chd_image* image, const std::uint8_t* ecc, std::uint8_t* dest)
{
    const std::uint32_t frames = image->hunk_bytes / cd_frame;
    const std::size_t sector_bytes = std::size_t{frames} * cd_raw_sector_size;
    for (std::uint32_t f = 0; f < frames; ++f) {
        std::uint8_t* frame = dest + std::size_t{f} * cd_frame;
        std::memcpy(frame, image->scratch + std::size_t{f} * cd_raw_sector_size, cd_raw_sector_size);
        std::memcpy(frame + cd_raw_sector_size, image->scratch + sector_bytes + std::size_t{f} * cd_subcode, cd_subcode);
        if (ecc && (ecc[f / 8] & (1u << (f % 8)))) {
            std::memcpy(frame, cd_sync_pattern, sizeof cd_sync_pattern);
            cd_ecc_generate(frame);
        }
    }
}

// A cdzl, cdlz or cdzs hunk: the ECC bitmap, the length of the coded sectors (2 bytes, 3 for
// hunks of 64 KiB or more), the sectors (deflate, LZMA or zstd), the subcode (deflate, or zstd
// for cdzs).
bool decode_cd_coded(chd_image* image, codec_kind codec, const std::uint8_t* source, std::uint32_t length,
                     std::uint8_t* dest)
{
    const std::uint32_t frames = image->hunk_bytes / cd_frame;
    const std::size_t sector_bytes = std::size_t{frames} * cd_raw_sector_size;
    const std::uint32_t ecc_bytes = (frames + 7) / 8;
    const std::uint32_t length_bytes = image->hunk_bytes < 65536 ? 2 : 3;
    const std::uint32_t header = ecc_bytes + length_bytes;
    if (length < header)
        return false;
    const std::size_t base = static_cast<std::size_t>(read_be(source, length, ecc_bytes, length_bytes));
    if (base > length - header)
        return false;
    const std::uint8_t* subcode = source + header + base;
    const std::size_t subcode_length = length - header - base;
    const std::size_t subcode_bytes = std::size_t{frames} * cd_subcode;
    bool decoded = false;
    switch (codec) {
    case CODEC_CD_LZMA:
        decoded = decode_lzma(source + header, base, image->scratch, sector_bytes) &&
                  deflate_block_decode(image->inflater, subcode, subcode_length, image->scratch + sector_bytes,
                                       subcode_bytes);
        break;
    case CODEC_CD_ZSTD:
        decoded = decode_zstd(source + header, base, image->scratch, sector_bytes) &&
                  decode_zstd(subcode, subcode_length, image->scratch + sector_bytes, subcode_bytes);
        break;
    default:  // cdzl
        decoded = deflate_block_decode(image->inflater, source + header, base, image->scratch, sector_bytes) &&
                  deflate_block_decode(image->inflater, subcode, subcode_length, image->scratch + sector_bytes,
                                       subcode_bytes);
        break;
    }
    if (!decoded)
        return false;
    assemble_frames(image, source, dest);
    return true;
}

// A cdfl hunk: FLAC frames of big-endian samples (the sectors), then from the byte after the
// last frame the deflated subcode. Its sectors keep their ECC.
bool decode_cd_flac(chd_image* image, const std::uint8_t* source, std::uint32_t length, std::uint8_t* dest)
{
    const std::uint32_t frames = image->hunk_bytes / cd_frame;
    const std::size_t sector_bytes = std::size_t{frames} * cd_raw_sector_size;
    std::size_t consumed = 0;
    if (!flac_decode_frames(source, length, image->scratch, sector_bytes, true, &consumed) || consumed > length ||
        !deflate_block_decode(image->inflater, source + consumed, length - consumed, image->scratch + sector_bytes,
                              std::size_t{frames} * cd_subcode))
        return false;
    assemble_frames(image, nullptr, dest);
    return true;
}

bool decode_coded(chd_image* image, codec_kind codec, const std::uint8_t* source, std::uint32_t length,
                  std::uint8_t* dest)
{
    switch (codec) {
    case CODEC_ZLIB:
        return deflate_block_decode(image->inflater, source, length, dest, image->hunk_bytes);
    case CODEC_LZMA:
        return decode_lzma(source, length, dest, image->hunk_bytes);
    case CODEC_HUFF:
        return chd_huff_decode(source, length, dest, image->hunk_bytes, image->huff_lookup);
    case CODEC_FLAC: {
        // The first byte names the samples' byte order: L(ittle) or B(ig).
        std::size_t consumed = 0;
        if (length < 1 || (source[0] != 'L' && source[0] != 'B'))
            return false;
        return flac_decode_frames(source + 1, length - 1, dest, image->hunk_bytes, source[0] == 'B', &consumed);
    }
    case CODEC_ZSTD:
        return decode_zstd(source, length, dest, image->hunk_bytes);
    case CODEC_CD_ZLIB:
    case CODEC_CD_LZMA:
    case CODEC_CD_ZSTD:
        return decode_cd_coded(image, codec, source, length, dest);
    case CODEC_CD_FLAC:
        return decode_cd_flac(image, source, length, dest);
    case CODEC_NONE:
        break;
    }
    return false;
}

// Where hunk `hunk`'s stored bytes lie. A hunk that occupies none (zeros, a parent's, a copy)
// has none; a copy is never decoded itself, as the cache asks for its source instead.
block_place locate_hunk(void* owner, std::uint32_t hunk)
{
    const auto* image = static_cast<const chd_image*>(owner);
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    if (!hunk_extent(image, hunk, &offset, &length))
        return {BLOCK_NO_BYTES, 0, 0, entry_of(image, hunk)[0]};
    return {BLOCK_AT, offset, length, entry_of(image, hunk)[0]};
}

// Decodes hunk `hunk`, which is no copy, into `dest` and checks its CRC.
bool decode_hunk(void* owner, std::uint32_t hunk, const block_place& place, const std::uint8_t* bytes,
                 std::uint8_t* dest)
{
    auto* image = static_cast<chd_image*>(owner);
    const std::uint8_t* entry = entry_of(image, hunk);
    if (entry[0] == HUNK_ZERO) {
        std::memset(dest, 0, image->hunk_bytes);
        return true;
    }
    if (!bytes)
        return false;  // a parent's hunk
    if (entry[0] == HUNK_AT) {
        // An uncompressed file carries no CRCs.
        std::memcpy(dest, bytes, image->hunk_bytes);
        return true;
    }
    if (entry[0] == HUNK_STORED)
        std::memcpy(dest, bytes, image->hunk_bytes);
    else if (!decode_coded(image, image->codecs[entry[0]], bytes, place.length, dest))
        return false;
    return crc16_update(0xFFFF, dest, image->hunk_bytes) == read_be16(entry, entry_size, 4);
}

// A copy presents the bytes of the hunk it copies, which the map resolved to one that is no copy.
std::uint32_t source_hunk(const void* owner, std::uint32_t hunk)
{
    const std::uint8_t* entry = entry_of(static_cast<const chd_image*>(owner), hunk);
    return entry[0] == HUNK_SELF ? static_cast<std::uint32_t>(read_be(entry, entry_size, 1, 4)) : hunk;
}

constexpr block_cache_ops cache_ops = {locate_hunk, decode_hunk, source_hunk};

// The logical offset of presented byte `offset`.
std::uint64_t logical_of(const chd_image* image, std::uint64_t offset)
{
    if (image->sector_bytes == 0)
        return offset;
    return (image->first_frame + offset / image->sector_bytes) * cd_frame + offset % image->sector_bytes;
}

host_read_result chd_read_at(void* state, std::uint64_t offset, void* dest, std::uint32_t size, std::uint32_t* out_read)
{
    auto* image = static_cast<chd_image*>(state);
    if (offset >= image->size) {
        *out_read = 0;
        return HOST_READ_DONE;
    }
    const std::uint32_t want = image->size - offset < size ? static_cast<std::uint32_t>(image->size - offset) : size;
    if (want == 0) {
        *out_read = 0;
        return HOST_READ_DONE;
    }
    const std::uint32_t last = static_cast<std::uint32_t>(logical_of(image, offset + want - 1) / image->hunk_bytes);
    auto* out = static_cast<std::uint8_t*>(dest);
    std::uint32_t done = 0;
    while (done < want) {
        const std::uint64_t at = offset + done;
        std::uint32_t take = want - done;
        // A CD track's sectors are apart in the frames: one piece per sector.
        if (image->sector_bytes != 0) {
            const std::uint32_t within = static_cast<std::uint32_t>(at % image->sector_bytes);
            if (take > image->sector_bytes - within)
                take = image->sector_bytes - within;
        }
        if (!block_cache_read(&image->cache, logical_of(image, at), out + done, take, last))
            return HOST_READ_FAILED;
        done += take;
    }
    *out_read = done;
    return HOST_READ_DONE;
}

bool chd_close(void* state)
{
    auto* image = static_cast<chd_image*>(state);
    byte_source inner = image->cache.inner;
    chd_free(image);
    return byte_source_close(&inner);
}

void put_hex(char* text, const std::uint8_t* bytes, std::size_t size)
{
    constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < size; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    text[2 * size] = '\0';
}

void chd_describe(const void* state, const byte_source_fields* fields)
{
    const auto* image = static_cast<const chd_image*>(state);
    fields->text(fields->context, "kind", "chd");
    fields->number(fields->context, "version", chd_version);
    fields->text(fields->context, "media", image->unit_bytes == cd_frame ? "cd" : "dvd");
    // The codec slots in use, by their FourCCs: "cdlz,cdzl,cdfl"; "none" for an uncompressed file.
    char codecs[4 * 5 + 1] = "";
    std::size_t used = 0;
    for (std::uint32_t tag : image->codec_tags) {
        if (tag == 0)
            continue;
        if (used)
            codecs[used++] = ',';
        for (int shift = 24; shift >= 0; shift -= 8)
            codecs[used++] = static_cast<char>(tag >> shift);
    }
    codecs[used] = '\0';
    fields->text(fields->context, "codecs", used ? codecs : "none");
    fields->number(fields->context, "hunk_bytes", image->hunk_bytes);
    fields->number(fields->context, "unit_bytes", image->unit_bytes);
    char hex[2 * sha1_size + 1];
    put_hex(hex, image->sha1, sha1_size);
    fields->text(fields->context, "sha1", hex);
    put_hex(hex, image->raw_sha1, sha1_size);
    fields->text(fields->context, "raw_sha1", hex);
    put_hex(hex, image->parent_sha1, sha1_size);
    fields->text(fields->context, "parent_sha1", hex);
}

byte_source_stats chd_statistics(const void* state)
{
    return static_cast<const chd_image*>(state)->cache.stats;
}

constexpr byte_source_ops chd_ops = {chd_read_at, chd_close, chd_describe, chd_statistics, nullptr};

}  // namespace

bool chd_image_magic(const std::uint8_t* head, std::uint32_t size)
{
    return head && size >= sizeof chd_magic && std::memcmp(head, chd_magic, sizeof chd_magic) == 0;
}

byte_source_open_result chd_image_open(byte_source inner, const std::uint8_t* head, std::uint32_t head_size,
                                       byte_source* out, char* refusal)
{
    if (!out || !refusal || !inner.ops || !chd_image_magic(head, head_size) || head_size < at_version + 4)
        return BYTE_SOURCE_DAMAGED;
    const std::uint32_t version = read_be32(head, head_size, at_version);
    if (version != chd_version) {
        if (version == 0)
            return BYTE_SOURCE_DAMAGED;
        char text[byte_source_refusal_size];
        std::snprintf(text, sizeof text, "CHD version %u is not supported", static_cast<unsigned>(version));
        return refuse(refusal, text);
    }
    if (head_size < chd_header_size || read_be32(head, head_size, at_header_length) != chd_header_size)
        return BYTE_SOURCE_DAMAGED;
    for (std::size_t i = 0; i < sha1_size; ++i)
        if (head[at_parent_sha1 + i] != 0)
            return refuse(refusal, "This CHD needs its parent file");

    codec_kind codecs[4] = {};
    std::uint32_t tags[4] = {};
    const bool compressed = read_be32(head, head_size, at_codecs) != 0;
    for (std::size_t slot = 0; slot < 4; ++slot) {
        const std::uint32_t tag = read_be32(head, head_size, at_codecs + 4 * slot);
        if (tag == 0)
            continue;
        if (!compressed)
            return BYTE_SOURCE_DAMAGED;
        const codec_name* known = nullptr;
        for (const codec_name& c : codec_names)
            if (c.tag == tag)
                known = &c;
        if (!known)
            return BYTE_SOURCE_DAMAGED;
        codecs[slot] = known->kind;
        tags[slot] = tag;
    }

    const std::uint64_t logical = read_be64(head, head_size, at_logical);
    const std::uint64_t map_offset = read_be64(head, head_size, at_map);
    const std::uint64_t metadata_offset = read_be64(head, head_size, at_metadata);
    const std::uint32_t hunk_bytes = read_be32(head, head_size, at_hunk_bytes);
    const std::uint32_t unit_bytes = read_be32(head, head_size, at_unit_bytes);
    if ((unit_bytes != dvd_unit && unit_bytes != cd_frame) || hunk_bytes < unit_bytes || hunk_bytes > max_hunk_bytes ||
        hunk_bytes % unit_bytes != 0 || logical == 0 || logical > max_logical)
        return BYTE_SOURCE_DAMAGED;
    for (codec_kind c : codecs)
        if (cd_codec(c) && unit_bytes != cd_frame)
            return BYTE_SOURCE_DAMAGED;
    const std::uint64_t hunk_count = (logical + hunk_bytes - 1) / hunk_bytes;

    owned<chd_image, chd_free> image(static_cast<chd_image*>(mem_alloc(sizeof(chd_image))));
    if (!image)
        return BYTE_SOURCE_NO_MEMORY;
    new (image.get()) chd_image{};
    block_cache_init(&image->cache, inner, &cache_ops, image.get(), head_size);
    image->logical = logical;
    image->hunk_bytes = hunk_bytes;
    image->unit_bytes = unit_bytes;
    image->hunk_count = static_cast<std::uint32_t>(hunk_count);
    std::memcpy(image->codecs, codecs, sizeof codecs);
    std::memcpy(image->codec_tags, tags, sizeof tags);
    std::memcpy(image->raw_sha1, head + at_raw_sha1, sha1_size);
    std::memcpy(image->sha1, head + at_sha1, sha1_size);
    std::memcpy(image->parent_sha1, head + at_parent_sha1, sha1_size);

    image->map = static_cast<std::uint8_t*>(mem_alloc(static_cast<std::size_t>(hunk_count) * entry_size));
    image->checkpoints = static_cast<std::uint64_t*>(
        mem_alloc(static_cast<std::size_t>(hunk_count / checkpoint_every + 1) * sizeof(std::uint64_t)));
    if (!image->map || !image->checkpoints)
        return BYTE_SOURCE_NO_MEMORY;

    // The metadata decides what is presented (and refuses files of no disc before the map
    // costs anything); the map where each hunk lies.
    byte_source_open_result r = read_metadata(image.get(), metadata_offset, unit_bytes == cd_frame);
    if (r != BYTE_SOURCE_OPENED)
        return r;
    r = compressed ? read_compressed_map(image.get(), map_offset) : read_plain_map(image.get(), map_offset);
    if (r != BYTE_SOURCE_OPENED)
        return r;

    // Hunk lengths never exceed the hunk bytes: a hunk the codec could not shrink is stored.
    if (!block_cache_allocate(&image->cache, hunk_bytes, image->hunk_count, std::uint64_t{hunk_bytes} * hunk_count,
                              hunk_bytes))
        return BYTE_SOURCE_NO_MEMORY;
    if (!(image->scratch = static_cast<std::uint8_t*>(mem_alloc(hunk_bytes))))
        return BYTE_SOURCE_NO_MEMORY;
    for (codec_kind c : codecs) {
        if (uses_deflate(c) && !image->inflater && !(image->inflater = deflate_decoder_new()))
            return BYTE_SOURCE_NO_MEMORY;
        if (c == CODEC_HUFF && !image->huff_lookup &&
            !(image->huff_lookup = static_cast<std::uint16_t*>(mem_alloc(chd_huff_lookup_entries * sizeof(std::uint16_t)))))
            return BYTE_SOURCE_NO_MEMORY;
    }
    const std::uint64_t size = image->size;
    *out = {&chd_ops, image.release(), size};
    return BYTE_SOURCE_OPENED;
}
