#include "codec/lz4_block.h"

#include <cstring>

namespace {

// A length nibble of 15 continues in the following bytes, each adding up to 255. The sum is
// checked against the room left after every byte, so it cannot wrap, and the loop ends with
// the source.
bool read_length(const std::uint8_t* source, std::size_t source_size, std::size_t* at, std::size_t* length,
                 std::size_t limit)
{
    if (*length != 15)
        return *length <= limit;
    for (;;) {
        if (*at >= source_size)
            return false;
        std::uint8_t more = source[(*at)++];
        *length += more;
        if (*length > limit)
            return false;
        if (more != 255)
            return true;
    }
}

}  // namespace

bool lz4_block_decode(const std::uint8_t* source, std::size_t source_size, std::uint8_t* dest, std::size_t dest_size)
{
    if (!source || !dest)
        return false;
    std::size_t in = 0;
    std::size_t out = 0;
    while (out < dest_size) {
        if (in >= source_size)
            return false;
        const std::uint8_t token = source[in++];

        std::size_t literals = token >> 4;
        if (!read_length(source, source_size, &in, &literals, dest_size - out) || literals > source_size - in)
            return false;
        std::memcpy(dest + out, source + in, literals);
        in += literals;
        out += literals;
        if (out == dest_size)
            break;

        if (source_size - in < 2)
            return false;
        const std::size_t offset = static_cast<std::size_t>(source[in]) | static_cast<std::size_t>(source[in + 1]) << 8;
        in += 2;
        if (offset == 0 || offset > out)
            return false;
        // The match's stored length is four less than its real one.
        std::size_t match = token & 15u;
        if (!read_length(source, source_size, &in, &match, dest_size - out) || 4 > dest_size - out - match)
            return false;
        match += 4;
        // A match that overlaps its own output (offset below its length) repeats the last
        // `offset` bytes, so it is copied byte by byte; any other is one copy.
        const std::size_t from = out - offset;
        if (offset >= match) {
            std::memcpy(dest + out, dest + from, match);
        } else {
            for (std::size_t i = 0; i < match; ++i)
                dest[out + i] = dest[from + i];
        }
        out += match;
    }
    return true;
}
