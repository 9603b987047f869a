// The set of sector runs that a tree read uses to read each directory once: edges of overlap,
// the end of the 32-bit sector range, runs in any order against a plain bitmap, and failed
// growth.
#include "disc/extent_set.h"
#include "platform/alloc_hook.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct set_guard {
    extent_set set{};
    ~set_guard() { extent_set_free(&set); }
};

}  // namespace

TEST(ExtentSet, OverlapAtEveryEdge)
{
    const struct {
        std::uint32_t first;
        std::uint32_t count;
        extent_add_result expected;
    } steps[] = {
        {100, 10, EXTENT_ADDED},        // 100..109
        {100, 10, EXTENT_OVERLAPS},     // the same run
        {109, 1, EXTENT_OVERLAPS},      // its last sector
        {90, 11, EXTENT_OVERLAPS},      // ends on its first sector
        {105, 2, EXTENT_OVERLAPS},      // inside it
        {50, 100, EXTENT_OVERLAPS},     // around it
        {90, 10, EXTENT_ADDED},         // 90..99, just before
        {110, 1, EXTENT_ADDED},         // just after
        {89, 2, EXTENT_OVERLAPS},       // 89..90
        {0, 89, EXTENT_ADDED},          // 0..88, up to the gap at 89
        {89, 1, EXTENT_ADDED},          // the gap itself
        {0xFFFFFFFFu, 1, EXTENT_ADDED}, // the last sector there is
        {0xFFFFFFF0u, 16, EXTENT_OVERLAPS},
        {0xFFFFFFF0u, 15, EXTENT_ADDED},
        {111, 0xFFFFFFF0u - 111, EXTENT_ADDED},  // everything between
        {200, 1, EXTENT_OVERLAPS},
    };
    set_guard guard;
    for (std::size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(extent_set_add(&guard.set, steps[i].first, steps[i].count), steps[i].expected)
            << "step " << i << ": " << steps[i].first << " +" << steps[i].count;
}

// Runs of random places and lengths, added in random order, meet every shape of the sorted
// groups and their merges; a bitmap says what each addition must answer.
TEST(ExtentSet, AgreesWithABitmapInAnyOrder)
{
    constexpr std::uint32_t universe = 20000;
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        std::vector<bool> held(universe, false);
        set_guard guard;
        std::uint32_t added = 0;
        for (int i = 0; i < 6000; ++i) {
            const std::uint32_t count = 1 + static_cast<std::uint32_t>(random()) % (seed * 4);
            const std::uint32_t first = static_cast<std::uint32_t>(random()) % (universe - count);
            bool free = true;
            for (std::uint32_t s = first; s < first + count; ++s)
                free = free && !held[s];
            const extent_add_result result = extent_set_add(&guard.set, first, count);
            ASSERT_EQ(result, free ? EXTENT_ADDED : EXTENT_OVERLAPS) << "seed " << seed << " step " << i;
            if (free) {
                for (std::uint32_t s = first; s < first + count; ++s)
                    held[s] = true;
                ++added;
            }
        }
        EXPECT_EQ(guard.set.count, added) << "seed " << seed;
        EXPECT_GT(added, 1000u) << "seed " << seed << ": too few additions to exercise the merges";
    }
}

TEST(ExtentSet, FailedGrowthKeepsWhatIsHeld)
{
    set_guard guard;
    alloc_hook_fail_nth(1);
    EXPECT_EQ(extent_set_add(&guard.set, 7, 1), EXTENT_NO_MEMORY);
    alloc_hook_fail_nth(0);
    EXPECT_EQ(guard.set.count, 0u);
    // Sixteen runs fill the first block; the seventeenth needs a larger one.
    for (std::uint32_t i = 0; i < 16; ++i)
        ASSERT_EQ(extent_set_add(&guard.set, i * 10, 5), EXTENT_ADDED) << i;
    alloc_hook_fail_nth(1);
    EXPECT_EQ(extent_set_add(&guard.set, 500, 1), EXTENT_NO_MEMORY);
    alloc_hook_fail_nth(0);
    for (std::uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(extent_set_add(&guard.set, i * 10 + 4, 1), EXTENT_OVERLAPS) << i;
    EXPECT_EQ(extent_set_add(&guard.set, 500, 1), EXTENT_ADDED);
    EXPECT_EQ(guard.set.count, 17u);
}
