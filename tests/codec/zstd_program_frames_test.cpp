// The zstd decoder on frames written at build time by the zstd program (make_zstd_frames.py):
// random, repetitive, zero and disc-image bytes at levels 1 to 19, with and without checksum and
// content size, a 1 MiB window; and those frames cut short and with single bits flipped. Runs
// in both builds, so the Windows one checks the decoder against the reference encoder too.
#include "codec/zstd_decoder.h"
#include "tests/codec/zstd_frames.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>

using zstd_frames::bytes;

namespace {

const std::string folder = "zstd_frames/";

std::vector<std::string> frame_names()
{
    std::ifstream list(folder + "frames.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

// Decodes from and into buffers of exactly the sizes given, so that AddressSanitizer sees any
// access past them.
bool decode(const bytes& frame, std::size_t dst_size, bytes* out, std::size_t* consumed)
{
    std::unique_ptr<std::uint8_t[]> src(new std::uint8_t[frame.size()]);
    if (!frame.empty())
        std::memcpy(src.get(), frame.data(), frame.size());
    std::unique_ptr<std::uint8_t[]> dst(new std::uint8_t[dst_size]);
    const bool ok = zstd_decode_frame(src.get(), frame.size(), dst.get(), dst_size, consumed);
    out->assign(dst.get(), dst.get() + dst_size);
    return ok;
}

}  // namespace

TEST(ZstdProgramFrames, EveryFrameDecodesToItsBytes)
{
    const std::vector<std::string> names = frame_names();
    ASSERT_GT(names.size(), 90u);
    for (const std::string& name : names) {
        const bytes plain = read_bytes(folder + name + ".bin");
        const bytes frame = read_bytes(folder + name + ".zst");
        bytes out;
        std::size_t consumed = 0;
        ASSERT_TRUE(decode(frame, plain.size(), &out, &consumed)) << name;
        EXPECT_TRUE(out == plain) << name;
        EXPECT_EQ(consumed, frame.size()) << name;
        // One byte more or less than the frame holds is refused, with or without a content size.
        if (!plain.empty()) {
            EXPECT_FALSE(decode(frame, plain.size() - 1, &out, &consumed)) << name;
        }
        EXPECT_FALSE(decode(frame, plain.size() + 1, &out, &consumed)) << name;
    }
}

TEST(ZstdProgramFrames, TheFramesUseEveryFeatureOfTheFormat)
{
    std::set<std::string> seen;
    for (const std::string& name : frame_names()) {
        const std::set<std::string> features = zstd_frames::frame_features(read_bytes(folder + name + ".zst"));
        EXPECT_FALSE(features.empty()) << name;
        seen.insert(features.begin(), features.end());
    }
    const char* wanted[] = {"raw block", "RLE block", "compressed block", "raw literals", "RLE literals",
                            "Huffman literals, 1 stream", "Huffman literals, 4 streams", "treeless literals",
                            "LL predefined", "LL RLE", "LL FSE", "LL repeat", "OF predefined", "OF FSE", "OF repeat",
                            "ML predefined", "ML FSE", "ML repeat", "window descriptor", "content size", "checksum"};
    for (const char* feature : wanted)
        EXPECT_TRUE(seen.count(feature)) << feature;
}

TEST(ZstdProgramFrames, EveryCutOfASmallFrameIsRefused)
{
    for (const char* name : {"repetitive_2048_l19", "repetitive_2048_l1_nocheck_nosize", "image0_19584_l3_nocheck_nosize"}) {
        const bytes plain = read_bytes(folder + name + ".bin");
        const bytes frame = read_bytes(folder + name + ".zst");
        ASSERT_FALSE(frame.empty()) << name;
        for (std::size_t cut = 0; cut < frame.size(); ++cut) {
            bytes out;
            std::size_t consumed = 0;
            EXPECT_FALSE(decode(bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut)), plain.size(), &out, &consumed))
                << name << " cut to " << cut << " bytes";
        }
    }
}

TEST(ZstdProgramFrames, AFlippedBitNeverGivesOtherBytes)
{
    // With the checksum, a flip is refused unless it leaves the content as it was (an ignored
    // header bit, a window of another size).
    for (const char* name : {"repetitive_2048_l3", "image0_19584_l19"}) {
        const bytes plain = read_bytes(folder + name + ".bin");
        const bytes frame = read_bytes(folder + name + ".zst");
        ASSERT_FALSE(frame.empty()) << name;
        std::size_t refused = 0;
        for (std::size_t bit = 0; bit < frame.size() * 8; ++bit) {
            bytes flipped = frame;
            flipped[bit / 8] = static_cast<std::uint8_t>(flipped[bit / 8] ^ (1u << (bit % 8)));
            bytes out;
            std::size_t consumed = 0;
            if (decode(flipped, plain.size(), &out, &consumed))
                EXPECT_TRUE(out == plain) << name << " bit " << bit;
            else
                ++refused;
        }
        EXPECT_GT(refused, frame.size() * 8 * 9 / 10) << name;
    }
}
