// The FLAC frame decoder on frames libFLAC's encoder wrote (natively): silence, noise, tones and a
// mastered image's bytes read as 16-bit stereo the way a CHD maker reads executable code, at every
// block size the header codes allow and those of CHD hunks, at several compression levels, in both
// sample byte orders. Each stream decodes to exactly the samples encoded, and libFLAC's decoder
// shows that together they use every kind of subframe and stereo mode.
#include "codec/flac_decoder.h"
#include "tests/codec/flac_reference.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using flac_reference::bytes;

namespace {

// The bytes as 16-bit stereo samples, each two bytes in the given order.
std::vector<std::int16_t> as_samples(const bytes& data, bool big_endian)
{
    std::vector<std::int16_t> s(data.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned a = data[2 * i], b = data[2 * i + 1];
        s[i] = static_cast<std::int16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
    }
    return s;
}

struct test_signal {
    std::string name;
    bytes data;  // little-endian stereo, a whole number of stereo samples
};

bytes from_samples(const std::vector<std::int16_t>& s)
{
    return flac_reference::sample_bytes(s, false);
}

// The image's bytes from its system area on: directories, SYSTEM.CNF and the executables' code.
bytes image_bytes(std::size_t size)
{
    bytes image = read_bytes("../fixtures/boot_genisoimage.iso");
    if (image.size() > 16 * 2048 + size)
        image = bytes(image.begin() + 16 * 2048, image.begin() + static_cast<std::ptrdiff_t>(16 * 2048 + size));
    image.resize(image.size() / 4 * 4);
    return image;
}

std::vector<test_signal> signals(std::size_t stereo_samples)
{
    const std::size_t n = stereo_samples * 2;
    std::vector<test_signal> all;
    all.push_back({"silence", bytes(n * 2, 0)});
    std::mt19937 random(7);
    std::vector<std::int16_t> noise(n);
    for (auto& x : noise)
        x = static_cast<std::int16_t>(random() & 0xFFFF);
    all.push_back({"noise", from_samples(noise)});
    std::vector<std::int16_t> tone(n);
    for (std::size_t i = 0; i < stereo_samples; ++i) {
        const double t = static_cast<double>(i);
        tone[2 * i] = static_cast<std::int16_t>(std::lround(20000 * std::sin(t * 0.031) + 3000 * std::sin(t * 0.7)));
        // Right a multiple of 8 (wasted bits), and close to left (side channels pay).
        tone[2 * i + 1] = static_cast<std::int16_t>(std::lround(19000 * std::sin(t * 0.031 + 0.1)) & ~7);
    }
    all.push_back({"tone", from_samples(tone)});
    // Quiet, with a burst of loud noise now and then: a partition of it needs the largest Rice
    // parameters while the rest keeps the frame from going verbatim.
    std::vector<std::int16_t> bursts(n);
    for (std::size_t i = 0; i < n; ++i)
        bursts[i] = static_cast<std::int16_t>((i / 2) % 1024 < 64 ? static_cast<int>(random() & 0xFFFF) - 32768
                                                                 : static_cast<int>(tone[i] / 64));
    all.push_back({"bursts", from_samples(bursts)});
    all.push_back({"image", image_bytes(n * 2)});
    return all;
}

struct decode_result {
    bool ok;
    std::size_t consumed;
    bytes out;
};

decode_result ours(const bytes& frames, std::size_t dst_size, bool big_endian)
{
    decode_result r{false, 0, bytes(dst_size + 1, 0x5A)};
    r.ok = flac_decode_frames(frames.data(), frames.size(), r.out.data(), dst_size, big_endian, &r.consumed);
    EXPECT_EQ(r.out.back(), 0x5A) << "written past dst";
    r.out.pop_back();
    return r;
}

}  // namespace

TEST(FlacLibflac, EncodedStreamsDecodeToTheirSamples)
{
    // Every size the header codes for, sizes said in one or two extra bytes, and CHD's: hunks of
    // 2048, 4096 and 8192 bytes give 512, 1024 and 2048; a CD hunk's frames 2352; a sector 588.
    const unsigned block_sizes[] = {192, 576, 1152, 2304, 4608, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768,
                                    16,  255, 588,  2352, 4095, 65535};
    flac_reference::features seen;
    for (const unsigned block : block_sizes) {
        // Two whole blocks and a short last one, at most about 140,000 samples a channel.
        const std::size_t length = block < 4096 ? block * 5 / 2 : block * 2 + block / 3;
        for (const test_signal& sig : signals(length)) {
            for (const unsigned level : {0u, 5u, 8u}) {
                if (block >= 16384 && level != 8)
                    continue;  // the large blocks once, at the level that tries everything
                for (const bool big_endian : {false, true}) {
                    SCOPED_TRACE(sig.name + " block " + std::to_string(block) + " level " + std::to_string(level) +
                                 (big_endian ? " big-endian" : " little-endian"));
                    // The hunk's bytes read in the order the maker chose, so that decoding in the
                    // same order gives back the bytes themselves.
                    const bytes frames = flac_reference::encode_frames(as_samples(sig.data, big_endian), block, level);
                    ASSERT_FALSE(frames.empty());
                    const decode_result r = ours(frames, sig.data.size(), big_endian);
                    EXPECT_TRUE(r.ok);
                    EXPECT_EQ(r.consumed, frames.size());
                    EXPECT_TRUE(r.out == sig.data);
                    if (!big_endian) {
                        const flac_reference::decoded theirs = flac_reference::decode_frames(frames.data(), frames.size());
                        EXPECT_TRUE(theirs.ok);
                        const flac_reference::features& f = theirs.seen;
                        seen.constant += f.constant;
                        seen.verbatim += f.verbatim;
                        seen.fixed += f.fixed;
                        seen.lpc += f.lpc;
                        seen.wasted_bits += f.wasted_bits;
                        seen.independent += f.independent;
                        seen.left_side += f.left_side;
                        seen.right_side += f.right_side;
                        seen.mid_side += f.mid_side;
                        seen.max_lpc_order = std::max(seen.max_lpc_order, f.max_lpc_order);
                    }
                }
            }
        }
    }
    // Without each of these the streams above would leave a part of the decoder untried. (The
    // five-bit Rice parameters libFLAC writes only for samples wider than 16 bits: the
    // hand-written frames try them.)
    EXPECT_GT(seen.constant, 0u);
    EXPECT_GT(seen.verbatim, 0u);
    EXPECT_GT(seen.fixed, 0u);
    EXPECT_GT(seen.lpc, 0u);
    EXPECT_GT(seen.wasted_bits, 0u);
    EXPECT_GT(seen.independent, 0u);
    EXPECT_GT(seen.left_side, 0u);
    EXPECT_GT(seen.right_side, 0u);
    EXPECT_GT(seen.mid_side, 0u);
    EXPECT_GE(seen.max_lpc_order, 12u);
}

TEST(FlacLibflac, DamagedEncodedStreamIsRefusedAtEveryCutAndFlip)
{
    // A CD hunk's worth of the image: two frames of 2352, big-endian, and the bytes behind them.
    const bytes data = image_bytes(2 * 2352 * 4);
    ASSERT_EQ(data.size(), 2 * 2352 * 4u);
    const bytes frames = flac_reference::encode_frames(as_samples(data, true), 2352, 8);
    ASSERT_FALSE(frames.empty());
    const decode_result whole = ours(frames, data.size(), true);
    ASSERT_TRUE(whole.ok);
    ASSERT_TRUE(whole.out == data);
    ASSERT_EQ(whole.consumed, frames.size());

    for (std::size_t cut = 0; cut < frames.size(); ++cut) {
        const bytes part(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(ours(part, data.size(), true).ok) << "cut at " << cut;
    }
    // Every bit of the first 300 bytes and of the last 300. A flip that changes how many bits a
    // frame's residual takes moves where its CRC-16 is read, and there the 16 bits match the new
    // frame by chance once in 65,536: no decoder can tell such a stream from a sound one, but it
    // then ends before the bytes do, which the caller sees in `consumed`. (Which flips do that
    // depends on the image's bytes, and the fixture image carries its mastering time.)
    for (std::size_t byte = 0; byte < frames.size(); ++byte) {
        if (byte == 300 && frames.size() > 600)
            byte = frames.size() - 300;
        for (unsigned bit = 0; bit < 8; ++bit) {
            bytes flipped = frames;
            flipped[byte] ^= static_cast<std::uint8_t>(1u << bit);
            const decode_result r = ours(flipped, data.size(), true);
            EXPECT_FALSE(r.ok && r.consumed == frames.size()) << "byte " << byte << " bit " << bit;
            if (r.ok) {
                EXPECT_NE(r.out, data) << "byte " << byte << " bit " << bit << " decoded as if sound";
            }
        }
    }
}
