// Owning handles for the core's two kinds of resource, so that every early return releases
// what the function holds: blocks from mem_alloc and C streams.
#pragma once

#include "platform/alloc.h"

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

struct stream_closer {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

// A C stream whose close result nobody needs.
using stream_ptr = std::unique_ptr<std::FILE, stream_closer>;
