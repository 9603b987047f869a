// Throughput of the LZMA decoder beside liblzma's, on the same streams: an image cut into
// hunks of the sizes CHD files use (2048 and 4096 bytes of DVD sectors, 18,816 of eight CD
// sectors), each hunk coded by liblzma's raw LZMA1 encoder without an end marker (lc 3, lp 0,
// pb 2, the dictionary the hunk's size), as chdman codes them. liblzma decodes through one stream
// set up afresh for each hunk, as a reader of such files would. Timed in pairs whose order
// alternates; the median of the per-pair ratios is printed. Prints figures, never fails on them.
//
// lzma_bench [--rounds N] IMAGE
#include "codec/lzma_decoder.h"

#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using clock_type = std::chrono::steady_clock;

bool encode(const std::uint8_t* data, std::size_t size, bytes* out)
{
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, 8))
        return false;
    options.dict_size = std::max<std::uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<std::uint32_t>(size));
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.ext_flags = 0;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    out->resize(size + size / 8 + 1024);
    std::size_t written = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, data, size, out->data(), &written, out->size()) != LZMA_OK)
        return false;
    out->resize(written);
    return true;
}

bool liblzma_decode(lzma_stream* stream, const bytes& coded, std::uint8_t* dest, std::size_t size)
{
    lzma_options_lzma options{};
    options.dict_size = std::max<std::uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<std::uint32_t>(size));
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_decoder(stream, filters) != LZMA_OK)
        return false;
    stream->next_in = coded.data();
    stream->avail_in = coded.size();
    stream->next_out = dest;
    stream->avail_out = size;
    const lzma_ret r = lzma_code(stream, LZMA_RUN);
    return (r == LZMA_OK || r == LZMA_STREAM_END) && stream->avail_out == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 11;
    const char* image_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            image_path = argv[i];
    }
    std::ifstream in(image_path ? image_path : "", std::ios::binary);
    if (!image_path || !in) {
        std::fprintf(stderr, "usage: lzma_bench [--rounds N] IMAGE\n");
        return 1;
    }
    const bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // At most 32 MiB of the image: enough hunks for steady figures, little time coding them.
    const std::size_t span = std::min<std::size_t>(image.size(), 32u << 20);
    std::printf("== LZMA decoding, %d pairs per hunk size, %.1f MiB of %s\n", rounds, static_cast<double>(span) / 1048576.0, image_path);
    std::printf("%-12s %8s %14s %14s %8s\n", "hunk bytes", "hunks", "own MiB/s", "liblzma MiB/s", "ratio");
    for (std::size_t hunk : {std::size_t{2048}, std::size_t{4096}, std::size_t{18816}}) {
        std::vector<bytes> coded;
        for (std::size_t at = 0; at + hunk <= span; at += hunk) {
            bytes one;
            if (!encode(image.data() + at, hunk, &one)) {
                std::fprintf(stderr, "liblzma could not code a hunk\n");
                return 1;
            }
            coded.push_back(std::move(one));
        }
        bytes dest(hunk);
        lzma_stream stream = LZMA_STREAM_INIT;
        auto own = [&] {
            for (const bytes& c : coded) {
                std::size_t consumed = 0;
                if (!lzma_decode_raw(c.data(), c.size(), dest.data(), hunk, lzma_properties{3, 0, 2}, &consumed) ||
                    consumed != c.size())
                    return false;
            }
            return true;
        };
        auto reference = [&] {
            for (const bytes& c : coded)
                if (!liblzma_decode(&stream, c, dest.data(), hunk))
                    return false;
            return true;
        };
        std::vector<double> own_s, ref_s, ratios;
        for (int r = 0; r < rounds; ++r) {
            double seconds[2] = {};
            for (int k = 0; k < 2; ++k) {
                const bool own_first = r % 2 == 0;
                const bool run_own = (k == 0) == own_first;
                const auto start = clock_type::now();
                if (!(run_own ? own() : reference())) {
                    std::fprintf(stderr, "%s failed to decode a hunk\n", run_own ? "own decoder" : "liblzma");
                    return 1;
                }
                seconds[run_own ? 0 : 1] = std::chrono::duration<double>(clock_type::now() - start).count();
            }
            own_s.push_back(seconds[0]);
            ref_s.push_back(seconds[1]);
            ratios.push_back(seconds[1] / seconds[0]);
        }
        lzma_end(&stream);
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double mib = static_cast<double>(coded.size() * hunk) / 1048576.0;
        std::printf("%-12zu %8zu %14.1f %14.1f %7.2fx\n", hunk, coded.size(), mib / median(own_s), mib / median(ref_s),
                    median(ratios));
    }
    std::printf("ratio: own throughput over liblzma's, the median of the pairs (goal: 0.7 or more)\n");
    return 0;
}
