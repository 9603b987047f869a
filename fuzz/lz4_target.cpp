#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"

#include "codec/lz4_block.h"

#include <algorithm>
#include <vector>

#if defined(QUORVANE_HAVE_LZ4)
#include <lz4.h>
#endif

int fuzz_lz4(const std::uint8_t* data, std::size_t size)
{
    // Two bytes of block size, then the block.
    if (size < 2)
        return 0;
    const std::size_t block = static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8;
    std::vector<std::uint8_t> out(block + 16, 0xA5);
    const bool decoded = lz4_block_decode(data + 2, size - 2, out.data(), block);
    for (std::size_t b = block; b < out.size(); ++b)
        FUZZ_CHECK(out[b] == 0xA5);
#if defined(QUORVANE_HAVE_LZ4)
    // Where liblz4 also fills the block from a prefix of the same bytes, both give the same.
    if (decoded && block > 0) {
        std::vector<std::uint8_t> theirs(block);
        const int got = LZ4_decompress_safe_partial(reinterpret_cast<const char*>(data + 2),
                                                    reinterpret_cast<char*>(theirs.data()), static_cast<int>(size - 2),
                                                    static_cast<int>(block), static_cast<int>(block));
        if (got == static_cast<int>(block))
            FUZZ_CHECK(std::equal(theirs.begin(), theirs.end(), out.begin()));
    }
#else
    (void)decoded;
#endif
    return 0;
}
