// Test control over mem_alloc. The product never arms the hook; it only counts.
#pragma once

#include <cstdint>

// The n-th call of mem_alloc from now on fails (1 = the next one); 0 disarms the hook.
// The hook fires once, then disarms itself.
void alloc_hook_fail_nth(std::uint64_t n);

// Calls of mem_alloc since the process started, failed ones included.
std::uint64_t alloc_hook_calls();

// Blocks handed out by mem_alloc and not yet given back to mem_free.
std::int64_t alloc_hook_live();

// Bytes requested by the blocks still held, and the most held at once since the last reset.
std::uint64_t alloc_hook_live_bytes();
std::uint64_t alloc_hook_peak_bytes();
void alloc_hook_reset_peak();
