// The private parts of the CHD reader, shared by its files: the header's and the map's
// constants, the reader's record, and what each concern gives the others. chd_map.cpp expands
// the map and says where a hunk lies; chd_metadata.cpp reads the tracks that decide what is
// presented; chd_cd_hunk.cpp decodes a CD hunk's sectors and subcode into frames; chd_image.cpp
// opens the file and reads it through the block cache.
#pragma once

#include "codec/deflate_block.h"
#include "codec/lzma_decoder.h"
#include "disc/block_cache.h"
#include "disc/byte_source.h"
#include "disc/chd_parent.h"
#include "platform/byte_order.h"

#include <cstddef>
#include <cstdint>

namespace chd {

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

inline bool cd_codec(codec_kind kind)
{
    return kind == CODEC_CD_ZLIB || kind == CODEC_CD_LZMA || kind == CODEC_CD_FLAC || kind == CODEC_CD_ZSTD;
}

// Whether a codec's hunks hold deflate streams: zlib's, and the subcode of every CD codec but
// cdzs, whose subcode is zstd.
inline bool uses_deflate(codec_kind kind)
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
    HUNK_PARENT = 6,  // the parent's bytes from a unit on; u40 unit
    HUNK_AT = 7,      // an uncompressed file's hunk; u32 position in hunks
    HUNK_ZERO = 8,    // an uncompressed file's hunk of zeros
};
// The file offset of every 64th hunk; the others' follow by adding the lengths before them.
constexpr std::uint32_t checkpoint_every = 64;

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
    bool dvd_tag;  // the metadata holds a "DVD " entry

    std::uint8_t* scratch;  // a CD hunk's sectors and subcode before they are interleaved
    std::uint16_t* huff_lookup;
    deflate_decoder* inflater;

    // The parent whose hunks the map's parent entries name, which this record owns, and the
    // path it was found at; null and empty for a file of no parent.
    chd_image* parent;
    char parent_path[chd_parent_path_size];
};

inline bool read_at(chd_image* image, std::uint64_t offset, void* dest, std::uint32_t size)
{
    return block_cache_read_stored(&image->cache, offset, dest, size);
}

// Whether `length` bytes at `offset` lie inside the file.
inline bool inside_file(const chd_image* image, std::uint64_t offset, std::uint64_t length)
{
    return offset <= image->cache.inner.size && length <= image->cache.inner.size - offset;
}

inline std::uint8_t* entry_of(const chd_image* image, std::uint32_t hunk)
{
    return image->map + std::size_t{hunk} * entry_size;
}

inline void put_be(std::uint8_t* at, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

// The map (chd_map.cpp): a compressed file's, expanded and checked whole, its CRC included; or
// an uncompressed file's table of hunk positions.
byte_source_open_result read_compressed_map(chd_image* image, std::uint64_t map_offset);
// A child's uncompressed hunk not in the file (`has_parent`) is its parent's at the same place.
byte_source_open_result read_plain_map(chd_image* image, std::uint64_t map_offset, bool has_parent);

// Where hunk `hunk`'s bytes lie in the file and how many there are; false for a hunk that
// occupies none (a copy, a parent's, zeros).
bool hunk_extent(const chd_image* image, std::uint32_t hunk, std::uint64_t* offset, std::uint32_t* length);

// The metadata (chd_metadata.cpp): a CD's tracks decide what is presented (its first data
// track), a DVD tag or DVD units the logical bytes.
byte_source_open_result read_metadata(chd_image* image, std::uint64_t offset, bool cd_units);

// The streams of the reader's codecs (chd_image.cpp), each filling `dest` and ending exactly
// where `source` does.
bool decode_lzma(const std::uint8_t* source, std::size_t length, std::uint8_t* dest, std::size_t dest_size);
bool decode_zstd(const std::uint8_t* source, std::size_t length, std::uint8_t* dest, std::size_t dest_size);

// A CD hunk (chd_cd_hunk.cpp) decoded into its frames in `dest`: cdzl, cdlz or cdzs (`codec`),
// or cdfl.
bool decode_cd_coded(chd_image* image, codec_kind codec, const std::uint8_t* source, std::uint32_t length,
                     std::uint8_t* dest);
bool decode_cd_flac(chd_image* image, const std::uint8_t* source, std::uint32_t length, std::uint8_t* dest);

}  // namespace chd
