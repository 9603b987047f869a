#include "disc/chd_image.h"

#include "codec/chd_huffman.h"
#include "codec/crc16.h"
#include "codec/flac_decoder.h"
#include "codec/zstd_decoder.h"
#include "disc/chd_format.h"
#include "disc/chd_parent.h"
#include "platform/owned.h"

#include <cstdio>
#include <cstring>
#include <new>

using namespace chd;

namespace chd {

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

}  // namespace chd

namespace {

// Parents followed from a child at most; one more, or a parent met twice, is damage.
constexpr std::uint32_t max_parent_depth = 16;

bool chd_close(void* state);

// Frees what the record holds but its inner source, which is the caller's until opening ends;
// the parent it holds is closed.
void chd_free(chd_image* image)
{
    if (image->parent)
        chd_close(image->parent);
    deflate_decoder_free(image->inflater);
    mem_free(image->huff_lookup);
    mem_free(image->scratch);
    block_cache_free(&image->cache);
    mem_free(image->checkpoints);
    mem_free(image->map);
    mem_free(image);
}


byte_source_open_result refuse(char* refusal, const char* text)
{
    std::snprintf(refusal, byte_source_refusal_size, "%s", text);
    return BYTE_SOURCE_REFUSED;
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
    if (entry[0] == HUNK_PARENT) {
        // The parent's bytes from the unit the entry names, as many as a hunk here holds; a
        // parent whose hunks are shorter gives them from as many of its own as it takes.
        chd_image* parent = image->parent;
        if (!parent)
            return false;
        const std::uint64_t from = read_be(entry, entry_size, 1, 5) * image->unit_bytes;
        const std::uint64_t total = parent->cache.total;
        if (from >= total)
            return false;
        const std::uint32_t take = total - from < image->hunk_bytes ? static_cast<std::uint32_t>(total - from)
                                                                    : image->hunk_bytes;
        std::memset(dest + take, 0, image->hunk_bytes - take);
        const auto last = static_cast<std::uint32_t>((from + take - 1) / parent->hunk_bytes);
        return block_cache_read(&parent->cache, from, dest, take, last);
    }
    if (!bytes)
        return false;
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
    fields->text(fields->context, "dvd_tag", image->dvd_tag ? "yes" : "no");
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
    // The parent files read, nearest first.
    for (const chd_image* p = image; p->parent; p = p->parent)
        fields->text(fields->context, "parent", p->parent_path);
}

// What the file and its parents have cost together.
byte_source_stats chd_statistics(const void* state)
{
    byte_source_stats total{};
    for (const auto* image = static_cast<const chd_image*>(state); image; image = image->parent) {
        total.bytes_read += image->cache.stats.bytes_read;
        total.reads += image->cache.stats.reads;
        total.blocks_decoded += image->cache.stats.blocks_decoded;
    }
    return total;
}

constexpr byte_source_ops chd_ops = {chd_read_at, chd_close, chd_describe, chd_statistics, nullptr};

}  // namespace

bool chd_image_magic(const std::uint8_t* head, std::uint32_t size)
{
    return head && size >= sizeof chd_magic && std::memcmp(head, chd_magic, sizeof chd_magic) == 0;
}

namespace {

// The SHA-1s of the files opened on the way to a parent, the child's first: a parent met again
// is a loop.
struct parent_chain {
    const std::uint8_t* sha1[max_parent_depth + 1];
    std::uint32_t depth;
};

byte_source_open_result open_chd(byte_source inner, const std::uint8_t* head, std::uint32_t head_size, char* refusal,
                                 const chd_parent_search* search, parent_chain* chain, chd_image** out);

// Finds the parent whose SHA-1 `image` names, beside the file (or among the search's files),
// and opens it with its own parents, which are looked for beside it.
byte_source_open_result open_parent(chd_image* image, char* refusal, const chd_parent_search* search,
                                    parent_chain* chain)
{
    if (chain->depth >= max_parent_depth)
        return BYTE_SOURCE_DAMAGED;
    for (std::uint32_t i = 0; i <= chain->depth; ++i)
        if (std::memcmp(chain->sha1[i], image->parent_sha1, sha1_size) == 0)
            return BYTE_SOURCE_DAMAGED;
    char path[chd_parent_path_size];
    if (!search || !chd_parent_find(*search, image->parent_sha1, path)) {
        char hex[2 * sha1_size + 1];
        put_hex(hex, image->parent_sha1, sha1_size);
        std::snprintf(refusal, byte_source_refusal_size,
                      "This CHD needs its parent file (SHA-1 %s), which is not in its folder", hex);
        return BYTE_SOURCE_REFUSED;
    }
    byte_source file{};
    if (byte_source_open_file(path, &file) != BYTE_SOURCE_OPENED)
        return BYTE_SOURCE_READ_FAILED;
    std::uint8_t head[chd_header_size];
    std::uint32_t got = 0;
    if (byte_source_read_at(file, 0, head, sizeof head, &got) != HOST_READ_DONE) {
        byte_source_close(&file);
        return BYTE_SOURCE_READ_FAILED;
    }
    const chd_parent_search beside_parent{path, search->files, search->file_count};
    chain->sha1[++chain->depth] = image->parent_sha1;
    chd_image* parent = nullptr;
    const byte_source_open_result r = open_chd(file, head, got, refusal, &beside_parent, chain, &parent);
    --chain->depth;
    if (r != BYTE_SOURCE_OPENED) {
        byte_source_close(&file);
        return r;
    }
    // The child's hunks stand on the parent's units: both must describe the same disc.
    if (parent->logical != image->logical || parent->unit_bytes != image->unit_bytes) {
        chd_close(parent);
        return BYTE_SOURCE_DAMAGED;
    }
    image->parent = parent;
    std::snprintf(image->parent_path, sizeof image->parent_path, "%s", path);
    return BYTE_SOURCE_OPENED;
}

byte_source_open_result open_chd(byte_source inner, const std::uint8_t* head, std::uint32_t head_size, char* refusal,
                                 const chd_parent_search* search, parent_chain* chain, chd_image** out)
{
    if (!refusal || !inner.ops || !chd_image_magic(head, head_size) || head_size < at_version + 4)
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
    bool has_parent = false;
    for (std::size_t i = 0; i < sha1_size; ++i)
        has_parent = has_parent || head[at_parent_sha1 + i] != 0;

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
    r = compressed ? read_compressed_map(image.get(), map_offset) : read_plain_map(image.get(), map_offset, has_parent);
    if (r != BYTE_SOURCE_OPENED)
        return r;

    // Hunk lengths never exceed the hunk bytes: a hunk the codec could not shrink is stored.
    if (!block_cache_allocate(&image->cache, hunk_bytes, image->hunk_count, std::uint64_t{hunk_bytes} * hunk_count,
                              hunk_bytes))
        return BYTE_SOURCE_NO_MEMORY;
    if (!(image->scratch = static_cast<std::uint8_t*>(mem_alloc(hunk_bytes))))
        return BYTE_SOURCE_NO_MEMORY;
    for (codec_kind c : codecs) {
        if (uses_deflate(c) && !image->inflater && !(image->inflater = deflate_decoder_new(mem_alloc, mem_free)))
            return BYTE_SOURCE_NO_MEMORY;
        if (c == CODEC_HUFF && !image->huff_lookup &&
            !(image->huff_lookup = static_cast<std::uint16_t*>(mem_alloc(chd_huff_lookup_entries * sizeof(std::uint16_t)))))
            return BYTE_SOURCE_NO_MEMORY;
    }
    if (has_parent) {
        chain->sha1[chain->depth] = image->sha1;
        r = open_parent(image.get(), refusal, search, chain);
        if (r != BYTE_SOURCE_OPENED)
            return r;
    }
    *out = image.release();
    return BYTE_SOURCE_OPENED;
}

}  // namespace

byte_source_open_result chd_image_open(byte_source inner, const std::uint8_t* head, std::uint32_t head_size,
                                       byte_source* out, char* refusal, const chd_parent_search* parents)
{
    if (!out)
        return BYTE_SOURCE_DAMAGED;
    parent_chain chain{};
    chd_image* image = nullptr;
    const byte_source_open_result r = open_chd(inner, head, head_size, refusal, parents, &chain, &image);
    if (r != BYTE_SOURCE_OPENED)
        return r;
    *out = {&chd_ops, image, image->size};
    return BYTE_SOURCE_OPENED;
}
