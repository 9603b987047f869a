// The zstd frame decoder on hand-made frames: every rule of the frame, block, literals and
// sequences layers that a damaged frame can break, each beside a sound frame that differs from
// it in the one field. Runs in both builds; the frames of a real encoder are in the other tests.
#include "codec/zstd_decoder.h"
#include "tests/codec/zstd_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace zstd_frames;

namespace {

// Decodes into a buffer of exactly dst_size bytes, from a copy of exactly the frame's bytes,
// so that AddressSanitizer sees any access past either.
struct decoded {
    bool ok;
    bytes out;
    // Starts out as a value that `decode` plants, so it also tells whether the decoder wrote to
    // it.
    std::size_t consumed;
};

// Gives back all `dst_size` bytes whether or not the decoding succeeded, so `out` means something
// only when `ok` is true. `check_cases` keeps to that order.
decoded decode(const bytes& frame, std::size_t dst_size)
{
    std::unique_ptr<std::uint8_t[]> src(new std::uint8_t[frame.size() + 1]);
    // An empty vector may hand out a null `data()`, and `memcpy` must not get a null pointer even
    // for zero bytes.
    if (!frame.empty())
        std::memcpy(src.get(), frame.data(), frame.size());
    std::unique_ptr<std::uint8_t[]> dst(new std::uint8_t[dst_size + 1]);
    // A marker rather than a size: `check_cases` expects to find it unchanged after each refusal,
    // which proves that a failed call leaves `consumed` alone.
    std::size_t consumed = 12345;
    const bool ok = zstd_decode_frame(src.get(), frame.size(), dst.get(), dst_size, &consumed);
    return {ok, bytes(dst.get(), dst.get() + dst_size), consumed};
}

// Stops at the first zero byte and leaves the terminator out, so it suits printable data only.
// Contents with zero bytes are written as `bytes` lists instead.
bytes text(const char* s)
{
    return bytes(s, s + std::strlen(s));
}

// A frame of `size` bytes with a 1 KiB window: hand-made compressed blocks are often larger
// than what they give, which a single-segment frame (its window is its size) does not allow.
header_fields sized(long long size)
{
    header_fields f;
    f.content_size = size;
    f.single_segment = false;
    return f;
}

// The window here is the content size itself, so no block may be larger than the whole output. The
// sequences test uses this for a refusal: a block of 11 bytes that gives 8 is fine under
// `sized(8)` but not under `single(8)`.
header_fields single(long long size)
{
    header_fields f;
    f.content_size = size;
    return f;
}

// The size in the block header is taken from `content`, so it agrees with what follows. Cases that
// need a header at odds with its data call `block` themselves.
bytes compressed(const bytes& content, bool last = true)
{
    return block(compressed_block, last, static_cast<std::uint32_t>(content.size()), content);
}

// One compressed block (after `before`, blocks of the same frame): raw literals and sequences
// whose tables are RLE.
bytes sequences_frame(const header_fields& header, const bytes& literals, unsigned count, std::uint8_t ll_code,
                      std::uint8_t of_code, std::uint8_t ml_code, const std::vector<field>& reads,
                      const bytes& before = {})
{
    // An RLE table has a single symbol and takes no state bits, so `reads` lists nothing but the
    // extra bits, as value and width in the order the decoder takes them. With offset code 2, the
    // pair {3, 2} gives 4 + 3 = 7, and less the 3 values kept for repeat offsets that is offset 4.
    const bytes content = concat({raw_literals(literals), rle_sequences(count, ll_code, of_code, ml_code, backward_stream(reads))});
    // The content size in `header` must count what `before` gives as well as this block. `before`
    // must not hold a block marked last, or the frame would end there.
    return concat({frame_header(header), before, compressed(content)});
}

// Little-endian bits from the first byte on, as table descriptions are written.
struct forward_bits {
    bytes out;
    // Counts bits, not bytes; its remainder by 8 is the next free bit of the last byte.
    unsigned filled = 0;
    // Fields may straddle bytes, and the unused top bits of the last byte stay 0. For example,
    // `put(0, 4)` then `put(1, 5)` sets bit 4 of the first byte, making it 0x10, and starts a
    // second byte with the field's top bit.
    void put(std::uint32_t value, unsigned bits)
    {
        for (unsigned i = 0; i < bits; ++i) {
            if (filled % 8 == 0)
                out.push_back(0);
            out.back() = static_cast<std::uint8_t>(out.back() | ((value >> i) & 1) << (filled % 8));
            ++filled;
        }
    }
};

// A compressed literals section of one stream: header (type 2, or 3 for treeless), then `body`.
bytes huffman_literals(std::size_t regenerated, const bytes& body, bool treeless = false)
{
    // Type in bits 0 and 1, size format 0 (one stream) in bits 2 and 3, then two sizes of ten bits
    // each. Neither size may pass 1023, since nothing masks them and a larger one would spill into
    // its neighbour. Four literals from a body of 3 bytes give 0xC042, stored as 42 C0 00.
    const std::uint32_t h = (treeless ? 3u : 2u) | static_cast<std::uint32_t>(regenerated) << 4 |
                            static_cast<std::uint32_t>(body.size()) << 14;
    return concat({{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h >> 16)}, body});
}

struct frame_case {
    const char* name;
    bytes frame;
    std::size_t dst_size;
    // Whether the frame must be accepted; `expected` is looked at only then.
    bool decodes;
    bytes expected;  // when it decodes
};

// Uses expectations that do not stop the loop, so one wrong case does not hide those after it; the
// case's name in each message tells them apart.
void check_cases(const frame_case* cases, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const frame_case& c = cases[i];
        const decoded d = decode(c.frame, c.dst_size);
        EXPECT_EQ(d.ok, c.decodes) << c.name;
        // When the two disagree, the check above has already reported it, and comparing the output
        // would only add noise.
        if (d.ok && c.decodes) {
            EXPECT_EQ(d.out, c.expected) << c.name;
            // A case that decodes must therefore be one frame with nothing after it. Trailing data
            // has its own test below.
            EXPECT_EQ(d.consumed, c.frame.size()) << c.name;
        }
        if (!d.ok) {
            EXPECT_EQ(d.consumed, 12345u) << c.name << ": consumed written on failure";
        }
    }
}

}  // namespace

TEST(ZstdFrameHeader, FieldsAreReadOrRefused)
{
    const bytes abc = text("abc");
    // A sound last block shared by most of the cases, so that the header alone decides between
    // them.
    const bytes body = raw_block_of(abc, true);
    header_fields windowed;
    windowed.single_segment = false;
    windowed.window_descriptor = 0;  // 1 KiB
    header_fields dict_zero = sized(3);
    // Four bytes of dictionary id, with the id itself left at its default. The field's presence
    // must not be enough for a refusal.
    dict_zero.dict_bytes = 4;
    header_fields dict_one = sized(3);
    dict_one.dict_bytes = 1;
    dict_one.dict_id = 1;
    header_fields dict_big = sized(3);
    dict_big.dict_bytes = 2;
    // Only the high byte is set, so a decoder that read just the first of the two bytes would see
    // 0 and wrongly take the frame.
    dict_big.dict_id = 0x8000;
    header_fields reserved = sized(3);
    reserved.reserved_bit = true;
    bytes unused_bit = concat({frame_header(sized(3)), body});
    // Byte 4 is the frame header descriptor, right behind the four magic bytes.
    unused_bit[4] |= 0x10;
    bytes skippable = concat({frame_header(sized(3)), body});
    // These four bytes are the little-endian magic 0x184D2A50 of a skippable frame. The rest stays
    // a sound zstd frame, so the magic alone must cause the refusal.
    skippable[0] = 0x50;
    skippable[1] = 0x2A;
    skippable[2] = 0x4D;
    skippable[3] = 0x18;
    // The two-byte field stores the size less 256, so 300 is written as 44. Without the addition
    // the decoder would find 44 against a buffer of 300.
    header_fields two_byte = sized(300);
    const bytes big(300, 'x');
    // One more than four bytes can hold, which forces the eight-byte field.
    header_fields eight_byte_size = sized(1ll << 32);
    header_fields windowed_sized = sized(3);
    windowed_sized.single_segment = false;

    // The accepted headers come first, then the refused ones. The two cases whose content size
    // misses the buffer keep the same body and buffer of three bytes, so it is the declared 4 or 2
    // that disagrees.
    const frame_case cases[] = {
        {"single segment, one-byte content size", concat({frame_header(single(3)), body}), 3, true, abc},
        {"window descriptor and four-byte content size", concat({frame_header(sized(3)), body}), 3, true, abc},
        {"window descriptor, no content size", concat({frame_header(windowed), body}), 3, true, abc},
        {"window descriptor and content size", concat({frame_header(windowed_sized), body}), 3, true, abc},
        {"two-byte content size counts from 256", concat({frame_header(two_byte), raw_block_of(big, true)}), 300, true, big},
        {"a dictionary id field holding 0 names no dictionary", concat({frame_header(dict_zero), body}), 3, true, abc},
        {"the unused bit is ignored", unused_bit, 3, true, abc},
        {"empty frame", concat({frame_header(sized(0)), raw_block_of({}, true)}), 0, true, {}},

        {"a dictionary is needed", concat({frame_header(dict_one), body}), 3, false, {}},
        {"a two-byte dictionary id", concat({frame_header(dict_big), body}), 3, false, {}},
        {"reserved bit set", concat({frame_header(reserved), body}), 3, false, {}},
        {"skippable frame", skippable, 3, false, {}},
        {"no magic", bytes(body.begin(), body.end()), 3, false, {}},
        {"content size above the buffer", concat({frame_header(sized(4)), body}), 3, false, {}},
        {"content size below the buffer", concat({frame_header(sized(2)), body}), 3, false, {}},
        {"content size of 4 GiB into 3 bytes", concat({frame_header(eight_byte_size), body}), 3, false, {}},
        {"header cut in its content size", bytes{0x28, 0xB5, 0x2F, 0xFD, 0x80, 0x01}, 257, false, {}},
        {"no block after the header", frame_header(sized(3)), 3, false, {}},
        {"nothing at all", {}, 0, false, {}},
    };
    check_cases(cases, std::size(cases));
}

TEST(ZstdFrameHeader, ConsumedStopsAtTheFrameEndBeforeWhatFollows)
{
    const bytes first = concat({frame_header(sized(3)), raw_block_of(text("abc"), true)});
    // The second frame is sound too, so a decoder that ran on into it would meet no error to stop
    // it. The first one ends after 10 bytes of header, 3 of block header and 3 of data, so
    // `consumed` must be 16.
    const bytes both = concat({first, frame_header(sized(2)), raw_block_of(text("de"), true)});
    const decoded d = decode(both, 3);
    // Stops here on failure, since the output and `consumed` mean nothing then.
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.out, text("abc"));
    EXPECT_EQ(d.consumed, first.size());
}

TEST(ZstdBlocks, SizesAndTypesAreChecked)
{
    const bytes abc = text("abc");
    header_fields window_1k;
    // Carries no content size, so a block of 1025 bytes can only be refused for the window and not
    // for a declared total.
    window_1k.single_segment = false;
    window_1k.window_descriptor = 0;
    header_fields unsized;
    unsized.single_segment = false;
    unsized.window_descriptor = 0x58;  // 8 MiB: only the 128 KiB block limit holds
    const bytes k1(1024, 'k');
    const bytes k1_plus(1025, 'k');
    const bytes max_block(128 * 1024, 'm');
    // One byte over the limit, while the 8 MiB window would still have room for it.
    const bytes over_block(128 * 1024 + 1, 'm');

    // The block limit is the smaller of the window and 128 KiB, and each limit is tried exactly at
    // its edge and one byte above. For an RLE block it applies to the bytes given, not the one
    // byte stored. In the block header cut short, 0x19 reads as a last raw block of 3 bytes, so
    // only the missing third header byte is at fault.
    const frame_case cases[] = {
        {"raw then RLE then raw", concat({frame_header(sized(9)), raw_block_of(abc, false), block(rle_block, false, 4, {'z'}),
                                          raw_block_of({'d', 'e'}, true)}),
         9, true, text("abczzzzde")},
        {"empty raw blocks between", concat({frame_header(sized(3)), raw_block_of({}, false), raw_block_of({}, false), raw_block_of(abc, true)}),
         3, true, abc},
        {"a block as large as a 1 KiB window", concat({frame_header(window_1k), raw_block_of(k1, true)}), 1024, true, k1},
        {"a block of 128 KiB", concat({frame_header(unsized), raw_block_of(max_block, true)}), max_block.size(), true, max_block},
        {"an RLE block as large as the window", concat({frame_header(window_1k), block(rle_block, true, 1024, {'k'})}), 1024, true, k1},

        {"a block larger than a 1 KiB window", concat({frame_header(window_1k), raw_block_of(k1_plus, true)}), 1025, false, {}},
        {"an RLE block larger than the window", concat({frame_header(window_1k), block(rle_block, true, 1025, {'k'})}), 1025, false, {}},
        {"a block over 128 KiB", concat({frame_header(unsized), raw_block_of(over_block, true)}), over_block.size(), false, {}},
        {"reserved block type", concat({frame_header(sized(3)), block(reserved_block, true, 3, abc)}), 3, false, {}},
        {"raw block longer than the frame", concat({frame_header(sized(4)), block(raw_block, true, 4, abc)}), 4, false, {}},
        {"RLE block without its byte", concat({frame_header(sized(4)), block(rle_block, true, 4, {})}), 4, false, {}},
        {"no last block", concat({frame_header(sized(3)), raw_block_of(abc, false)}), 3, false, {}},
        {"blocks give more than the buffer", concat({frame_header(unsized), raw_block_of(abc, true)}), 2, false, {}},
        {"blocks give less than the buffer", concat({frame_header(unsized), raw_block_of(abc, true)}), 4, false, {}},
        {"a block header cut short", concat({frame_header(sized(3)), {0x19, 0x00}}), 3, false, {}},
    };
    check_cases(cases, std::size(cases));
}

TEST(ZstdSequences, OffsetsLengthsAndRepeatsAreChecked)
{
    const bytes abcd = text("abcd");
    const bytes eight = text("abcdefgh");
    // Literal-length code 4 (4 literals), match-length code 1 (4 bytes), offset code 2: value
    // 4 + 2 bits; a value of 7 is offset 4.
    const bytes copy_abcd = sequences_frame(sized(8), abcd, 1, 4, 2, 1, {{3, 2}});
    // One literal, then 20 bytes at offset 1 (code 0: value 1, the first repeat offset, 1).
    const bytes run = sequences_frame(sized(21), {'a'}, 1, 1, 0, 17, {});
    // After eight raw bytes, three sequences of one literal and 3 bytes, offset code 1 (values
    // 2 and 3): the second repeat offset (4), then the third (8), then the third again, which is
    // by then the first offset of all (1).
    const bytes repeats =
        sequences_frame(sized(20), text("XYZ"), 3, 1, 1, 0, {{0, 1}, {1, 1}, {1, 1}}, raw_block_of(eight, false));
    // With no literal before it, value 1 means the second repeat offset (4), not the first.
    const bytes shifted = sequences_frame(sized(12), {}, 1, 0, 0, 1, {}, raw_block_of(eight, false));

    bytes modes_reserved = copy_abcd;
    // Comes to 19: 5 bytes of magic and descriptor, 1 of window, 4 of content size, 3 of block
    // header, 1 of literals header, 4 literals and 1 count. The three RLE symbols follow at 20, 21
    // and 22, in the order literal length, offset, match length. A change to the header or the
    // literals of `copy_abcd` moves all of these.
    const std::size_t modes_at = 5 + 1 + 4 + 3 + 1 + 4 + 1;  // header, block header, literals, count
    // The two lowest bits of the modes byte are reserved and must be 0.
    modes_reserved[modes_at] |= 1;
    bytes ll_symbol_out = copy_abcd;
    // Literal length codes run from 0 to 35, so this is the first one outside.
    ll_symbol_out[modes_at + 1] = 36;
    bytes of_symbol_out = copy_abcd;
    of_symbol_out[modes_at + 2] = 32;
    bytes ml_symbol_out = copy_abcd;
    // Match length codes run from 0 to 52.
    ml_symbol_out[modes_at + 3] = 53;
    bytes no_marker = copy_abcd;
    // The stream is read from its end, starting below the highest set bit of the last byte. That
    // byte was 0x07, the marker above the two offset bits; as 0 it gives no place to start.
    no_marker.back() = 0;

    // In `repeats` the offset history goes from 1, 4, 8 to 4, 1, 8, then 8, 4, 1, then 1, 8, 4,
    // and the copies are "fgh", "fgh" and "ZZZ". Among the refusals, offset code 3 with extra bits
    // 0 is value 8, so offset 5 with only 4 bytes written. Value 3 after an empty literal run
    // means the first repeat offset less one, which at the start of a frame is 1 - 1 = 0.
    const frame_case cases[] = {
        {"a match of earlier literals", copy_abcd, 8, true, text("abcdabcd")},
        {"a match overlapping its own output", run, 21, true, bytes(21, 'a')},
        {"repeat offsets carried from one sequence to the next", repeats, 20, true, text("abcdefghXfghYfghZZZZ")},
        {"repeat offsets shifted after an empty literal run", shifted, 12, true, text("abcdefghefgh")},

        {"a compressed block larger than a single segment's window", sequences_frame(single(8), abcd, 1, 4, 2, 1, {{3, 2}}), 8,
         false, {}},
        {"offset before the start", sequences_frame(sized(8), abcd, 1, 4, 3, 1, {{0, 3}}), 8, false, {}},
        {"repeat offset before the start", sequences_frame(sized(4), {}, 1, 0, 0, 1, {}), 4, false, {}},
        {"repeat offset of 0", sequences_frame(sized(3), {}, 1, 0, 1, 0, {{1, 1}}), 3, false, {}},
        {"literal length past the literals", sequences_frame(sized(9), abcd, 1, 5, 2, 1, {{3, 2}}), 9, false, {}},
        {"match past the end of the buffer", copy_abcd, 7, false, {}},
        {"literals left over past the buffer", sequences_frame(sized(9), text("abcde"), 1, 4, 2, 1, {{3, 2}}), 8, false, {}},
        {"bits left over in the stream", sequences_frame(sized(8), abcd, 1, 4, 2, 1, {{3, 2}, {5, 3}}), 8, false, {}},
        {"the stream runs out of bits", sequences_frame(sized(8), abcd, 1, 4, 9, 1, {{3, 2}}), 8, false, {}},
        {"no end marker", no_marker, 8, false, {}},
        {"reserved bits in the modes", modes_reserved, 8, false, {}},
        {"literal length symbol 36", ll_symbol_out, 8, false, {}},
        {"offset symbol 32", of_symbol_out, 8, false, {}},
        {"match length symbol 53", ml_symbol_out, 8, false, {}},
    };
    check_cases(cases, std::size(cases));
}

TEST(ZstdSequences, TableDescriptionsAreChecked)
{
    const bytes abcd = text("abcd");
    // Builds a block of one sequence whose modes and table bytes are the case's own, with sound
    // literals before them. The modes byte holds two bits per table from the top: literal lengths,
    // offsets, match lengths. A 2 there announces a description, a 3 repeats the earlier table.
    auto with_modes = [&](std::uint8_t modes, const bytes& tables) {
        const bytes content = concat({raw_literals(abcd), {1, modes}, tables, backward_stream({{0, 24}})});
        return concat({frame_header(sized(8)), compressed(content)});
    };
    // Accuracy log 5, a zero count, then repeat fields of 3 that run past the last symbol.
    forward_bits many_zeros;
    // The field holds the accuracy log less 5.
    many_zeros.put(0, 4);
    // A count is stored plus one, so 1 stands for a count of zero, and that makes repeat fields
    // follow.
    many_zeros.put(1, 5);
    // Each 3 means three more zero counts and another repeat field. Thirteen of them add 39
    // symbols to the first, which runs past the 36 literal length codes.
    for (int i = 0; i < 13; ++i)
        many_zeros.put(3, 2);
    // Ends the run of repeat fields and leaves bits to spare, so the description does not fail
    // merely by being cut.
    many_zeros.put(0, 8);
    // A first block with RLE tables, then one that repeats them: both copy 4 bytes at offset 4.
    const bytes first = compressed(concat({raw_literals(abcd), rle_sequences(1, 4, 2, 1, backward_stream({{3, 2}}))}), false);
    // 0xFC is a 3 for each of the three tables. The second block brings no symbols of its own and
    // can only decode with those kept from the first.
    const bytes repeated = concat({frame_header(sized(16)), first,
                                   compressed(concat({raw_literals(abcd), {1, 0xFC}, backward_stream({{3, 2}})}))});

    // The limits are 9 for literal and match lengths and 8 for offsets; the low four bits 5 and 4
    // ask for 10 and 9, one too many each. In the last case the bitstream stands where the
    // description belongs, and its four bytes end before the counts can add up.
    const frame_case cases[] = {
        {"tables repeated from the block before", repeated, 16, true, text("abcdabcdabcdabcd")},
        {"repeat tables in the first block", with_modes(0xFC, {}), 8, false, {}},
        {"literal lengths' accuracy log of 10", with_modes(0x80, {0x05, 0xFF, 0xFF}), 8, false, {}},
        {"offsets' accuracy log of 9", with_modes(0x20, {0x04, 0xFF, 0xFF}), 8, false, {}},
        {"match lengths' accuracy log of 10", with_modes(0x08, {0x05, 0xFF, 0xFF}), 8, false, {}},
        {"zero repeats past the last symbol", with_modes(0x80, many_zeros.out), 8, false, {}},
        {"a description cut by the block's end", with_modes(0x80, {}), 8, false, {}},
    };
    check_cases(cases, std::size(cases));
}

TEST(ZstdLiterals, SectionsAreChecked)
{
    // Two symbols of weight 1 (the second implied): codes of one bit, symbol 0 = "0".
    const bytes two_symbols = {128, 0x10};
    // One bit per symbol, with the end marker above them: 1 0110, a single byte 0x16.
    const bytes stream = backward_stream({{0, 1}, {1, 1}, {1, 1}, {0, 1}});
    const bytes expected = {0, 1, 1, 0};
    // The closing 0 is a sequence count of zero, so the block gives its literals and nothing else.
    auto literals_only = [](long long size, const bytes& section, const bytes& before = {}) {
        return concat({frame_header(sized(size)), before, compressed(concat({section, {0}}))});
    };
    const bytes huffman = literals_only(4, huffman_literals(4, concat({two_symbols, stream})));
    // Not the last block, and it carries its own zero sequence count. It leaves behind the Huffman
    // table that `treeless_after` relies on.
    const bytes first = compressed(concat({huffman_literals(4, concat({two_symbols, stream})), {0}}), false);
    const bytes treeless_after = literals_only(8, huffman_literals(4, stream, true), first);
    // With a sequence count of 0 the block must end right there, so the second 0 is one byte too
    // many.
    const bytes trailing =
        concat({frame_header(sized(4)), compressed(concat({huffman_literals(4, concat({two_symbols, stream})), {0, 0}}))});
    bytes cut = huffman_literals(4, concat({two_symbols, stream}));
    // Takes away the stream's only byte while the section header still claims a body of 3. The
    // block's own size is computed from the shortened bytes, so the mismatch lies in the literals
    // section alone.
    cut.pop_back();
    header_fields windowed;
    windowed.single_segment = false;
    // Four streams: jump table of three sizes, then the streams.
    auto four = [&](std::uint16_t s1, const bytes& streams) {
        // Only three sizes are stored; the fourth stream takes what remains. With `s1` at 1, the
        // 10 bytes after the table description less 6 of jump table and 3 of streams leave 1. With
        // `s1` at 40 the first stream would reach past the 4 bytes there are.
        const bytes body = concat({two_symbols, {static_cast<std::uint8_t>(s1), static_cast<std::uint8_t>(s1 >> 8), 1, 0, 1, 0}, streams});
        // Size format 1 means four streams with the same ten-bit sizes. The 8 literals are split
        // evenly, so each stream must give 2.
        const std::uint32_t h = 2u | 1u << 2 | 8u << 4 | static_cast<std::uint32_t>(body.size()) << 14;
        return literals_only(8, concat({{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h >> 16)}, body}));
    };
    const bytes two = backward_stream({{0, 1}, {1, 1}});
    const bytes four_streams = four(1, concat({two, two, two, two}));

    // 0x29 is a one-byte header for RLE literals of length 5. In the refused weights, 0xC0 asks
    // for 12 where 11 is the most allowed, and 0x20 gives weight 2, which makes the implied one 2
    // as well and leaves no symbol of weight 1. A first byte of 200 announces 73 weights, or 37
    // bytes, with only two present. The streams left over or short hold four codes against 3 or 5
    // literals claimed.
    const frame_case cases[] = {
        {"Huffman literals, one stream", huffman, 4, true, expected},
        {"treeless literals after a Huffman block", treeless_after, 8, true, concat({expected, expected})},
        {"Huffman literals, four streams", four_streams, 8, true, {0, 1, 0, 1, 0, 1, 0, 1}},
        {"RLE literals", literals_only(5, {0x29, 'r'}), 5, true, bytes(5, 'r')},
        {"raw literals with a two-byte header", literals_only(40, raw_literals(bytes(40, 'q'))), 40, true, bytes(40, 'q')},

        // A stream that an empty table (one symbol, no bits) would take.
        {"treeless literals in the first block", literals_only(4, huffman_literals(4, {0x01}, true)), 4, false, {}},
        {"a weight of 12", literals_only(4, huffman_literals(4, concat({{128, 0xC0}, stream}))), 4, false, {}},
        {"weights with no pair of longest codes", literals_only(4, huffman_literals(4, concat({{128, 0x20}, stream}))), 4, false, {}},
        {"direct weights past the section", literals_only(4, huffman_literals(4, {200, 0x11, 0x11})), 4, false, {}},
        {"a stream with bits left over", literals_only(3, huffman_literals(3, concat({two_symbols, stream}))), 3, false, {}},
        {"a stream short of symbols", literals_only(5, huffman_literals(5, concat({two_symbols, stream}))), 5, false, {}},
        {"a jump table past the streams", four(40, concat({two, two, two, two})), 8, false, {}},
        {"raw literals longer than the block", literals_only(10, raw_literals({'a', 'b'}, 10)), 10, false, {}},
        {"RLE literals without their byte", concat({frame_header(sized(5)), compressed({0x29})}), 5, false, {}},
        {"compressed literals longer than the block", concat({frame_header(sized(4)), compressed(cut)}), 4, false, {}},
        {"more literals than the buffer holds", concat({frame_header(windowed), compressed({0x29, 'r', 0})}), 4, false, {}},
        {"bytes after a section without sequences", trailing, 4, false, {}},
    };
    check_cases(cases, std::size(cases));
}
