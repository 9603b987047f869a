#include "disc/block_cache.h"

#include "platform/alloc.h"
#include "platform/stop_request.h"

#include <cstring>

namespace {

// The stored bytes of consecutive blocks that one read fetches at most, unless a single block
// needs more: a run of sectors costs a read per 256 KiB, not one per block.
constexpr std::uint32_t run_buffer_min = 256u << 10;

bool has_failed(const block_cache* cache, std::uint32_t block)
{
    return (cache->failed[block / 8] & (1u << (block % 8))) != 0;
}

void remember_failed(block_cache* cache, std::uint32_t block)
{
    cache->failed[block / 8] = static_cast<std::uint8_t>(cache->failed[block / 8] | (1u << (block % 8)));
}

bool in_run(const block_cache* cache, std::uint64_t offset, std::uint32_t length)
{
    return offset >= cache->run_offset && offset - cache->run_offset <= cache->run_size &&
           length <= cache->run_size - (offset - cache->run_offset);
}

// The stored bytes of `place` (block `block`'s), from the run buffer, which is refilled from
// there on when they are not all in it. A refill reaches as far into the blocks after `block`,
// up to `last`, as the buffer holds: the request needs them, and they follow in the inner
// source. A copy's source (`aside`) that is not in the run is read on its own instead.
const std::uint8_t* stored_bytes(block_cache* cache, std::uint32_t block, std::uint32_t last, const block_place& place,
                                 bool aside)
{
    if (in_run(cache, place.offset, place.length))
        return cache->run + (place.offset - cache->run_offset);
    if (aside)
        return block_cache_read_stored(cache, place.offset, cache->aside, place.length) ? cache->aside : nullptr;
    std::uint64_t end = place.offset + place.length;
    for (std::uint32_t next = block + 1; next <= last && next < cache->block_count; ++next) {
        const block_place after = cache->ops->locate(cache->owner, next);
        if (after.kind == BLOCK_NO_BYTES)
            continue;
        // A block whose entries are damaged ends the run here; its own read will say so.
        if (after.kind != BLOCK_AT || after.offset < end)
            break;
        const std::uint64_t after_end = after.offset + after.length;
        if (after_end - place.offset > cache->run_capacity)
            break;
        end = after_end;
    }
    cache->run_size = 0;
    if (!block_cache_read_stored(cache, place.offset, cache->run, static_cast<std::uint32_t>(end - place.offset)))
        return nullptr;
    cache->run_offset = place.offset;
    cache->run_size = static_cast<std::uint32_t>(end - place.offset);
    return cache->run;
}

// Decodes `block` into `dest`; a failure that lies in the block's own bytes is remembered.
bool decode_block(block_cache* cache, std::uint32_t block, std::uint32_t last, std::uint8_t* dest, bool aside)
{
    const block_place place = cache->ops->locate(cache->owner, block);
    if (place.kind == BLOCK_DAMAGED)
        remember_failed(cache, block);
    if (place.kind != BLOCK_AT && place.kind != BLOCK_NO_BYTES)
        return false;
    cache->stats.blocks_decoded += 1;
    const std::uint8_t* stored = nullptr;
    if (place.kind == BLOCK_AT && !(stored = stored_bytes(cache, block, last, place, aside)))
        return false;  // the inner source's read failed: it may not next time
    if (!cache->ops->decode(cache->owner, block, place, stored, dest)) {
        remember_failed(cache, block);
        return false;
    }
    return true;
}

// The decoded bytes of `block` (a copy's, those of its source), from a slot or decoded into the
// least recently used one.
const std::uint8_t* fetch_block(block_cache* cache, std::uint32_t block, std::uint32_t last)
{
    bool copy = false;
    if (cache->ops->source_of) {
        const std::uint32_t source = cache->ops->source_of(cache->owner, block);
        copy = source != block;
        block = source;
    }
    block_cache_slot* victim = &cache->slots[0];
    for (block_cache_slot& slot : cache->slots) {
        if (slot.valid && slot.block == block) {
            slot.last_use = ++cache->clock;
            return slot.data;
        }
        if (!slot.valid || (victim->valid && slot.last_use < victim->last_use))
            victim = &slot;
    }
    if (has_failed(cache, block))
        return nullptr;
    victim->valid = false;
    if (!decode_block(cache, block, last, victim->data, copy))
        return nullptr;
    victim->block = block;
    victim->valid = true;
    victim->last_use = ++cache->clock;
    return victim->data;
}

}  // namespace

void block_cache_init(block_cache* cache, byte_source inner, const block_cache_ops* ops, void* owner,
                      std::uint32_t head_bytes)
{
    *cache = block_cache{};
    cache->inner = inner;
    cache->ops = ops;
    cache->owner = owner;
    cache->stats.bytes_read = head_bytes;
    cache->stats.reads = 1;
}

bool block_cache_read_stored(block_cache* cache, std::uint64_t offset, void* dest, std::uint32_t size)
{
    std::uint32_t got = 0;
    const bool done = byte_source_read_at(cache->inner, offset, dest, size, &got) == HOST_READ_DONE && got == size;
    cache->stats.bytes_read += got;
    cache->stats.reads += 1;
    return done;
}

bool block_cache_allocate(block_cache* cache, std::uint32_t block_bytes, std::uint32_t block_count, std::uint64_t total,
                          std::uint32_t stored_max)
{
    const std::uint64_t run_capacity = stored_max > run_buffer_min ? stored_max : run_buffer_min;
    const std::uint64_t aside_bytes = cache->ops->source_of ? stored_max : 0;
    const std::uint64_t slot_bytes = std::uint64_t{block_bytes} * block_cache_slots;
    const std::uint64_t failed_bytes = (std::uint64_t{block_count} + 7) / 8;
    const std::uint64_t size = slot_bytes + run_capacity + aside_bytes + failed_bytes;
    if (size > SIZE_MAX)
        return false;
    cache->buffers = static_cast<std::uint8_t*>(mem_alloc(static_cast<std::size_t>(size)));
    if (!cache->buffers)
        return false;
    cache->block_bytes = block_bytes;
    cache->block_count = block_count;
    cache->total = total;
    for (std::uint32_t i = 0; i < block_cache_slots; ++i)
        cache->slots[i] = {cache->buffers + std::size_t{i} * block_bytes, 0, false, 0};
    cache->run = cache->buffers + slot_bytes;
    cache->run_capacity = static_cast<std::uint32_t>(run_capacity);
    cache->aside = aside_bytes ? cache->run + run_capacity : nullptr;
    cache->failed = cache->run + run_capacity + aside_bytes;
    std::memset(cache->failed, 0, static_cast<std::size_t>(failed_bytes));
    return true;
}

std::uint32_t block_cache_block_bytes(const block_cache* cache, std::uint32_t block)
{
    const std::uint64_t start = std::uint64_t{block} * cache->block_bytes;
    const std::uint64_t left = cache->total - start;
    return left < cache->block_bytes ? static_cast<std::uint32_t>(left) : cache->block_bytes;
}

bool block_cache_read(block_cache* cache, std::uint64_t offset, std::uint8_t* dest, std::uint32_t size,
                      std::uint32_t last)
{
    std::uint32_t done = 0;
    // One read may span many blocks: a stop asked for ends it between two decodes.
    while (done < size && stop_requested() == 0) {
        const std::uint64_t at = offset + done;
        const auto block = static_cast<std::uint32_t>(at / cache->block_bytes);
        const auto within = static_cast<std::uint32_t>(at % cache->block_bytes);
        const std::uint8_t* data = fetch_block(cache, block, last);
        if (!data)
            return false;
        std::uint32_t take = block_cache_block_bytes(cache, block) - within;
        if (take > size - done)
            take = size - done;
        std::memcpy(dest + done, data + within, take);
        done += take;
    }
    return done == size;
}

void block_cache_free(block_cache* cache)
{
    mem_free(cache->buffers);
    cache->buffers = nullptr;
}
