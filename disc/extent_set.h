// A set of disjoint runs of sectors, sized by the runs it holds rather than by the disc they lie
// on: what a tree read uses to read each directory at most once, on an image of any length.
#pragma once

#include <cstdint>

struct extent_run {
    std::uint32_t first;
    std::uint32_t last;  // inclusive: a run may end at sector 2^32 - 1
};

// The runs are kept as sorted groups whose sizes are the powers of two that make up `count`,
// the largest first; adding one merges the groups it completes, so an addition costs
// O(log n) moves on average and a lookup O(log^2 n) comparisons, whatever order the runs come
// in. `items` and `scratch` are one block from mem_alloc of 2 * `capacity` runs.
struct extent_set {
    extent_run* items;
    extent_run* scratch;
    std::uint32_t count;
    std::uint32_t capacity;
};

enum extent_add_result : std::int32_t {
    EXTENT_ADDED = 1,
    EXTENT_OVERLAPS = 0,  // a sector of the run is held already; nothing was added
    EXTENT_NO_MEMORY = -1,
};

// Adds the `count` (at least 1) sectors from `first`, which must not pass sector 2^32 - 1,
// unless one of them is held already.
extent_add_result extent_set_add(extent_set* set, std::uint32_t first, std::uint32_t count);

// Whether `sector` lies in one of the runs.
bool extent_set_holds(const extent_set* set, std::uint32_t sector);

// Releases the runs; the set is empty again.
void extent_set_free(extent_set* set);
