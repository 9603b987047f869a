#include "disc/compressed_image.h"

#include "codec/deflate_block.h"
#include "codec/lz4_block.h"
#include "disc/block_cache.h"
#include "platform/byte_order.h"
#include "platform/owned.h"

#include <cstring>

namespace {

constexpr std::uint32_t min_block_size = 2048;
constexpr std::uint32_t max_block_size = 1u << 20;
constexpr std::uint32_t max_align = 31;
constexpr std::uint32_t entry_offset_mask = 0x7FFFFFFFu;
constexpr std::uint32_t entry_stored_bit = 0x80000000u;

// Index entries held at a time: 16 KiB, the extents of 4,095 blocks in one read.
constexpr std::uint32_t index_window_entries = 4096;

struct compressed_image {
    block_cache cache;  // holds the inner source, which this record owns
    compressed_kind kind;
    std::uint8_t version;
    std::uint64_t total;  // uncompressed bytes
    std::uint32_t block_size;
    std::uint32_t block_count;
    std::uint32_t align;
    // The longest payload a block may have (the worst case of either coder on an
    // incompressible block), and the longest a block may take in the file, padding included.
    std::uint32_t payload_limit;
    std::uint64_t stored_limit;

    std::uint32_t window_first;
    std::uint32_t window_count;
    std::uint32_t window[index_window_entries];

    deflate_decoder* inflater;
    bool read_failed;  // the last failure was the inner source's, not the container's
};

// Frees what the record holds but its inner source, which is the caller's until opening ends.
void container_free(compressed_image* image)
{
    deflate_decoder_free(image->inflater);
    block_cache_free(&image->cache);
    mem_free(image);
}

bool read_at(compressed_image* image, std::uint64_t offset, void* dest, std::uint32_t size)
{
    image->read_failed = !block_cache_read_stored(&image->cache, offset, dest, size);
    return !image->read_failed;
}

std::uint64_t entry_offset(const compressed_image* image, std::uint32_t entry)
{
    return static_cast<std::uint64_t>(entry & entry_offset_mask) << image->align;
}

// Makes entries `first` and `first` + 1 available, reading a window from `first` on when they
// are not both held.
bool load_index(compressed_image* image, std::uint32_t first)
{
    if (first >= image->window_first && first - image->window_first + 1 < image->window_count)
        return true;
    // Entries run from 0 to block_count, one more than the blocks.
    std::uint64_t left = static_cast<std::uint64_t>(image->block_count) + 1 - first;
    std::uint32_t count = left < index_window_entries ? static_cast<std::uint32_t>(left) : index_window_entries;
    std::uint8_t* raw = reinterpret_cast<std::uint8_t*>(image->window);
    image->window_count = 0;
    if (!read_at(image, compressed_header_size + static_cast<std::uint64_t>(first) * 4, raw, count * 4))
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
        image->window[i] = read_le32(raw, count * 4u, i * 4u);
    image->window_first = first;
    image->window_count = count;
    return true;
}

// The uncompressed bytes in block `block`: a whole block but for the last.
std::uint32_t block_bytes(const compressed_image* image, std::uint32_t block)
{
    std::uint64_t start = static_cast<std::uint64_t>(block) * image->block_size;
    std::uint64_t left = image->total - start;
    return left < image->block_size ? static_cast<std::uint32_t>(left) : image->block_size;
}

// Where block `block`'s bytes lie in the inner source: the whole extent, padding included, in
// `*length`. Damaged when its entries contradict the source.
block_place_kind block_extent(compressed_image* image, std::uint32_t block, std::uint64_t* offset,
                              std::uint64_t* length, bool* stored)
{
    if (!load_index(image, block))
        return BLOCK_UNREADABLE;
    const std::uint32_t entry = image->window[block - image->window_first];
    const std::uint64_t start = entry_offset(image, entry);
    const std::uint64_t end = entry_offset(image, image->window[block - image->window_first + 1]);
    if (end < start || end > image->cache.inner.size || end - start > image->stored_limit)
        return BLOCK_DAMAGED;
    *offset = start;
    *length = end - start;
    *stored = (entry & entry_stored_bit) != 0;
    return BLOCK_AT;
}

// The bytes of a block that decoding takes: a stored block's data, or a compressed one's payload
// without the padding past the longest payload it may have.
block_place locate_block(void* owner, std::uint32_t block)
{
    auto* image = static_cast<compressed_image*>(owner);
    std::uint64_t offset = 0, length = 0;
    bool stored = false;
    const block_place_kind kind = block_extent(image, block, &offset, &length, &stored);
    if (kind != BLOCK_AT)
        return {kind, 0, 0, 0};
    // A stored block shorter than its data can never be read.
    if (stored && length < block_bytes(image, block))
        return {BLOCK_DAMAGED, 0, 0, 0};
    const std::uint64_t limit = stored ? block_bytes(image, block) : image->payload_limit;
    return {BLOCK_AT, offset, static_cast<std::uint32_t>(length < limit ? length : limit), stored ? 1u : 0u};
}

bool decode_block(void* owner, std::uint32_t block, const block_place& place, const std::uint8_t* bytes,
                  std::uint8_t* dest)
{
    auto* image = static_cast<compressed_image*>(owner);
    const std::uint32_t size = block_bytes(image, block);
    if (place.tag != 0) {
        std::memcpy(dest, bytes, size);
        return true;
    }
    if (image->kind == COMPRESSED_CSO)
        return deflate_block_decode(image->inflater, bytes, place.length, dest, size);
    return lz4_block_decode(bytes, place.length, dest, size);
}

constexpr block_cache_ops cache_ops = {locate_block, decode_block, nullptr};

// Index entries are checked once in full at opening, window by window; the reads check the
// two they use again, as the file may have changed meanwhile.
bool index_consistent(compressed_image* image)
{
    const std::uint64_t index_end = compressed_header_size + (static_cast<std::uint64_t>(image->block_count) + 1) * 4;
    const std::uint64_t unit = std::uint64_t{1} << image->align;
    for (std::uint32_t block = 0; block < image->block_count; ++block) {
        std::uint64_t offset = 0, length = 0;
        bool stored = false;
        if (block_extent(image, block, &offset, &length, &stored) != BLOCK_AT)
            return false;
        // The blocks begin where the index ends, give or take the alignment: an uncompressed
        // size that claims more blocks than the index holds runs the index into them; one that
        // claims fewer leaves index entries before them.
        if (block == 0 && (offset < index_end || offset - index_end >= unit))
            return false;
    }
    // And they end where the file ends, give or take the alignment.
    const std::uint64_t end = entry_offset(image, image->window[image->block_count - image->window_first]);
    return image->cache.inner.size - end < unit;
}

host_read_result container_read_at(void* state, std::uint64_t offset, void* dest, std::uint32_t size,
                                   std::uint32_t* out_read)
{
    auto* image = static_cast<compressed_image*>(state);
    std::uint32_t want = size;
    if (offset >= image->total)
        want = 0;
    else if (image->total - offset < want)
        want = static_cast<std::uint32_t>(image->total - offset);
    const std::uint32_t last = want ? static_cast<std::uint32_t>((offset + want - 1) / image->block_size) : 0;
    if (!block_cache_read(&image->cache, offset, static_cast<std::uint8_t*>(dest), want, last))
        return HOST_READ_FAILED;
    *out_read = want;
    return HOST_READ_DONE;
}

bool container_close(void* state)
{
    auto* image = static_cast<compressed_image*>(state);
    byte_source inner = image->cache.inner;
    container_free(image);
    return byte_source_close(&inner);
}

void container_describe(const void* state, const byte_source_fields* fields)
{
    const auto* image = static_cast<const compressed_image*>(state);
    fields->text(fields->context, "kind", image->kind == COMPRESSED_CSO ? "cso" : "zso");
    fields->number(fields->context, "version", image->version);
    fields->number(fields->context, "block_bytes", image->block_size);
}

byte_source_stats container_statistics(const void* state)
{
    return static_cast<const compressed_image*>(state)->cache.stats;
}

constexpr byte_source_ops container_ops = {container_read_at, container_close, container_describe,
                                           container_statistics, nullptr};

bool power_of_two(std::uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

compressed_kind compressed_image_kind(const std::uint8_t* head, std::uint32_t size)
{
    if (!head || size < 4)
        return COMPRESSED_NONE;
    if (std::memcmp(head, "CISO", 4) == 0)
        return COMPRESSED_CSO;
    if (std::memcmp(head, "ZISO", 4) == 0)
        return COMPRESSED_ZSO;
    return COMPRESSED_NONE;
}

byte_source_open_result compressed_image_open(byte_source inner, const std::uint8_t* head, std::uint32_t head_size,
                                              byte_source* out)
{
    const compressed_kind kind = compressed_image_kind(head, head_size);
    const std::uint64_t file_size = inner.size;
    if (!out || !inner.ops || kind == COMPRESSED_NONE || head_size < compressed_header_size ||
        file_size < compressed_header_size)
        return BYTE_SOURCE_DAMAGED;
    const std::uint32_t n = compressed_header_size;
    const std::uint32_t header_size = read_le32(head, n, 4);
    const std::uint64_t total = read_le32(head, n, 8) | static_cast<std::uint64_t>(read_le32(head, n, 12)) << 32;
    const std::uint32_t block_size = read_le32(head, n, 16);
    const std::uint8_t version = read_u8(head, n, 20);
    const std::uint8_t align = read_u8(head, n, 21);
    if (header_size != compressed_header_size || !power_of_two(block_size) || block_size < min_block_size ||
        block_size > max_block_size || align > max_align || total == 0)
        return BYTE_SOURCE_DAMAGED;
    if (kind == COMPRESSED_CSO ? version > 1 : version != 1)
        return BYTE_SOURCE_DAMAGED;
    // The index must fit in the file before its length is trusted for anything.
    const std::uint64_t blocks = total / block_size + (total % block_size != 0);
    if (blocks >= 0xFFFFFFFFu || blocks + 1 > (file_size - compressed_header_size) / 4)
        return BYTE_SOURCE_DAMAGED;

    const std::uint64_t payload_limit = block_size + block_size / 128 + 64;
    const std::uint64_t unit = std::uint64_t{1} << align;
    owned<compressed_image, container_free> image(
        static_cast<compressed_image*>(mem_alloc(sizeof(compressed_image))));
    if (!image)
        return BYTE_SOURCE_NO_MEMORY;
    std::memset(image.get(), 0, sizeof(compressed_image));
    block_cache_init(&image->cache, inner, &cache_ops, image.get(), compressed_header_size);
    image->kind = kind;
    image->version = version;
    image->total = total;
    image->block_size = block_size;
    image->block_count = static_cast<std::uint32_t>(blocks);
    image->align = align;
    image->payload_limit = static_cast<std::uint32_t>(payload_limit);
    image->stored_limit = (payload_limit + unit - 1) / unit * unit;
    // The whole index is checked, through the record's own window, before anything is
    // allocated for the blocks it describes: a small file claiming 1 MiB blocks costs no more
    // than the record when its index is damaged.
    if (!index_consistent(image.get()))
        return image->read_failed ? BYTE_SOURCE_READ_FAILED : BYTE_SOURCE_DAMAGED;
    if (!block_cache_allocate(&image->cache, block_size, image->block_count, total, image->payload_limit))
        return BYTE_SOURCE_NO_MEMORY;
    if (kind == COMPRESSED_CSO && !(image->inflater = deflate_decoder_new(mem_alloc, mem_free)))
        return BYTE_SOURCE_NO_MEMORY;
    *out = {&container_ops, image.release(), total};
    return BYTE_SOURCE_OPENED;
}
