#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"

#include "codec/lzma_decoder.h"

#include <algorithm>
#include <vector>

#if defined(QUORVANE_HAVE_LZMA)
#include <lzma.h>
#endif

namespace {

// Every lc, lp, pb within the decoder's bounds, picked by one byte; 0 is the containers' 3, 0, 2.
lzma_properties properties_of(std::uint8_t selector)
{
    static constexpr std::uint32_t lc_lp[][2] = {{3, 0}, {0, 0}, {1, 0}, {2, 0}, {4, 0}, {0, 1}, {1, 1}, {2, 1},
                                                 {3, 1}, {0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}, {0, 4}};
    constexpr std::uint32_t count = sizeof lc_lp / sizeof lc_lp[0];
    const std::uint32_t pb = (2 + selector / count) % (lzma_max_pb + 1);
    return {lc_lp[selector % count][0], lc_lp[selector % count][1], pb};
}

#if defined(QUORVANE_HAVE_LZMA)
// liblzma's reading of the same bytes, told the size, an end marker allowed only after the last
// byte; true when it filled out from a prefix of the input, with *used set to that prefix's length.
bool liblzma_decode(const std::uint8_t* src, std::size_t src_size, std::vector<std::uint8_t>& out,
                    lzma_properties props, std::size_t* used)
{
    lzma_options_lzma opt{};
    lzma_lzma_preset(&opt, 0);
    opt.dict_size = std::max<std::uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<std::uint32_t>(out.size()));
    opt.lc = props.lc;
    opt.lp = props.lp;
    opt.pb = props.pb;
    opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(opt, out.size());
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::size_t in_pos = 0, out_pos = 0;
    const lzma_ret ret = lzma_raw_buffer_decode(filters, nullptr, src, &in_pos, src_size, out.data(), &out_pos, out.size());
    *used = in_pos;
    return ret == LZMA_OK && out_pos == out.size();
}
#endif

}  // namespace

int fuzz_lzma(const std::uint8_t* data, std::size_t size)
{
    // Two bytes of destination size, one that picks the properties, then the stream.
    if (size < 3)
        return 0;
    const std::size_t dst_size = static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8;
    const lzma_properties props = properties_of(data[2]);
    const std::uint8_t* stream = data + 3;
    const std::size_t stream_size = size - 3;

    std::vector<std::uint8_t> out(dst_size + 16, 0xA5);
    std::size_t consumed = 0;
    const bool decoded = lzma_decode_raw(stream, stream_size, out.data(), dst_size, props, &consumed);
    for (std::size_t b = dst_size; b < out.size(); ++b)
        FUZZ_CHECK(out[b] == 0xA5);
    FUZZ_CHECK(consumed <= stream_size);
#if defined(QUORVANE_HAVE_LZMA)
    // Both read the same stream the same way: the same verdict, and where both fill the
    // destination, the same bytes from the same number of input bytes. (liblzma's buffer
    // interface takes no empty destination.)
    if (dst_size == 0)
        return 0;
    std::vector<std::uint8_t> theirs(dst_size);
    std::size_t used = 0;
    const bool theirs_decoded = liblzma_decode(stream, stream_size, theirs, props, &used);
    FUZZ_CHECK(decoded == theirs_decoded);
    if (decoded && theirs_decoded) {
        FUZZ_CHECK(consumed == used);
        FUZZ_CHECK(std::equal(theirs.begin(), theirs.end(), out.begin()));
    }
#endif
    return 0;
}
