#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"

#include "codec/zstd_decoder.h"

#include <algorithm>
#include <vector>

#if defined(QUORVANE_HAVE_ZSTD)
#include <zstd.h>
#endif

int fuzz_zstd(const std::uint8_t* data, std::size_t size)
{
    // Three bytes of output size (up to the 1 MiB of the largest hunk), then the frame.
    if (size < 3)
        return 0;
    const std::size_t wanted = static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8 |
                               static_cast<std::size_t>(data[2]) << 16;
    const std::size_t out_size = std::min<std::size_t>(wanted, 1u << 20);
    const std::uint8_t* frame = data + 3;
    const std::size_t frame_size = size - 3;
    constexpr std::size_t guard = 64;
    std::vector<std::uint8_t> out(out_size + guard, 0xA5);
    std::size_t consumed = 0;
    const bool decoded = zstd_decode_frame(frame, frame_size, out.data(), out_size, &consumed);
    for (std::size_t b = out_size; b < out.size(); ++b)
        FUZZ_CHECK(out[b] == 0xA5);
    if (decoded)
        FUZZ_CHECK(consumed <= frame_size);
#if defined(QUORVANE_HAVE_ZSTD)
    // Where libzstd also decodes the same frame to the same size, both give the same bytes.
    if (decoded) {
        std::vector<std::uint8_t> theirs(out_size);
        const std::size_t got = ZSTD_decompress(theirs.data(), theirs.size(), frame, consumed);
        if (!ZSTD_isError(got) && got == out_size)
            FUZZ_CHECK(std::equal(theirs.begin(), theirs.end(), out.begin()));
    }
#endif
    return 0;
}
