/*
 * Serves reads from a caller-owned byte vector through a table of functions that get the shared
 * state back as an untyped pointer.
 */
#include "tests/support/memory_source.h"

#include <algorithm>
#include <cstring>

namespace {

host_read_result memory_read_at(void* state, std::uint64_t offset, void* buffer, std::uint32_t size,
                                std::uint32_t* out_read)
{
    auto& s = *static_cast<memory_source_state*>(state);
    ++s.reads;
    // Both ranges are half open: with [100, 200) failing, 50 bytes at 50 succeed and 51 fail. The
    // default fail_to of 0 fails nothing.
    if (size > 0 && offset < s.fail_to && offset + size > s.fail_from)
        return HOST_READ_FAILED;
    const std::uint64_t length = s.bytes.size();
    // A read crossing the end is cut short: 10 bytes at 95 of 100 give 5.
    const std::uint32_t got =
        offset >= length ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(size, length - offset));
    if (got)
        std::memcpy(buffer, s.bytes.data() + offset, got);
    s.bytes_read += got;
    *out_read = got;
    return HOST_READ_DONE;
}

bool memory_close(void* state)
{
    static_cast<memory_source_state*>(state)->closed = true;
    return true;
}

void memory_describe(const void*, const byte_source_fields* fields)
{
    fields->text(fields->context, "kind", "memory");
}

byte_source_stats memory_statistics(const void* state)
{
    const auto& s = *static_cast<const memory_source_state*>(state);
    return {s.bytes_read, s.reads, 0};
}

constexpr byte_source_ops memory_ops = {memory_read_at, memory_close, memory_describe, memory_statistics, nullptr};

}  // namespace

byte_source memory_source(memory_source_state* state)
{
    // The size is taken once here, so the bytes must be in place before this call.
    return byte_source{&memory_ops, state, state->bytes.size()};
}
