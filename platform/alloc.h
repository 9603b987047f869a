// Heap memory for the core. Every allocation of disc/ and exec/ goes through here, so that
// tests can make any one of them fail (platform/alloc_hook.h) and count what is still held.
#pragma once

#include <cstddef>

// Like malloc: null when the memory cannot be had. A size of 0 yields a unique pointer.
// The block is aligned for any fundamental type.
void* mem_alloc(std::size_t size);

// Like free: null is ignored.
void mem_free(void* block);
