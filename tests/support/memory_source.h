// A byte source over bytes in memory, for the tests of the holders that read through an inner
// source: it counts what it is asked for, can fail the reads that touch one range, and records
// whether it was closed.
#pragma once

#include "disc/byte_source.h"

#include <cstdint>
#include <vector>

struct memory_source_state {
    std::vector<std::uint8_t> bytes;
    std::uint64_t fail_from = UINT64_MAX;  // reads touching [fail_from, fail_to) fail
    std::uint64_t fail_to = 0;
    std::uint64_t reads = 0;
    std::uint64_t bytes_read = 0;
    bool closed = false;
};

// A source over `state`, which the caller keeps (and which outlives the source): closing the
// source only marks it closed.
byte_source memory_source(memory_source_state* state);
