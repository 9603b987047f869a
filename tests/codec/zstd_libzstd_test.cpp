// The zstd decoder against the system's libzstd (natively only): random, repetitive, zero and
// disc-image bytes from 0 bytes to 1 MiB, at levels 1, 3, 9 and 19, with and without checksum and
// content size, and windows from 1 KiB (blocks as small as the window) to the 1 MiB a hunk needs.
#include "codec/zstd_decoder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <zstd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

using bytes = std::vector<std::uint8_t>;

namespace {

struct settings {
    int level;
    bool checksum;
    bool content_size;
    int window_log;  // 0: the level's own
};

bytes compress(const bytes& plain, const settings& how)
{
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, how.level);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, how.checksum ? 1 : 0);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, how.content_size ? 1 : 0);
    if (how.window_log > 0)
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, how.window_log);
    bytes frame(ZSTD_compressBound(plain.size()));
    const std::size_t size = ZSTD_compress2(cctx, frame.data(), frame.size(), plain.data(), plain.size());
    ZSTD_freeCCtx(cctx);
    EXPECT_FALSE(ZSTD_isError(size)) << ZSTD_getErrorName(size);
    frame.resize(ZSTD_isError(size) ? 0 : size);
    return frame;
}

// Decoded from and into buffers of exactly their sizes, so AddressSanitizer sees any access past.
void expect_decodes(const bytes& plain, const settings& how, const std::string& what)
{
    const bytes frame = compress(plain, how);
    std::unique_ptr<std::uint8_t[]> src(new std::uint8_t[frame.size()]);
    std::memcpy(src.get(), frame.data(), frame.size());
    std::unique_ptr<std::uint8_t[]> dst(new std::uint8_t[plain.size() + 1]);
    std::size_t consumed = 0;
    const std::string label = what + " level " + std::to_string(how.level) + (how.checksum ? " checksum" : "") +
                              (how.content_size ? " size" : "") + " window log " + std::to_string(how.window_log);
    ASSERT_TRUE(zstd_decode_frame(src.get(), frame.size(), dst.get(), plain.size(), &consumed)) << label;
    EXPECT_EQ(consumed, frame.size()) << label;
    EXPECT_TRUE(plain.empty() || std::memcmp(dst.get(), plain.data(), plain.size()) == 0) << label;
}

bytes random_bytes(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

// Words of a small vocabulary in a random order with random numbers: matches of every length
// and offset, literals of a skewed distribution.
bytes repetitive(std::size_t size, unsigned seed)
{
    static const char* words[] = {"BOOT2 = cdrom0:\\", "SLUS_", ".ELF;1\r\n", "MODULES", "\0\0\0\0\0\0\0\0", "IOPRP", " = ", "VMODE"};
    std::mt19937 rng(seed);
    bytes out;
    while (out.size() < size) {
        const char* w = words[rng() % 8];
        const std::size_t n = w[0] ? std::strlen(w) : 8;
        out.insert(out.end(), w, w + n);
        if (rng() % 3 == 0)
            out.push_back(static_cast<std::uint8_t>('0' + rng() % 10));
    }
    out.resize(size);
    return out;
}

// Runs that repeat a pattern of 1 to 16 bytes, of random lengths, between short stretches of
// random bytes: matches of every small offset, overlapping what they copy, many of them up
// against the buffer's end.
bytes short_periods(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes out;
    while (out.size() < size) {
        const std::size_t period = 1 + rng() % 16;
        for (std::size_t i = 0; i < period + rng() % 4; ++i)
            out.push_back(static_cast<std::uint8_t>(rng()));
        const std::size_t run = rng() % 80;
        for (std::size_t i = 0; i < run; ++i)
            out.push_back(out[out.size() - period]);
    }
    out.resize(size);
    return out;
}

// The compressible disc bytes of the benchmark: 4-byte words of a vocabulary of 64 in random
// order, which make many short sequences with short literal runs.
bytes words_of_four(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uint8_t words[64][4];
    for (auto& word : words)
        for (auto& b : word)
            b = static_cast<std::uint8_t>(rng());
    bytes out;
    while (out.size() < size) {
        const std::uint8_t* w = words[rng() % 64];
        out.insert(out.end(), w, w + 4);
    }
    out.resize(size);
    return out;
}

bytes image_bytes(std::size_t size, std::size_t from)
{
    bytes image = read_bytes("../fixtures/boot_genisoimage.iso");
    bytes data = read_bytes("../fixtures/data_genisoimage.iso");
    image.insert(image.end(), data.begin(), data.end());
    if (image.size() < size)
        return {};
    from %= image.size() - size + 1;
    return bytes(image.begin() + static_cast<std::ptrdiff_t>(from), image.begin() + static_cast<std::ptrdiff_t>(from + size));
}

const std::size_t sizes[] = {0, 1, 7, 2048, 4096, 19584, 128 * 1024, 128 * 1024 + 1, 1024 * 1024};
const int levels[] = {1, 3, 9, 19};

struct kind {
    const char* name;
    bytes (*make)(std::size_t size, unsigned seed);
};

class ZstdAgainstLibzstd : public testing::TestWithParam<kind> {};

}  // namespace

TEST_P(ZstdAgainstLibzstd, EveryLevelSizeAndFlag)
{
    for (std::size_t size : sizes) {
        const bytes plain = GetParam().make(size, static_cast<unsigned>(size));
        ASSERT_EQ(plain.size(), size);
        for (int level : levels)
            for (int flags = 0; flags < 4; ++flags)
                expect_decodes(plain, {level, (flags & 1) != 0, (flags & 2) != 0, 0},
                               std::string(GetParam().name) + " " + std::to_string(size));
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, ZstdAgainstLibzstd,
                         testing::Values(kind{"random", random_bytes}, kind{"repetitive", repetitive},
                                         kind{"short_periods", short_periods}, kind{"words_of_four", words_of_four},
                                         kind{"zeros", [](std::size_t size, unsigned) { return bytes(size); }},
                                         kind{"image", [](std::size_t size, unsigned seed) { return image_bytes(size, seed * 7919u); }}),
                         [](const testing::TestParamInfo<kind>& param_info) { return std::string(param_info.param.name); });

TEST(ZstdWindows, FromOneKibibyteToTheMebibyteAHunkNeeds)
{
    // Half a mebibyte twice: the second half is one match 512 KiB back, which only a window of
    // 1 MiB holds; with small windows the blocks are as small as the window.
    bytes plain = random_bytes(512 * 1024, 9);
    plain.insert(plain.end(), plain.begin(), plain.end());
    const bytes text = repetitive(1024 * 1024, 3);
    for (int window_log : {10, 12, 17, 20}) {
        for (int level : {3, 19}) {
            expect_decodes(plain, {level, true, false, window_log}, "repeated halves");
            expect_decodes(text, {level, false, false, window_log}, "repetitive");
        }
    }
}
