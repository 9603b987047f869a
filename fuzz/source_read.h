// One read of a byte source with what every caller relies on checked, for the targets that read
// what a holder presents.
#pragma once

#include "disc/byte_source.h"
#include "fuzz/fuzz_check.h"

#include <cstdint>
#include <vector>

// On success all the bytes asked for arrived, short only at the end of the data, and nothing
// was written beyond them. False when the read failed.
inline bool checked_read(const byte_source& source, std::uint64_t offset, std::uint32_t size, std::vector<std::uint8_t>& out)
{
    out.assign(size + 16u, 0xA5);
    std::uint32_t got = 0;
    const bool read = byte_source_read_at(source, offset, out.data(), size, &got) == HOST_READ_DONE;
    for (std::size_t b = size; b < out.size(); ++b)
        FUZZ_CHECK(out[b] == 0xA5);
    if (!read)
        return false;
    const std::uint64_t left = offset >= source.size ? 0 : source.size - offset;
    FUZZ_CHECK(got == (left < size ? left : size));
    return true;
}
