// The length of an open C stream (private to exec/).
#pragma once

#include <cstdint>
#include <cstdio>

// Seeks to the end and takes the position as the length, then returns to the start. False when
// either seek or the position query fails, which is what a stream that is no regular file
// (a folder, a device) gives.
inline bool stream_size(std::FILE* stream, std::uint64_t* out_size)
{
    if (std::fseek(stream, 0, SEEK_END) != 0)
        return false;
    long end = std::ftell(stream);
    if (end < 0 || std::fseek(stream, 0, SEEK_SET) != 0)
        return false;
    *out_size = static_cast<std::uint64_t>(end);
    return true;
}
