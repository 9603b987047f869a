#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"

#include "codec/chd_huffman.h"

#include <algorithm>
#include <vector>

int fuzz_huffman(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // Up to 64 KiB of output: larger than any DVD hunk chdman writes by default.
    const std::size_t out_size = (static_cast<std::size_t>(data[0]) << 8 | data[1]) + 1;
    const std::uint8_t* stream = data + 2;
    const std::size_t stream_size = size - 2;

    // The decoder must stay inside both buffers whatever the bytes: guard bytes after each.
    std::vector<std::uint8_t> out(out_size + 16, 0xA5);
    std::vector<std::uint16_t> lookup(chd_huff_lookup_entries + 16, 0xA5A5);
    const bool decoded = chd_huff_decode(stream, stream_size, out.data(), out_size, lookup.data());
    for (std::size_t i = out_size; i < out.size(); ++i)
        FUZZ_CHECK(out[i] == 0xA5);
    for (std::size_t i = chd_huff_lookup_entries; i < lookup.size(); ++i)
        FUZZ_CHECK(lookup[i] == 0xA5A5);
    // Decoding is a function of its input.
    if (decoded) {
        std::vector<std::uint8_t> again(out_size);
        FUZZ_CHECK(chd_huff_decode(stream, stream_size, again.data(), out_size, lookup.data()));
        FUZZ_CHECK(std::equal(again.begin(), again.end(), out.begin()));
    }

    // The same bytes as a map's code: every symbol decoded lies in the code's 16, and a
    // successful read never claims more bits than there are.
    std::uint16_t map_lookup[256 + 8];
    for (std::uint16_t& entry : map_lookup)
        entry = 0xA5A5;
    chd_bit_reader bits = chd_bit_reader_over(stream, stream_size);
    chd_huffman_code code{};
    if (chd_huffman_read_map_code(&bits, map_lookup, &code)) {
        FUZZ_CHECK(!chd_bits_overrun(&bits));
        for (int i = 0; i < 4096 && !chd_bits_overrun(&bits); ++i) {
            const int symbol = chd_huffman_decode(&bits, &code);
            if (symbol < 0)
                break;
            FUZZ_CHECK(symbol < 16);
        }
    }
    for (std::size_t i = 256; i < 256 + 8; ++i)
        FUZZ_CHECK(map_lookup[i] == 0xA5A5);
    return 0;
}
