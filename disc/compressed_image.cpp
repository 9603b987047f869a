#include "disc/compressed_image.h"

#include "disc/deflate_block.h"
#include "disc/lz4_block.h"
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
// Decoded blocks kept. A sector of a raw layout may straddle two blocks, and the caller may
// come back to the one before.
constexpr std::uint32_t cached_blocks = 4;
// The stored bytes of consecutive blocks that one read call fetches at most, unless a single
// block needs more: a run of sectors costs a read call per 256 KiB, not one per block.
constexpr std::uint32_t run_buffer_min = 256u << 10;

struct cached_block {
    std::uint8_t* data;  // block_size bytes
    std::uint32_t block;
    bool valid;
    std::uint64_t last_use;
};

}  // namespace

struct compressed_image {
    host_file file;
    std::uint64_t file_size;
    compressed_kind kind;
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

    std::uint8_t* buffers;  // the cached blocks, then the run buffer
    // Stored bytes of the file from `run_offset` on, `run_size` of them (`run_capacity` at most):
    // the blocks of the current request that follow the one being decoded.
    std::uint8_t* run;
    std::uint32_t run_capacity;
    std::uint64_t run_offset;
    std::uint32_t run_size;
    cached_block cache[cached_blocks];
    std::uint64_t clock;
    deflate_decoder* inflater;
    compressed_image_stats stats;
    bool read_failed;  // the last failure was the file's, not the container's
};

namespace {

bool read_at(compressed_image* image, std::uint64_t offset, void* dest, std::uint32_t size)
{
    std::uint32_t got = 0;
    image->read_failed = host_file_read_at(image->file, offset, dest, size, &got) != HOST_READ_DONE || got != size;
    image->stats.bytes_read += got;
    image->stats.reads += 1;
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

// Where block `block`'s bytes lie in the file; false when its entries contradict the file.
bool block_extent(compressed_image* image, std::uint32_t block, std::uint64_t* offset, std::uint64_t* length,
                  bool* stored)
{
    if (!load_index(image, block))
        return false;
    const std::uint32_t entry = image->window[block - image->window_first];
    const std::uint64_t start = entry_offset(image, entry);
    const std::uint64_t end = entry_offset(image, image->window[block - image->window_first + 1]);
    if (end < start || end > image->file_size || end - start > image->stored_limit)
        return false;
    *offset = start;
    *length = end - start;
    *stored = (entry & entry_stored_bit) != 0;
    return true;
}

// Index entries are checked once in full at opening, window by window; the reads check the
// two they use again, as the file may have changed meanwhile.
bool index_consistent(compressed_image* image)
{
    const std::uint64_t index_end = compressed_header_size + (static_cast<std::uint64_t>(image->block_count) + 1) * 4;
    const std::uint64_t unit = std::uint64_t{1} << image->align;
    for (std::uint32_t block = 0; block < image->block_count; ++block) {
        std::uint64_t offset = 0, length = 0;
        bool stored = false;
        if (!block_extent(image, block, &offset, &length, &stored))
            return false;
        // The blocks begin where the index ends, give or take the alignment: an uncompressed
        // size that claims more blocks than the index holds runs the index into them; one that
        // claims fewer leaves index entries before them.
        if (block == 0 && (offset < index_end || offset - index_end >= unit))
            return false;
    }
    // And they end where the file ends, give or take the alignment.
    const std::uint64_t end = entry_offset(image, image->window[image->block_count - image->window_first]);
    return image->file_size - end < unit;
}

// The uncompressed bytes in block `block`: a whole block but for the last.
std::uint32_t block_bytes(const compressed_image* image, std::uint32_t block)
{
    std::uint64_t start = static_cast<std::uint64_t>(block) * image->block_size;
    std::uint64_t left = image->total - start;
    return left < image->block_size ? static_cast<std::uint32_t>(left) : image->block_size;
}

// The bytes of a block that decoding needs: a stored block's data, or a compressed one's payload
// without the padding past the longest payload it may have.
std::uint32_t block_take(const compressed_image* image, std::uint32_t block, std::uint64_t length, bool stored)
{
    const std::uint64_t limit = stored ? block_bytes(image, block) : image->payload_limit;
    return static_cast<std::uint32_t>(length < limit ? length : limit);
}

// The `take` bytes at `offset`, from the run buffer, which is refilled from `offset` on when
// they are not all in it. A refill reaches as far into the blocks after `block`, up to `last`,
// as the buffer holds: they lie one after the other in the file, and the request needs them.
const std::uint8_t* stored_bytes(compressed_image* image, std::uint32_t block, std::uint32_t last, std::uint64_t offset,
                                 std::uint32_t take)
{
    if (offset >= image->run_offset && offset - image->run_offset <= image->run_size &&
        take <= image->run_size - (offset - image->run_offset))
        return image->run + (offset - image->run_offset);
    std::uint64_t end = offset + take;
    for (std::uint32_t next = block + 1; next <= last; ++next) {
        std::uint64_t next_offset = 0, length = 0;
        bool stored = false;
        // A block whose entries are damaged ends the run here; its own read will say so.
        if (!block_extent(image, next, &next_offset, &length, &stored) || next_offset < end)
            break;
        const std::uint64_t next_end = next_offset + block_take(image, next, length, stored);
        if (next_end - offset > image->run_capacity)
            break;
        end = next_end;
    }
    image->run_size = 0;
    if (!read_at(image, offset, image->run, static_cast<std::uint32_t>(end - offset)))
        return nullptr;
    image->run_offset = offset;
    image->run_size = static_cast<std::uint32_t>(end - offset);
    return image->run;
}

bool decode_block(compressed_image* image, std::uint32_t block, std::uint32_t last, std::uint8_t* dest)
{
    std::uint64_t offset = 0, length = 0;
    bool stored = false;
    if (!block_extent(image, block, &offset, &length, &stored))
        return false;
    const std::uint32_t size = block_bytes(image, block);
    image->stats.blocks_decoded += 1;
    if (stored && length < size)
        return false;
    const std::uint32_t take = block_take(image, block, length, stored);
    const std::uint8_t* bytes = stored_bytes(image, block, last, offset, take);
    if (!bytes)
        return false;
    if (stored) {
        std::memcpy(dest, bytes, size);
        return true;
    }
    if (image->kind == COMPRESSED_CSO)
        return deflate_block_decode(image->inflater, bytes, take, dest, size);
    return lz4_block_decode(bytes, take, dest, size);
}

// The decoded bytes of `block`, from the cache or decoded into its least recently used slot.
// `last` is the last block of the request, whose stored bytes may be fetched along.
const std::uint8_t* fetch_block(compressed_image* image, std::uint32_t block, std::uint32_t last)
{
    cached_block* victim = &image->cache[0];
    for (cached_block& slot : image->cache) {
        if (slot.valid && slot.block == block) {
            slot.last_use = ++image->clock;
            return slot.data;
        }
        if (!slot.valid || (victim->valid && slot.last_use < victim->last_use))
            victim = &slot;
    }
    victim->valid = false;
    if (!decode_block(image, block, last, victim->data))
        return nullptr;
    victim->block = block;
    victim->valid = true;
    victim->last_use = ++image->clock;
    return victim->data;
}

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

int compressed_image_open(host_file file, std::uint64_t file_size, compressed_kind kind, const std::uint8_t* head,
                          compressed_image** out)
{
    if (!head || !out || (kind != COMPRESSED_CSO && kind != COMPRESSED_ZSO) || file_size < compressed_header_size)
        return 0;
    const std::uint32_t n = compressed_header_size;
    const std::uint32_t header_size = read_le32(head, n, 4);
    const std::uint64_t total = read_le32(head, n, 8) | static_cast<std::uint64_t>(read_le32(head, n, 12)) << 32;
    const std::uint32_t block_size = read_le32(head, n, 16);
    const std::uint8_t version = read_u8(head, n, 20);
    const std::uint8_t align = read_u8(head, n, 21);
    if (header_size != compressed_header_size || !power_of_two(block_size) || block_size < min_block_size ||
        block_size > max_block_size || align > max_align || total == 0)
        return 0;
    if (kind == COMPRESSED_CSO ? version > 1 : version != 1)
        return 0;
    // The index must fit in the file before its length is trusted for anything.
    const std::uint64_t blocks = total / block_size + (total % block_size != 0);
    if (blocks >= 0xFFFFFFFFu || blocks + 1 > (file_size - compressed_header_size) / 4)
        return 0;

    const std::uint64_t payload_limit = block_size + block_size / 128 + 64;
    const std::uint64_t unit = std::uint64_t{1} << align;
    const std::uint64_t run_capacity = payload_limit > run_buffer_min ? payload_limit : run_buffer_min;
    const std::uint64_t buffers_size = static_cast<std::uint64_t>(block_size) * cached_blocks + run_capacity;
    mem_ptr<compressed_image> image = mem_alloc_owned<compressed_image>(sizeof(compressed_image));
    if (!image)
        return -2;
    std::memset(image.get(), 0, sizeof(compressed_image));
    image->file = file;
    image->file_size = file_size;
    image->kind = kind;
    image->total = total;
    image->block_size = block_size;
    image->block_count = static_cast<std::uint32_t>(blocks);
    image->align = align;
    image->payload_limit = static_cast<std::uint32_t>(payload_limit);
    image->stored_limit = (payload_limit + unit - 1) / unit * unit;
    image->stats.bytes_read = compressed_header_size;
    image->stats.reads = 1;
    // The whole index is checked, through the record's own window, before anything is
    // allocated for the blocks it describes: a small file claiming 1 MiB blocks costs no more
    // than the record when its index is damaged.
    if (!index_consistent(image.get()))
        return image->read_failed ? -1 : 0;

    // From here on the close function releases everything.
    compressed_image* opened = image.release();
    opened->buffers = static_cast<std::uint8_t*>(mem_alloc(static_cast<std::size_t>(buffers_size)));
    if (opened->buffers && kind == COMPRESSED_CSO)
        opened->inflater = deflate_decoder_new();
    if (!opened->buffers || (kind == COMPRESSED_CSO && !opened->inflater)) {
        compressed_image_close(opened);
        return -2;
    }
    for (std::uint32_t i = 0; i < cached_blocks; ++i)
        opened->cache[i].data = opened->buffers + static_cast<std::size_t>(i) * block_size;
    opened->run = opened->buffers + static_cast<std::size_t>(block_size) * cached_blocks;
    opened->run_capacity = static_cast<std::uint32_t>(run_capacity);
    *out = opened;
    return 1;
}

std::uint64_t compressed_image_size(const compressed_image* image)
{
    return image ? image->total : 0;
}

bool compressed_image_read(compressed_image* image, std::uint64_t offset, void* dest, std::uint32_t size,
                           std::uint32_t* out_read)
{
    if (!image || (!dest && size != 0) || !out_read)
        return false;
    std::uint32_t want = size;
    if (offset >= image->total)
        want = 0;
    else if (image->total - offset < want)
        want = static_cast<std::uint32_t>(image->total - offset);
    auto* out = static_cast<std::uint8_t*>(dest);
    const std::uint32_t last = want ? static_cast<std::uint32_t>((offset + want - 1) / image->block_size) : 0;
    std::uint32_t done = 0;
    while (done < want) {
        const std::uint64_t at = offset + done;
        const std::uint32_t block = static_cast<std::uint32_t>(at / image->block_size);
        const std::uint32_t within = static_cast<std::uint32_t>(at % image->block_size);
        const std::uint8_t* data = fetch_block(image, block, last);
        if (!data)
            return false;
        std::uint32_t take = block_bytes(image, block) - within;
        if (take > want - done)
            take = want - done;
        std::memcpy(out + done, data + within, take);
        done += take;
    }
    *out_read = done;
    return true;
}

compressed_image_stats compressed_image_statistics(const compressed_image* image)
{
    return image ? image->stats : compressed_image_stats{};
}

void compressed_image_close(compressed_image* image)
{
    if (!image)
        return;
    deflate_decoder_free(image->inflater);
    mem_free(image->buffers);
    mem_free(image);
}
