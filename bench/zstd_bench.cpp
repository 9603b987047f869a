// zstd_bench COMPRESSIBLE IMAGE...: throughput of our zstd frame decoder against libzstd's on
// the same frames, CHD-sized hunks (2048, 4096, 19584 bytes and 1 MiB) of the images given (real
// disc bytes: the fixtures, mostly zero sectors and incompressible file data, and COMPRESSIBLE,
// a disc-like image whose files compress as code and tables do), of random bytes and of
// text-like bytes, compressed by libzstd at levels 3 and 19.
// Each case times both decoders over the same 8 MiB of hunks in pairs whose order alternates,
// and prints the median throughput of each and the median of the per-pair ratios.
#include "codec/zstd_decoder.h"

#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using bytes = std::vector<std::uint8_t>;

namespace {

// Hunks per case come from dividing this by the hunk size: 4096 at 2048 bytes, 2048 at 4096, 8 at
// 1 MiB. 19584 does not divide it, so that case gets 428 hunks and the last 6656 bytes are left
// out.
constexpr std::size_t total_bytes = 8u << 20;
// Keep this odd: median takes one middle element, here index 7 of 15.
constexpr int pairs = 15;

// Every frame must decode to exactly hunk bytes, because seconds_of passes that size to both
// decoders.
struct hunk_set {
    std::vector<bytes> frames;
    std::size_t hunk;
};

// One timed pass over every frame with one decoder. `out` must hold set.hunk bytes and is
// overwritten by each frame; a refused frame ends the program, so a time that comes back covers
// the whole set.
double seconds_of(const hunk_set& set, bool ours, ZSTD_DCtx* dctx, bytes* out)
{
    const auto start = std::chrono::steady_clock::now();
    for (const bytes& frame : set.frames) {
        if (ours) {
            std::size_t consumed = 0;
            if (!zstd_decode_frame(frame.data(), frame.size(), out->data(), set.hunk, &consumed)) {
                std::fprintf(stderr, "zstd_bench: our decoder refused a frame\n");
                std::exit(1);
            }
        } else if (ZSTD_decompressDCtx(dctx, out->data(), set.hunk, frame.data(), frame.size()) != set.hunk) {
            // libzstd's error codes are size_t values far above any hunk size, so the one
            // comparison catches errors and wrong lengths alike.
            std::fprintf(stderr, "zstd_bench: libzstd refused a frame\n");
            std::exit(1);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    // `v` is a copy, so the caller's values stay in the order of the runs.
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool image_kind_is_compressible(const char* kind)
{
    return std::strcmp(kind, "compressible disc") == 0;
}

bytes text_like(std::size_t size, std::mt19937* rng)
{
    // The draw below takes the remainder by 8, so it must change with the number of words.
    static const char* words[] = {"BOOT2 = cdrom0:\\", "SLUS_", ".ELF;1\r\n", "MODULES", "IOPRP", " = ", "VMODE", "sound"};
    bytes out;
    while (out.size() < size) {
        const char* w = words[(*rng)() % 8];
        out.insert(out.end(), w, w + std::strlen(w));
        if ((*rng)() % 3 == 0)
            out.push_back(static_cast<std::uint8_t>('0' + (*rng)() % 10));
    }
    // The last word or digit may overshoot; the cut gives exactly `size` bytes.
    out.resize(size);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    bytes compressible, real;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        // Only the first file feeds the compressible case; all later ones are joined end to end
        // into one run of bytes.
        bytes* to = i == 1 ? &compressible : &real;
        to->insert(to->end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // 1 MiB is the largest hunk, so image->size() - hunk + 1 below is at least 1 and the remainder
    // is defined. A file that cannot be opened adds no bytes and may end up here.
    if (compressible.size() < (1u << 20) || real.size() < (1u << 20)) {
        std::fprintf(stderr, "usage: zstd_bench COMPRESSIBLE IMAGE... (at least 1 MiB of each)\n");
        return 2;
    }
    // One context of each kind serves all cases, so the timed loops do not include creating one.
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    std::printf("| bytes | hunk | level | ratio | ours MB/s | libzstd MB/s | ours / libzstd |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    std::vector<double> all_ratios, compressible_ratios;
    for (const char* kind : {"disc image", "compressible disc", "random", "text-like"}) {
        for (std::size_t hunk : {std::size_t{2048}, std::size_t{4096}, std::size_t{19584}, std::size_t{1} << 20}) {
            for (int level : {3, 19}) {
                // Seeding from the case, such as 2048 + 3 = 2051, gives the same generated bytes
                // on every run of the program.
                std::mt19937 rng(static_cast<unsigned>(hunk) + static_cast<unsigned>(level));
                hunk_set set{{}, hunk};
                std::size_t packed = 0;
                for (std::size_t n = 0; n < total_bytes / hunk; ++n) {
                    bytes plain(hunk);
                    const bytes* image = std::strcmp(kind, "disc image") == 0          ? &real
                                         : image_kind_is_compressible(kind)          ? &compressible
                                                                                       : nullptr;
                    if (image) {
                        // The hunks in the image's order from its start, as a reader of its files meets them.
                        const std::size_t from = (n * hunk) % (image->size() - hunk + 1);
                        // The remainder keeps the whole hunk inside the image. With a 3 MiB image
                        // and 1 MiB hunks it is taken by 2097153: n = 2 starts at 2097152, and n =
                        // 3 wraps to 1048575.
                        std::copy_n(image->begin() + static_cast<std::ptrdiff_t>(from), hunk, plain.begin());
                    } else if (std::strcmp(kind, "random") == 0) {
                        for (auto& b : plain)
                            b = static_cast<std::uint8_t>(rng());
                    } else {
                        plain = text_like(hunk, &rng);
                    }
                    // The bound is libzstd's worst case, so incompressible hunks fit too; the
                    // resize then trims the frame to its real length.
                    bytes frame(ZSTD_compressBound(hunk));
                    frame.resize(ZSTD_compressCCtx(cctx, frame.data(), frame.size(), plain.data(), hunk, level));
                    packed += frame.size();
                    set.frames.push_back(std::move(frame));
                }
                bytes out(hunk);
                const double mb = static_cast<double>(set.frames.size() * hunk) / 1e6;
                std::vector<double> ours, theirs, ratios;
                for (int p = 0; p < pairs; ++p) {
                    // `a` is our time and `b` libzstd's, whichever ran first.
                    double a, b;
                    if (p % 2 == 0) {
                        a = seconds_of(set, true, dctx, &out);
                        b = seconds_of(set, false, dctx, &out);
                    } else {
                        b = seconds_of(set, false, dctx, &out);
                        a = seconds_of(set, true, dctx, &out);
                    }
                    ours.push_back(mb / a);
                    theirs.push_back(mb / b);
                    // Time is inverse to throughput, so libzstd's time goes on top: 0.012 s
                    // against our 0.010 s gives 1.2, ours being faster.
                    ratios.push_back(b / a);
                }
                // This can differ from the quotient of the two printed medians, which may come
                // from different pairs.
                const double ratio = median(ratios);
                all_ratios.push_back(ratio);
                if (image_kind_is_compressible(kind))
                    compressible_ratios.push_back(ratio);
                std::printf("| %s | %zu | %d | %.3f | %.0f | %.0f | %.2f |\n", kind, hunk, level,
                            static_cast<double>(packed) / static_cast<double>(total_bytes), median(ours), median(theirs),
                            ratio);
                std::fflush(stdout);
            }
        }
    }
    // Neither list is empty here: the loops add 32 ratios in all, 8 of them for the compressible
    // disc.
    std::printf("\nlowest ours / libzstd: %.2f; on the compressible disc: %.2f (goal: at least 0.90)\n",
                *std::min_element(all_ratios.begin(), all_ratios.end()),
                *std::min_element(compressible_ratios.begin(), compressible_ratios.end()));
    ZSTD_freeCCtx(cctx);
    ZSTD_freeDCtx(dctx);
    return 0;
}
