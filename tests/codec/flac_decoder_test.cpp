// The FLAC frame decoder on frames written field by field: every subframe type, predictor order,
// stereo mode, residual coding and header code, and each field made wrong on its own with correct
// CRCs around it. Natively, libFLAC's decoder reads every good frame too and must agree, so the
// writer cannot share a mistake with the decoder.
#include "codec/flac_decoder.h"
#include "tests/codec/flac_frame_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#if defined(QUORVANE_HAVE_FLAC)
#include "tests/codec/flac_reference.h"
#endif

using flac_writer::bytes;
using flac_writer::frame;
using flac_writer::kind;
using flac_writer::subframe;

namespace {

// Not zero, so that a stray write of silence shows as well as one of sound.
constexpr std::uint8_t guard = 0xA5;
constexpr std::size_t guard_size = 64;

// What one call left behind. `out` is filled on failure too, and then holds whatever was written
// before the refusal, with guard bytes where nothing was.
struct result {
    bool ok = false;
    std::size_t consumed = 0;
    bytes out;
};

// Decodes into dst_size bytes between guard bytes, which must come back untouched.
result decode(const bytes& src, std::size_t dst_size, bool big_endian)
{
    // Guard, dst, guard in one block. With a dst_size of 0 the decoder still gets a valid pointer,
    // and the two guards meet.
    bytes buffer(dst_size + 2 * guard_size, guard);
    result r;
    // A value no test expects, so that a decoder which returns without setting consumed is caught,
    // on failure as well.
    r.consumed = 12345;
    r.ok = flac_decode_frames(src.data(), src.size(), buffer.data() + guard_size, dst_size, big_endian, &r.consumed);
    for (std::size_t i = 0; i < guard_size; ++i) {
        EXPECT_EQ(buffer[i], guard) << "written before dst";
        EXPECT_EQ(buffer[guard_size + dst_size + i], guard) << "written after dst";
    }
    r.out.assign(buffer.begin() + guard_size, buffer.begin() + static_cast<std::ptrdiff_t>(guard_size + dst_size));
    return r;
}

// The expected output: left then right, 16 bits each, so 4 bytes a pair. The right channel must be
// as long as the left. Only the low 16 bits are kept: -2 becomes 0xFFFE, written FE FF in
// little-endian and FF FE in big-endian.
bytes interleave(const frame& f, bool big_endian)
{
    bytes out;
    for (std::size_t i = 0; i < f.left.size(); ++i)
        for (const std::int32_t s : {f.left[i], f.right[i]}) {
            const auto u = static_cast<std::uint16_t>(s);
            out.push_back(static_cast<std::uint8_t>(big_endian ? u >> 8 : u & 0xFF));
            out.push_back(static_cast<std::uint8_t>(big_endian ? u & 0xFF : u >> 8));
        }
    return out;
}

// A smooth signal (a slow wave with a little noise), scaled to `amplitude`, with `zero_bits`
// low bits clear.
std::vector<std::int32_t> wave(std::size_t n, std::int32_t amplitude, unsigned seed, unsigned zero_bits = 0)
{
    // The engine's sequence for a seed is fixed by the C++ standard, so a case has the same
    // samples with every library. The library's distributions give no such promise, hence the
    // plain remainders here and below.
    std::mt19937 random(seed);
    std::vector<std::int32_t> out(n);
    std::int64_t x = 0, v = amplitude / 64 + 1;
    for (std::size_t i = 0; i < n; ++i) {
        // The speed gets noise of -4 to 4 and a steady pull towards zero, which makes the wave
        // swing. For an amplitude of 20000 the pull is 20000 / 4096 + 1 = 5.
        v += static_cast<std::int64_t>(random() % 9) - 4 - (x > 0 ? amplitude / 4096 + 1 : -(amplitude / 4096 + 1));
        // The upper bound is one less than the amplitude, so that 32768 gives just the 16-bit
        // range, -32768 to 32767.
        x = std::clamp<std::int64_t>(x + v, -amplitude, amplitude - 1);
        // Clearing low bits rounds down, for negative values too: with 3 zero bits -1 becomes -8.
        // With 15, an amplitude of 30000 leaves only 0 and -32768, which still fit in 16 bits.
        out[i] = static_cast<std::int32_t>(x & ~((std::int64_t{1} << zero_bits) - 1));
    }
    return out;
}

// Samples over the whole 16-bit range with no relation to their neighbours, for cases where
// prediction should gain nothing.
std::vector<std::int32_t> noise(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::int32_t> out(n);
    for (auto& s : out)
        s = static_cast<std::int32_t>(random() % 65536) - 32768;
    return out;
}

// Fields not set here keep the writer's defaults; callers change them on the copy they get.
subframe fixed_of(unsigned order)
{
    subframe s;
    s.type = kind::fixed;
    s.order = order;
    return s;
}

// The order is taken from the coefficients before they are moved away; the other way round it
// would be 0.
subframe lpc_of(std::vector<std::int32_t> coefs, unsigned precision, int shift)
{
    subframe s;
    s.type = kind::lpc;
    s.order = static_cast<unsigned>(coefs.size());
    s.coefs = std::move(coefs);
    s.precision = precision;
    s.shift = shift;
    return s;
}

// Both channels start with the same subframe settings. A case that needs them to differ changes
// `first` or `second` afterwards.
frame stereo(std::vector<std::int32_t> left, std::vector<std::int32_t> right, subframe both)
{
    frame f;
    f.left = std::move(left);
    f.right = std::move(right);
    f.first = both;
    f.second = both;
    return f;
}

// The channels differ in seed and in amplitude, so a decoder that swaps them or copies one to the
// other does not pass.
frame smooth(std::size_t n, subframe both, unsigned seed = 1)
{
    return stereo(wave(n, 20000, seed), wave(n, 12000, seed + 1), both);
}

// Random coefficients of `order`, each within `precision` signed bits.
std::vector<std::int32_t> coefs_for(unsigned order, unsigned precision, unsigned seed)
{
    // The range is symmetric: at precision 12 the values run from -2047 to 2047, and -2048 is not
    // drawn. At precision 1 the range is 0, so all coefficients are 0.
    std::mt19937 random(seed);
    std::vector<std::int32_t> c(order);
    const std::int32_t range = (1 << (precision - 1)) - 1;
    for (auto& x : c)
        x = range == 0 ? 0 : static_cast<std::int32_t>(random() % static_cast<unsigned>(2 * range + 1)) - range;
    return c;
}

struct good_case {
    std::string name;
    frame f;
};

// Frames that must decode to exactly their own `left` and `right`. Each case has to be valid in
// every field, since the test also gives it to libFLAC where that is built in.
std::vector<good_case> good_frames()
{
    std::vector<good_case> cases;
    auto add = [&](std::string name, frame f) { cases.push_back({std::move(name), std::move(f)}); };

    subframe constant;
    constant.type = kind::constant;
    add("constant", stereo(std::vector<std::int32_t>(192, -1234), std::vector<std::int32_t>(192, 32767), constant));
    add("verbatim extremes",
        stereo({-32768, 32767, 0, -1, 1, -32768}, {32767, -32768, 5, 4, 3, 2}, subframe{}));
    add("verbatim noise", stereo(noise(300, 3), noise(300, 4), subframe{}));
    for (unsigned order = 0; order <= 4; ++order)
        add("fixed order " + std::to_string(order), smooth(1152, fixed_of(order), order));
    // Four warm-up samples leave a single residual, the least that is accepted: bad_frames has
    // order 4 on a block of 4 as a refusal.
    add("fixed order 4 on a block of 5", smooth(5, fixed_of(4)));
    add("fixed order 3 on a block of 4", smooth(4, fixed_of(3)));
    add("fixed order 0 on a block of 1", smooth(1, fixed_of(0)));
    add("verbatim block of 1", smooth(1, subframe{}));
    // The prediction is 15/16 of the sample before; 15 is the largest value 5 signed bits hold.
    add("lpc order 1", smooth(512, lpc_of({15}, 5, 4)));
    // 16383 / 8192 is nearly 2 and -8192 / 8192 is -1, so this comes close to the fixed predictor
    // of order 2, with the largest coefficient 15 bits allow.
    add("lpc order 2, precision 15, shift 13", smooth(512, lpc_of({16383, -8192}, 15, 13)));
    for (const unsigned order : {3u, 6u, 8u, 12u, 16u, 31u, 32u})
        add("lpc order " + std::to_string(order), smooth(1024, lpc_of(coefs_for(order, 12, order), 12, 15), order));
    // The sum may need more than 32 bits: 32 coefficients of up to 16383 on samples of up to 20000
    // are bounded by about 10.5 * 10^9. At precision 12, as above, the bound is about 1.3 * 10^9,
    // below 2^31.
    add("lpc order 32 summed in 64 bits", smooth(256, lpc_of(coefs_for(32, 15, 5), 15, 15)));
    add("lpc order 8 at precision 1", smooth(256, lpc_of(coefs_for(8, 1, 8), 1, 0)));
    add("lpc order 32 on a block of 33", smooth(33, lpc_of(coefs_for(32, 10, 2), 10, 9)));

    // Wasted bits are not stored, so the samples must have at least that many low zero bits; hence
    // the same number goes to wave(). With 15 wasted, one bit of each sample is left, for 0 or
    // -32768.
    for (const unsigned wasted : {1u, 3u, 15u}) {
        subframe s = fixed_of(2);
        s.wasted = wasted;
        add("wasted bits " + std::to_string(wasted),
            stereo(wave(256, 30000, wasted, wasted), wave(256, 30000, wasted + 9, wasted), s));
    }
    {
        // A side channel has 17 bits, so it may lose 16 of them.
        subframe s;
        s.type = kind::constant;
        s.wasted = 16;
        const std::vector<std::int32_t> same = wave(64, 30000, 7);
        // Equal channels make the side channel 0 throughout, which a constant subframe holds in
        // the one bit left to it.
        frame f = stereo(same, same, fixed_of(2));
        f.assignment = 8;
        f.second = s;
        add("side channel with 16 wasted bits", f);
        f.left.assign(64, -32768);
        for (std::size_t i = 0; i < 64; ++i)
            f.right[i] = (i & 1) ? -32768 : 0;  // side 0 or -32768
        // Without its 15 low bits the side is 0 or -1, which fits the 2 bits that remain of 17.
        f.second = fixed_of(1);
        f.second.wasted = 15;
        add("side channel with 15 wasted bits", f);
    }

    for (const unsigned assignment : {8u, 9u, 10u}) {
        frame f = stereo(wave(1152, 32768, assignment), wave(1152, 32768, assignment + 1), fixed_of(2));
        f.assignment = assignment;
        add("stereo " + std::to_string(assignment), f);
        // The first two pairs give sides of -65535 and 65535, which need the 17th bit. The last
        // pair, 0 and -1, has an odd sum: halving it for the mid loses a bit, which the decoder
        // must take back from the lowest bit of the side.
        frame extremes = stereo({-32768, 32767, -32768, 32767, 0}, {32767, -32768, -32768, 32767, -1}, subframe{});
        extremes.assignment = assignment;
        add("stereo " + std::to_string(assignment) + " at the extremes", extremes);
    }

    {
        // With order 0 the residual is the sample itself. Its zigzag value is at most 65535, below
        // 2^20, so every quotient is 0 and the parameter's low bits carry everything. Parameters
        // this large need the 5-bit field of method 1.
        subframe s = fixed_of(0);
        s.method = 1;
        s.parameter = 20;
        add("rice2, parameter 20", stereo(noise(256, 11), noise(256, 12), s));
        s.parameter = 30;
        add("rice2, parameter 30", stereo(noise(64, 13), noise(64, 14), s));
        s.parameter = -1;
        s.partition_order = 3;
        add("rice2, cheapest parameters, 8 partitions", smooth(1024, s));
    }
    {
        // With 4-bit parameters 15 is the escape; with method 1, below, it is 31. Constant
        // channels under order 1 leave residuals of 0, so zero bits are enough to store them.
        subframe s = fixed_of(1);
        s.parameter = 15;
        s.escape_bits = 0;
        add("escaped partition of zero bits",
            stereo(std::vector<std::int32_t>(100, 7), std::vector<std::int32_t>(100, -7), s));
        // 17 signed bits hold the difference of any two 16-bit samples, so they suffice for every
        // residual of order 1.
        s.escape_bits = 17;
        add("escaped partition of 17 bits", smooth(100, s));
        s.escape_bits = 31;
        add("escaped partition of 31 bits", smooth(100, s));
        s.method = 1;
        s.parameter = 31;
        s.escape_bits = 18;
        add("rice2 escaped partition", smooth(100, s));
        // The prediction is (3a - 2b + c) / 2, so a residual stays under 80000 or so and fits in
        // 20 bits. Four partitions of 16 samples; the first holds 13 residuals after the warm-up.
        subframe lpc = lpc_of({3, -2, 1}, 5, 1);
        lpc.parameter = 15;
        lpc.escape_bits = 20;
        lpc.partition_order = 2;
        add("lpc with escaped partitions", smooth(64, lpc));
    }
    // Order 8 cuts 256 samples into 256 partitions of one. The first then holds only the warm-up
    // sample and no residual.
    for (unsigned order = 0; order <= 8; ++order) {
        subframe s = fixed_of(1);
        s.partition_order = order;
        add("partition order " + std::to_string(order), smooth(256, s, order));
    }
    {
        subframe s = fixed_of(4);
        s.partition_order = 6;  // partitions of 4 samples, the first of them empty
        add("first partition holds only the warm-up", smooth(256, s));
        subframe p15 = fixed_of(0);
        p15.partition_order = 15;
        add("partition order 15 in a block of 32768", smooth(32768, p15));
    }

    // Every block size code, and the explicit ones at their bounds.
    for (const std::size_t n : {192u, 576u, 1152u, 2304u, 4608u, 256u, 512u, 1024u, 2048u, 4096u, 8192u, 16384u,
                                32768u, 1u, 255u, 257u, 588u, 2352u, 65535u}) {
        // A block of one sample leaves no room for a warm-up sample and a residual, so it takes
        // order 0.
        add("block size " + std::to_string(n), smooth(n, fixed_of(n > 1 ? 1 : 0), static_cast<unsigned>(n)));
    }
    {
        frame f = smooth(256, fixed_of(1));
        f.size_code = 6;  // 256 said in the extra byte instead of by code 8
        add("block size 256 in an extra byte", f);
        f.size_code = 7;
        add("block size 256 in two extra bytes", f);
    }
    // The rate must not touch the samples: the expected bytes come from `left` and `right` alone.
    // Code 15 is among the bad frames.
    for (unsigned rate = 0; rate <= 14; ++rate) {
        frame f = smooth(64, fixed_of(1), rate);
        f.rate_code = rate;
        add("sample rate code " + std::to_string(rate), f);
    }
    {
        frame f = smooth(64, fixed_of(1));
        // The frame no longer says how wide its samples are, and flac_decode_frames takes no such
        // argument; the output must still be 16-bit.
        f.depth_code = 0;
        add("sample size from the stream", f);
    }
    // Bounds of the number's coded length: 0x7F is the last value of one byte and 0x80 the first
    // of two; the rest are the largest of two, three, four, five and six bytes.
    for (const std::uint64_t number :
         {std::uint64_t{0x7F}, std::uint64_t{0x80}, std::uint64_t{0x7FF}, std::uint64_t{0xFFFF},
          std::uint64_t{0x1FFFFF}, std::uint64_t{0x3FFFFFF}, std::uint64_t{0x7FFFFFFF}}) {
        frame f = smooth(32, fixed_of(1));
        f.number = number;
        add("frame number " + std::to_string(number), f);
    }
    {
        frame f = smooth(32, fixed_of(1));
        // Seven bytes of number are right only with variable blocks, where it counts samples;
        // bad_frames tries that length with fixed blocks.
        f.variable_blocks = true;
        f.number = 0xFFFFFFFFFULL;
        add("36-bit sample number", f);
    }
    return cases;
}

}  // namespace

TEST(FlacFrames, HandWrittenFramesDecodeInBothByteOrders)
{
    for (const good_case& c : good_frames()) {
        SCOPED_TRACE(c.name);
        const bytes frame_bytes = flac_writer::write(c.f);
        for (const bool big_endian : {false, true}) {
            const bytes expected = interleave(c.f, big_endian);
            // dst is exactly the size of the frame's samples, so success means that it was filled,
            // and consumed must be the whole frame with its CRC.
            const result r = decode(frame_bytes, expected.size(), big_endian);
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.consumed, frame_bytes.size());
            EXPECT_TRUE(r.out == expected);
        }
#if defined(QUORVANE_HAVE_FLAC)
        const flac_reference::decoded theirs = flac_reference::decode_frames(frame_bytes.data(), frame_bytes.size());
        EXPECT_TRUE(theirs.ok);
        EXPECT_TRUE(flac_reference::sample_bytes(theirs.samples, false) == interleave(c.f, false));
#endif
    }
}

namespace {

// A frame that must be refused, either because its own settings make the writer produce a wrong
// field or because `patch` damages the bytes afterwards. Without a patch the writer's CRCs stand
// as written.
struct bad_case {
    std::string name;
    frame f;
    std::function<void(bytes&)> patch;  // applied to the written frame, CRCs then mended
    // False only where the header's CRC-8 is itself the damage, which mending would undo.
    bool mend_header_crc = true;
};

// The patched cases' header: sync, codes, a frame number of one byte and the CRC-8 (their
// block size and rate codes add no bytes).
constexpr std::size_t patched_header_length = 6;

// Recomputes the CRCs after a patch, so that only the patched field is wrong.
void mend_crcs(bytes& b, bool header_too)
{
    // Bit by bit from the highest, starting at 0, with polynomial 0x07: the single byte 0x01 gives
    // 0x07. The CRC-16 below works alike with 0x8005.
    auto crc8 = [](const std::uint8_t* p, std::size_t n) {
        unsigned crc = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (int k = 7; k >= 0; --k)
                crc = ((crc << 1) & 0xFF) ^ ((((crc >> 7) ^ (p[i] >> k)) & 1) ? 0x07 : 0);
        return static_cast<std::uint8_t>(crc);
    };
    auto crc16 = [](const std::uint8_t* p, std::size_t n) {
        unsigned crc = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (int k = 7; k >= 0; --k)
                crc = ((crc << 1) & 0xFFFF) ^ ((((crc >> 15) ^ (p[i] >> k)) & 1) ? 0x8005 : 0);
        return static_cast<std::uint16_t>(crc);
    };
    const std::size_t h = patched_header_length;
    if (header_too)
        b[h - 1] = crc8(b.data(), h - 1);
    // Must come after the CRC-8 is mended, since the CRC-16 covers the header too. It leaves out
    // its own two bytes at the end, which are stored high byte first.
    const std::uint16_t crc = crc16(b.data(), b.size() - 2);
    b[b.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
    b[b.size() - 1] = static_cast<std::uint8_t>(crc & 0xFF);
}

std::vector<bad_case> bad_frames()
{
    std::vector<bad_case> cases;
    auto add = [&](std::string name, frame f, std::function<void(bytes&)> patch = nullptr) {
        cases.push_back({std::move(name), std::move(f), std::move(patch)});
    };
    // Patches count on this frame's layout: byte 2 holds the block size and rate codes, byte 3 the
    // channel and sample size codes, byte 4 the frame number, byte 5 the CRC-8. A base with a
    // longer header would put them on the wrong bytes.
    const frame base = smooth(256, fixed_of(2));

    add("reserved sync bit", base, [](bytes& b) { b[1] |= 0x02; });
    add("header CRC-8 wrong, frame CRC-16 right", base, [](bytes& b) { b[patched_header_length - 1] ^= 0x10; });
    // Changes the case added last, so it has to stay directly after it.
    cases.back().mend_header_crc = false;
    add("wrong sync", base, [](bytes& b) { b[0] = 0xFE; });
    add("block size code 0", base, [](bytes& b) { b[2] &= 0x0F; });
    add("sample rate code 15", base, [](bytes& b) { b[2] |= 0x0F; });
    // Every kind of channel code but two-channel ones: 0, 2, 3 and 7 are other channel counts, and
    // 11, 12 and 15 are reserved.
    for (unsigned a : {0u, 2u, 3u, 7u, 11u, 12u, 15u})
        add("channel code " + std::to_string(a), base,
            [a](bytes& b) { b[3] = static_cast<std::uint8_t>((b[3] & 0x0F) | a << 4); });
    // All the codes but 0 (not stated) and 4 (16 bits). The mask 0xF1 keeps the channel code and
    // the reserved lowest bit.
    for (unsigned d : {1u, 2u, 3u, 5u, 6u, 7u})
        add("sample size code " + std::to_string(d), base,
            [d](bytes& b) { b[3] = static_cast<std::uint8_t>((b[3] & 0xF1) | d << 1); });
    {
        frame f = base;
        f.reserved_bit = true;
        add("reserved header bit", f);
    }
    add("frame number lead byte 0xFF", base, [](bytes& b) { b[4] = 0xFF; });
    // 0x80 has the form of a continuation byte, which cannot come first.
    add("frame number lead byte 0x80", base, [](bytes& b) { b[4] = 0x80; });
    add("frame number of 7 bytes with fixed blocks", base, [](bytes& b) { b[4] = 0xFE; });
    // 0xC2 announces one more byte of number, but the CRC-8 stands in its place.
    add("frame number continuation missing", base, [](bytes& b) { b[4] = 0xC2; });
    {
        frame f = smooth(64, fixed_of(2));
        f.first.padding_bit = true;
        add("subframe padding bit", f);
    }
    for (int type : {2, 3, 4, 7, 13, 14, 15, 16, 31}) {
        frame f = base;
        // Set on the second subframe, so that the refusal comes after one channel was read without
        // error.
        f.second.reserved_type = type;
        add("subframe type " + std::to_string(type), f);
    }
    add("fixed order above the block size", smooth(2, fixed_of(3)));
    add("fixed order equal to the block size", smooth(4, fixed_of(4)));
    add("lpc order above the block size", smooth(4, lpc_of(coefs_for(8, 10, 1), 10, 8)));
    add("lpc order equal to the block size", smooth(32, lpc_of(coefs_for(32, 10, 2), 10, 9)));
    // The field holds the precision less one, so 16 is written as 15, the code that is not
    // allowed.
    add("lpc precision code 15", smooth(64, lpc_of({1, 1}, 16, 1)));
    add("lpc negative shift", smooth(64, lpc_of({1, 1}, 8, -1)));
    for (unsigned method : {2u, 3u}) {
        subframe s = fixed_of(1);
        s.method = method;
        add("residual method " + std::to_string(method), smooth(64, s));
    }
    {
        subframe s = fixed_of(1);
        // 66 samples do not divide into 4 partitions.
        s.partition_order = 2;
        add("block size not a multiple of the partitions", smooth(66, s));
        s = fixed_of(4);
        s.partition_order = 5;  // partitions of 2 samples, fewer than the warm-up
        add("partition order too high for the predictor", smooth(64, s));
        s = fixed_of(0);
        s.partition_order = 7;
        add("more partitions than samples", smooth(64, s));
    }
    {
        frame f = base;
        // All 16 bits of a plain channel, which leaves none to store. Only a side channel, with
        // 17, may lose 16, as in good_frames.
        f.first.wasted = 16;
        add("wasted bits taking every bit", f);
    }
    {
        // Samples beyond 16 bits, stored faithfully by the predictor: damage in a 16-bit stream.
        frame f = stereo({0, 10000, 20000, 30000, 40000, 50000}, {0, 0, 0, 0, 0, 0}, fixed_of(1));
        add("fixed prediction leaves 16 bits", f);
        // A coefficient of 1 without a shift predicts the sample before, just as fixed order 1
        // does, so the same overflow is reached through the other predictor.
        f.first = lpc_of({1}, 2, 0);
        add("lpc prediction leaves 16 bits", f);
        // The stored values are themselves in range: left is -32768 and the side -65536, the
        // lowest of 17 bits. Only the right sample worked out from them, 32768, is not.
        frame side = stereo({-32768, 0}, {32768, 0}, subframe{});
        side.assignment = 8;
        add("left/side gives a right sample beyond 16 bits", side);
        side.assignment = 9;
        side.left = {32768, 0};
        side.right = {-32767, 0};
        add("right/side gives a left sample beyond 16 bits", side);
        // The mid is 65535 >> 1 = 32767 and the side 1, both in range, yet they give back a left
        // sample of 32768.
        frame mid = stereo({32768, 0}, {32767, 0}, subframe{});
        mid.assignment = 10;
        add("mid/side gives a sample beyond 16 bits", mid);
    }
    {
        // Five coefficients of -2^14 on samples of 32767 leave a residual above 2^31, which
        // needs 33 bits of zigzag: the quotient passes its limit, with either parameter size.
        subframe s = lpc_of({-16384, -16384, -16384, -16384, -16384}, 15, 0);
        s.method = 1;
        s.parameter = 30;
        // Five warm-up samples and one residual: 32767 + 5 * 16384 * 32767 = 2684305407, in zigzag
        // 5368610814. Parameter 30 makes the quotient 4, where 32 bits allow at most 3; parameter
        // 14 makes it 327673, where they allow at most 262143.
        const std::vector<std::int32_t> loud(6, 32767);
        add("rice2 quotient past 32 bits", stereo(loud, loud, s));
        s.method = 0;
        s.parameter = 14;
        add("rice quotient past 32 bits", stereo(loud, loud, s));
    }
    {
        frame f = base;
        f.padding_value = 1;
        add("padding bits not zero", f);
    }
    return cases;
}

}  // namespace

TEST(FlacFrames, DamagedFieldsAreRefused)
{
    for (const bad_case& c : bad_frames()) {
        SCOPED_TRACE(c.name);
        bytes b = flac_writer::write(c.f);
        if (c.patch) {
            c.patch(b);
            mend_crcs(b, c.mend_header_crc);
        }
        // dst has room for the whole frame, so a refusal comes from the damage and not from the
        // size.
        const result r = decode(b, c.f.left.size() * 4, false);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.consumed, 0u);
#if defined(QUORVANE_HAVE_FLAC)
        // libFLAC, too, finds no good frame in it (or drops the samples it cannot hold).
        const flac_reference::decoded theirs = flac_reference::decode_frames(b.data(), b.size());
        // libFLAC may report success on such a frame, as long as its samples differ from those
        // written; only both together fail the test.
        EXPECT_FALSE(theirs.ok && flac_reference::sample_bytes(theirs.samples, false) == interleave(c.f, false));
#endif
    }
}

namespace {

// Three frames of different kinds and sizes, as one stream, with the bytes they decode to.
struct stream {
    bytes frames;
    // Offsets from the start of `frames`, rising, so each is also what consumed should be once
    // that many frames are read.
    std::vector<std::size_t> ends;  // where each frame ends
    bytes samples;                  // little-endian
};

// Blocks of 40, 24 and 17 samples, 324 bytes decoded. The unequal sizes let the tests tell by
// consumed and by the output which frames were read.
stream small_stream()
{
    frame a = smooth(40, fixed_of(2), 21);
    frame b = smooth(24, lpc_of({900, -400, 100}, 11, 9), 22);
    b.assignment = 10;
    b.number = 1;
    subframe constant;
    constant.type = kind::constant;
    frame c = stereo(std::vector<std::int32_t>(17, 5), std::vector<std::int32_t>(17, -5), constant);
    c.number = 2;
    stream s;
    for (const frame* f : {&a, &b, &c}) {
        const bytes one = flac_writer::write(*f);
        s.frames.insert(s.frames.end(), one.begin(), one.end());
        s.ends.push_back(s.frames.size());
        const bytes pcm = interleave(*f, false);
        s.samples.insert(s.samples.end(), pcm.begin(), pcm.end());
    }
    return s;
}

}  // namespace

TEST(FlacFrames, ConsumedEndsAtTheLastFrameWhateverFollows)
{
    const stream s = small_stream();
    // What follows the frames of a CD hunk is its subcode; here also bytes that look like a sync.
    for (const bytes& tail : {bytes{}, bytes{0x78, 0x9C, 0x01}, bytes{0xFF, 0xF8, 0xC9, 0x18, 0x00}}) {
        bytes src = s.frames;
        src.insert(src.end(), tail.begin(), tail.end());
        const result r = decode(src, s.samples.size(), false);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.consumed, s.frames.size());
        EXPECT_TRUE(r.out == s.samples);
    }
}

TEST(FlacFrames, DstDecidesHowManyFramesAreRead)
{
    const stream s = small_stream();
    // In bytes, at 4 a stereo sample: 160 for the first frame and 256 for the first two.
    const std::size_t first = 40 * 4, two = (40 + 24) * 4;
    struct {
        std::size_t dst_size;
        bool ok;
        std::size_t consumed;
    } const cases[] = {
        {0, true, 0},                            // nothing to fill
        {first, true, s.ends[0]},                // the first frame fills it
        {two, true, s.ends[1]},                  // two frames, the third left alone
        {first + 4, false, s.ends[0]},           // the second frame is larger than what is left
        {s.samples.size() - 4, false, s.ends[1]},
        {s.samples.size() + 4, false, s.ends[2]}, // the frames end first
        {first + 2, false, 0},                   // not whole stereo samples
        {3, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dst_size);
        const result r = decode(s.frames, c.dst_size, false);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.consumed, c.consumed);
        if (c.ok) {
            EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), s.samples.begin()));
        }
    }
    // Starts at 1, so that the 0 checked below must have been written by the call.
    std::size_t consumed = 1;
    EXPECT_TRUE(flac_decode_frames(nullptr, 0, nullptr, 0, false, &consumed));
    EXPECT_EQ(consumed, 0u);
    // consumed may be left out
    bytes out(s.samples.size());
    EXPECT_TRUE(flac_decode_frames(s.frames.data(), s.frames.size(), out.data(), out.size(), false, nullptr));
    EXPECT_TRUE(out == s.samples);
}

TEST(FlacFrames, TruncationAtEveryByteIsRefused)
{
    const stream s = small_stream();
    // Stops short of the full length, which would decode. A cut just at the end of a frame is
    // refused as well, since dst still wants the frames after it.
    for (std::size_t cut = 0; cut < s.frames.size(); ++cut) {
        SCOPED_TRACE(cut);
        const bytes src(s.frames.begin(), s.frames.begin() + static_cast<std::ptrdiff_t>(cut));
        const result r = decode(src, s.samples.size(), false);
        EXPECT_FALSE(r.ok);
        std::size_t whole = 0;
        // The ends rise, so the last one that fits is the largest. Before the first frame is
        // complete, 0 stays.
        for (const std::size_t end : s.ends)
            if (end <= cut)
                whole = end;
        EXPECT_EQ(r.consumed, whole);
    }
}

TEST(FlacFrames, EveryFlippedBitIsCaught)
{
    const stream s = small_stream();
    for (std::size_t bit = 0; bit < s.frames.size() * 8; ++bit) {
        SCOPED_TRACE(bit);
        bytes src = s.frames;
        // Counts from the highest bit of each byte: bit 9 is 0x40 of byte 1.
        src[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        const result r = decode(src, s.samples.size(), false);
        EXPECT_FALSE(r.ok);
        // Frames before the damaged one still count.
        std::size_t whole = 0;
        // A frame counts when it ends at or before the damaged byte; an end is the offset just
        // past the frame, so a flip in the next frame's first byte leaves it whole.
        for (const std::size_t end : s.ends)
            if (end <= bit / 8)
                whole = end;
        EXPECT_EQ(r.consumed, whole);
    }
}
