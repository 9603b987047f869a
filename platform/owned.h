// Owning handles for the core's two kinds of resource, so that every early return releases
// what the function holds: blocks from mem_alloc and C streams.
#pragma once

#include "platform/alloc.h"

#include <cstdint>
#include <cstdio>
#include <memory>

struct mem_deleter {
    void operator()(void* block) const { mem_free(block); }
};

// A block from mem_alloc, given back with mem_free.
template <class T>
using mem_ptr = std::unique_ptr<T, mem_deleter>;

template <class T>
mem_ptr<T> mem_alloc_owned(std::size_t size)
{
    return mem_ptr<T>(static_cast<T*>(mem_alloc(size)));
}

// A product of an element count and size that fits size_t, or false.
inline bool array_bytes(std::uint64_t count, std::size_t element, std::size_t* out_bytes)
{
    if (count > SIZE_MAX / element)
        return false;
    *out_bytes = static_cast<std::size_t>(count) * element;
    return true;
}

struct stream_closer {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

// A C stream whose close result nobody needs.
using stream_ptr = std::unique_ptr<std::FILE, stream_closer>;
