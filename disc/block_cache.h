// The engine every container of blocks shares (CSO, ZSO, CHD): a few decoded blocks kept, the
// stored bytes of a request's consecutive blocks fetched in as few reads of the inner source as
// a bounded buffer allows, every read and decode counted, and the blocks that failed to decode
// or failed their check remembered, so that no later read decodes them again. A container
// supplies where block N's stored bytes lie and how to decode them; it owns the cache inside
// its own record, and the cache reads through the container's inner source.
//
// Like the source it serves, a cache is used on one thread at a time.
#pragma once

#include "disc/byte_source.h"

#include <cstdint>

enum block_place_kind : std::int32_t {
    BLOCK_AT = 0,          // `length` stored bytes at `offset` of the inner source
    BLOCK_NO_BYTES = 1,    // decoded without stored bytes (a block of zeros, a parent's hunk)
    BLOCK_DAMAGED = 2,     // its entries contradict the file: it fails, and is remembered so
    BLOCK_UNREADABLE = 3,  // the index that says where it lies could not be read: it fails this time
};

// Where block N's stored bytes lie, as the container's index says.
struct block_place {
    block_place_kind kind;
    std::uint64_t offset;
    std::uint32_t length;  // the bytes decoding takes, at most the cache's stored_max
    std::uint32_t tag;     // the container's own (a stored bit, a hunk's kind), handed back to decode
};

struct block_cache_ops {
    block_place (*locate)(void* owner, std::uint32_t block);
    // Decodes `block` from its place's stored bytes (`stored`, null for BLOCK_NO_BYTES) into
    // `dest` (block_bytes long); false when it does not decode to exactly its size or fails its
    // check, which the cache then remembers.
    bool (*decode)(void* owner, std::uint32_t block, const block_place& place, const std::uint8_t* stored,
                   std::uint8_t* dest);
    // The block whose decoded bytes `block` presents: itself, or the earlier block it is a copy
    // of. Null when every block is its own. A copy's source's stored bytes are fetched beside the
    // run, so that the run stays for the blocks after the copy.
    std::uint32_t (*source_of)(const void* owner, std::uint32_t block);
};

constexpr std::uint32_t block_cache_slots = 4;

struct block_cache_slot {
    std::uint8_t* data;  // block_bytes
    std::uint32_t block;
    bool valid;
    std::uint64_t last_use;
};

struct block_cache {
    byte_source inner;  // the container's; the cache reads it but never closes it
    const block_cache_ops* ops;
    void* owner;
    std::uint32_t block_bytes;
    std::uint32_t block_count;
    std::uint64_t total;  // decoded bytes of all blocks: the last one may be short

    std::uint8_t* buffers;  // the slots, the run, the aside buffer and the failed blocks' bits
    block_cache_slot slots[block_cache_slots];
    // Stored bytes of the inner source from `run_offset` on, `run_size` of them (`run_capacity`
    // at most).
    std::uint8_t* run;
    std::uint32_t run_capacity;
    std::uint64_t run_offset;
    std::uint32_t run_size;
    std::uint8_t* aside;  // a copy's source's stored bytes; null when no block is a copy
    std::uint8_t* failed;  // one bit per block
    std::uint64_t clock;
    byte_source_stats stats;
};

// Starts a cache over `inner` that allocates nothing yet: the container reads its header and
// index through block_cache_read_stored, counted, before it trusts them for any allocation. The
// header's bytes the container was handed count as one read of `head_bytes`.
void block_cache_init(block_cache* cache, byte_source inner, const block_cache_ops* ops, void* owner,
                      std::uint32_t head_bytes);

// Reads exactly `size` stored bytes at `offset` of the inner source; false otherwise.
bool block_cache_read_stored(block_cache* cache, std::uint64_t offset, void* dest, std::uint32_t size);

// Allocates the slots (of `block_bytes`), the run buffer (256 KiB, or `stored_max` when more),
// the aside buffer when some block may be a copy, and one bit for each of `block_count` blocks
// of `total` decoded bytes. False when there is no memory; block_cache_free gives back what the
// cache holds either way.
bool block_cache_allocate(block_cache* cache, std::uint32_t block_bytes, std::uint32_t block_count, std::uint64_t total,
                          std::uint32_t stored_max);

// The decoded bytes of block `block`.
std::uint32_t block_cache_block_bytes(const block_cache* cache, std::uint32_t block);

// Copies `size` decoded bytes at `offset`, which lie within the total, into `dest`; `last` is
// the last block of the whole request, whose stored bytes a run may fetch along. False at the
// first block that cannot be read or decoded.
bool block_cache_read(block_cache* cache, std::uint64_t offset, std::uint8_t* dest, std::uint32_t size,
                      std::uint32_t last);

// Frees the buffers, not the inner source.
void block_cache_free(block_cache* cache);
