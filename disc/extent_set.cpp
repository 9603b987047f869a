#include "disc/extent_set.h"

#include "platform/alloc.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

constexpr std::uint32_t first_capacity = 16;
// Far beyond the directories any disc holds (a 32-bit process could not hold the tree
// anyway), and small enough that 2 * capacity runs never overflow a size.
constexpr std::uint32_t max_capacity = 1u << 28;

// Whether a run of the sorted, disjoint group `runs` shares a sector with `run`. In such a
// group the last sectors are sorted too: the first run ending at or after run.first is the
// only one that can.
bool group_overlaps(const extent_run* runs, std::uint32_t size, extent_run run)
{
    const extent_run* end = runs + size;
    const extent_run* at =
        std::lower_bound(runs, end, run.first, [](const extent_run& held, std::uint32_t first) { return held.last < first; });
    return at != end && at->first <= run.last;
}

bool grow(extent_set* set)
{
    if (set->capacity >= max_capacity)
        return false;
    const std::uint32_t capacity = set->capacity == 0 ? first_capacity : set->capacity * 2;
    auto* block = static_cast<extent_run*>(mem_alloc(static_cast<std::size_t>(capacity) * 2 * sizeof(extent_run)));
    if (!block)
        return false;
    if (set->count != 0)
        std::memcpy(block, set->items, static_cast<std::size_t>(set->count) * sizeof(extent_run));
    mem_free(set->items);
    set->items = block;
    set->scratch = block + capacity;
    set->capacity = capacity;
    return true;
}

bool by_first(const extent_run& a, const extent_run& b)
{
    return a.first < b.first;
}

}  // namespace

extent_add_result extent_set_add(extent_set* set, std::uint32_t first, std::uint32_t count)
{
    const extent_run run{first, first + (count - 1)};
    std::uint32_t offset = 0;
    for (int bit = 31; bit >= 0; --bit) {
        const std::uint32_t size = set->count & (1u << bit);
        if (size == 0)
            continue;
        if (group_overlaps(set->items + offset, size, run))
            return EXTENT_OVERLAPS;
        offset += size;
    }
    if (set->count == set->capacity && !grow(set))
        return EXTENT_NO_MEMORY;

    // The new run is a group of one; every group of the same size before it merges with it,
    // which are the groups of the low bits that the addition carries over.
    const std::uint32_t before = set->count;
    set->items[set->count++] = run;
    std::uint32_t start = before;
    std::uint32_t size = 1;
    for (std::uint32_t bit = 0; before & (1u << bit); ++bit) {
        const std::uint32_t left = start - size;
        std::merge(set->items + left, set->items + start, set->items + start, set->items + start + size, set->scratch,
                   by_first);
        std::memcpy(set->items + left, set->scratch, static_cast<std::size_t>(2 * size) * sizeof(extent_run));
        start = left;
        size *= 2;
    }
    return EXTENT_ADDED;
}

bool extent_set_holds(const extent_set* set, std::uint32_t sector)
{
    std::uint32_t offset = 0;
    for (int bit = 31; bit >= 0; --bit) {
        const std::uint32_t size = set->count & (1u << bit);
        if (size == 0)
            continue;
        if (group_overlaps(set->items + offset, size, extent_run{sector, sector}))
            return true;
        offset += size;
    }
    return false;
}

void extent_set_free(extent_set* set)
{
    mem_free(set->items);
    *set = extent_set{};
}
