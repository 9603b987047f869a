// Throughput of our raw LZMA1 decoder against liblzma's on the same streams: each input cut into
// hunks of the sizes disc containers use, every hunk compressed by liblzma as a container's
// writer does (lc 3, lp 0, pb 2, no end marker, a dictionary of the hunk's size), then decoded
// hunk by hunk by both, in pairs whose order alternates. Prints each one's median throughput
// and the median of the per-pair ratios. A benchmark: it prints figures and never fails on one.
//
// lzma_bench [--runs N] [--mib M] FILE...: the first M MiB (default 16) of each FILE, and M MiB of
// random bytes; N pairs of runs (default 11).
#include "codec/lzma_decoder.h"

#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using bench_clock = std::chrono::steady_clock;

constexpr std::size_t hunk_sizes[] = {2048, 4096, 19584, 1u << 20};
// The containers' writer compresses at level 8 with the dictionary cut to the hunk.
constexpr std::uint32_t writer_preset = 8;

struct hunk_set {
    std::size_t hunk_size;
    std::vector<bytes> plain;
    std::vector<bytes> streams;
};

lzma_options_lzma hunk_options(std::size_t hunk_size)
{
    lzma_options_lzma opt{};
    lzma_lzma_preset(&opt, writer_preset);
    opt.dict_size = std::max<std::uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<std::uint32_t>(hunk_size));
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    opt.ext_flags = 0;
    return opt;
}

bool compress(const bytes& data, bytes& stream)
{
    lzma_options_lzma opt = hunk_options(data.size());
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    stream.resize(data.size() + data.size() / 8 + 1024);
    std::size_t out_pos = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), stream.data(), &out_pos, stream.size()) !=
        LZMA_OK)
        return false;
    stream.resize(out_pos);
    return true;
}

hunk_set make_hunks(const bytes& data, std::size_t hunk_size)
{
    hunk_set set{hunk_size, {}, {}};
    for (std::size_t at = 0; at + hunk_size <= data.size(); at += hunk_size) {
        set.plain.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                               data.begin() + static_cast<std::ptrdiff_t>(at + hunk_size));
        bytes stream;
        if (!compress(set.plain.back(), stream)) {
            std::fprintf(stderr, "lzma_bench: liblzma could not compress a hunk\n");
            std::exit(1);
        }
        set.streams.push_back(std::move(stream));
    }
    return set;
}

// One pass over every hunk with our decoder; false if any hunk fails.
bool decode_ours(const hunk_set& set, bytes& out)
{
    for (const bytes& stream : set.streams) {
        std::size_t consumed = 0;
        if (!lzma_decode_raw(stream.data(), stream.size(), out.data(), set.hunk_size, {3, 0, 2}, &consumed) ||
            consumed != stream.size())
            return false;
    }
    return true;
}

// The same with liblzma, the way a reader of many hunks uses it: one decoder, set up again
// for each hunk (liblzma keeps its allocations when the filter chain stays the same).
bool decode_liblzma(const hunk_set& set, lzma_stream& strm, bytes& out)
{
    lzma_options_lzma opt = hunk_options(set.hunk_size);
    lzma_set_ext_size(opt, set.hunk_size);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    for (const bytes& stream : set.streams) {
        if (lzma_raw_decoder(&strm, filters) != LZMA_OK)
            return false;
        strm.next_in = stream.data();
        strm.avail_in = stream.size();
        strm.next_out = out.data();
        strm.avail_out = set.hunk_size;
        if (lzma_code(&strm, LZMA_FINISH) != LZMA_STREAM_END || strm.avail_out != 0 || strm.avail_in != 0)
            return false;
    }
    return true;
}

// Our output and liblzma's must both be the plain hunks before anything is timed.
bool check(const hunk_set& set, lzma_stream& strm)
{
    bytes out(set.hunk_size);
    for (std::size_t i = 0; i < set.streams.size(); ++i) {
        hunk_set one{set.hunk_size, {}, {set.streams[i]}};
        if (!decode_ours(one, out) || out != set.plain[i])
            return false;
        std::fill(out.begin(), out.end(), 0);
        if (!decode_liblzma(one, strm, out) || out != set.plain[i])
            return false;
    }
    return true;
}

double seconds_of(bench_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The lowest median ratio of the cases so far.
double lowest_ratio = 1e9;

void bench(const std::string& label, const bytes& data, int runs)
{
    lzma_stream strm = LZMA_STREAM_INIT;
    for (std::size_t hunk_size : hunk_sizes) {
        const hunk_set set = make_hunks(data, hunk_size);
        if (set.streams.empty())
            continue;
        std::size_t packed = 0;
        for (const bytes& s : set.streams)
            packed += s.size();
        if (!check(set, strm)) {
            std::fprintf(stderr, "lzma_bench: %s, hunks of %zu: the decoders disagree with the data\n", label.c_str(),
                         hunk_size);
            std::exit(1);
        }
        bytes out(hunk_size);
        std::vector<double> ours_s, theirs_s, ratios;
        for (int run = 0; run < runs; ++run) {
            double ours = 0, theirs = 0;
            // AB, then BA: neither decoder always runs on a warmer cache.
            for (int turn = 0; turn < 2; ++turn) {
                const bool ours_now = (run + turn) % 2 == 0;
                const auto start = bench_clock::now();
                const bool ok = ours_now ? decode_ours(set, out) : decode_liblzma(set, strm, out);
                const double took = seconds_of(bench_clock::now() - start);
                if (!ok) {
                    std::fprintf(stderr, "lzma_bench: a decoder failed while timed\n");
                    std::exit(1);
                }
                (ours_now ? ours : theirs) = took;
            }
            ours_s.push_back(ours);
            theirs_s.push_back(theirs);
            ratios.push_back(theirs / ours);  // our throughput over liblzma's
        }
        const double mib = static_cast<double>(set.streams.size() * hunk_size) / (1024.0 * 1024.0);
        if (median(ratios) < lowest_ratio)
            lowest_ratio = median(ratios);
        std::printf("| %s | %zu | %zu | %.3f | %.1f | %.1f | %.2f |\n", label.c_str(), hunk_size, set.streams.size(),
                    static_cast<double>(packed) / static_cast<double>(set.streams.size() * hunk_size),
                    mib / median(ours_s), mib / median(theirs_s), median(ratios));
        std::fflush(stdout);
    }
    lzma_end(&strm);
}

bytes read_prefix(const char* path, std::size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lzma_bench: cannot open %s\n", path);
        std::exit(1);
    }
    bytes data(limit);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(limit));
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 11;
    std::size_t mib = 16;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--mib" && i + 1 < argc)
            mib = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        else
            files.push_back(argv[i]);
    }
    const std::size_t limit = mib * 1024 * 1024;

    std::printf("raw LZMA1 hunks (lc 3, lp 0, pb 2, liblzma %s level %u), %d interleaved pairs of runs\n\n",
                lzma_version_string(), writer_preset, runs);
    std::printf("| data | hunk bytes | hunks | compressed/plain | ours MiB/s | liblzma MiB/s | ours/liblzma |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const char* file : files) {
        std::string label = file;
        label = label.substr(label.find_last_of('/') + 1);
        bench(label, read_prefix(file, limit), runs);
    }
    bytes random(limit);
    std::mt19937 rng(22);
    for (std::uint8_t& b : random)
        b = static_cast<std::uint8_t>(rng());
    bench("random bytes", random, runs);
    std::printf("\nThroughput counts plain bytes; ours/liblzma is the median of the per-pair ratios.\n"
                "lowest ours/liblzma: %.2f (goal: at least 1.00)\n",
                lowest_ratio);
    return 0;
}
