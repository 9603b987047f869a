/*
 * Builds zstd frames piece by piece and, in the other direction, walks a finished frame to name
 * the features it uses. The builders return separate byte strings for the caller to join in stream
 * order: frame header, then blocks, a compressed block's content being a literals section followed
 * by a sequences section. block() and raw_literals() can write a size that differs from their
 * content, so malformed frames can be built too. The walker decodes no content: it reads just
 * enough of each header to find the next one, and a read past the end makes its result empty.
 */
#include "tests/codec/zstd_frames.h"

#include <stdexcept>

namespace zstd_frames {

bytes concat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

namespace {

void put_le(bytes* out, std::uint64_t value, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Starts at the highest byte, so each shift makes room for the next lower one: bytes 0x44, 0x06
// give 0x644. Past the end at() throws std::out_of_range, which frame_features relies on.
std::uint64_t get_le(const bytes& in, std::size_t at, unsigned count)
{
    std::uint64_t v = 0;
    for (unsigned i = count; i-- > 0;)
        v = v << 8 | in.at(at + i);
    return v;
}

}  // namespace

bytes frame_header(const header_fields& f)
{
    bytes out;
    put_le(&out, 0xFD2FB528u, 4);
    unsigned fcs_flag = 0;
    unsigned fcs_bytes = 0;
    if (f.content_size >= 0) {
        const auto size = static_cast<unsigned long long>(f.content_size);
        // Flag 0 means a one-byte size only with a single segment; otherwise it means no size
        // field. A size below 256 without a single segment therefore takes the four-byte form, as
        // the two-byte form cannot express it.
        if (f.single_segment && size < 256) {
            fcs_bytes = 1;
        } else if (size >= 256 && size < 65536 + 256) {
            fcs_flag = 1;
            fcs_bytes = 2;
        } else if (size < (1ull << 32)) {
            fcs_flag = 2;
            fcs_bytes = 4;
        } else {
            fcs_flag = 3;
            fcs_bytes = 8;
        }
    }
    // The two-bit flag codes widths 0, 1, 2 and 4 as 0 to 3, so only a width of 4 differs from its
    // code.
    const unsigned dict_flag = f.dict_bytes == 4 ? 3 : f.dict_bytes;
    out.push_back(static_cast<std::uint8_t>(fcs_flag << 6 | (f.single_segment ? 0x20 : 0) | (f.reserved_bit ? 0x08 : 0) |
                                            (f.checksum ? 0x04 : 0) | dict_flag));
    if (!f.single_segment)
        out.push_back(f.window_descriptor);
    put_le(&out, f.dict_id, f.dict_bytes);
    std::uint64_t stored = static_cast<std::uint64_t>(f.content_size);
    // The two-byte form counts from 256: a size of 300 is stored as 44, and the largest that fits
    // is 65791.
    if (fcs_bytes == 2)
        stored -= 256;
    put_le(&out, stored, fcs_bytes);
    return out;
}

bytes block(block_type type, bool last, std::uint32_t size_field, const bytes& content)
{
    bytes out;
    // Bit 0 marks the last block, bits 1 and 2 hold the type, and the size has the remaining 21
    // bits. A last compressed block of size 10 gives 80 + 4 + 1 = 0x55, then two zero bytes.
    put_le(&out, (size_field << 3) | (static_cast<unsigned>(type) << 1) | (last ? 1u : 0u), 3);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

bytes raw_block_of(const bytes& content, bool last)
{
    return block(raw_block, last, static_cast<std::uint32_t>(content.size()), content);
}

bytes raw_literals(const bytes& literals, long long claimed_size)
{
    const std::uint64_t size = claimed_size >= 0 ? static_cast<std::uint64_t>(claimed_size) : literals.size();
    bytes out;
    // The header's form follows the size: 5 bits in one byte, 12 bits in two, or 20 bits in three.
    // A size of 100 becomes 0x644, stored as 0x44, 0x06.
    if (size < 32) {
        out.push_back(static_cast<std::uint8_t>(size << 3));
    } else if (size < 4096) {
        put_le(&out, size << 4 | 0x4, 2);
    } else {
        put_le(&out, size << 4 | 0xC, 3);
    }
    out.insert(out.end(), literals.begin(), literals.end());
    return out;
}

bytes backward_stream(const std::vector<field>& reads)
{
    // The last field written is the first read: write them in reverse, low bits first, then
    // the end marker.
    bytes out;
    std::uint64_t acc = 0;
    unsigned filled = 0;
    auto put = [&](std::uint64_t value, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i) {
            acc |= ((value >> i) & 1) << filled;
            if (++filled == 8) {
                out.push_back(static_cast<std::uint8_t>(acc));
                acc = 0;
                filled = 0;
            }
        }
    };
    for (auto it = reads.rbegin(); it != reads.rend(); ++it) {
        // A field is read most significant bit first from the top: write it as one number.
        put(it->value, it->bits);
    }
    // The marker is the highest set bit of the last byte, telling a reader where the fields start
    // below the zero padding. Reads {5, 3 bits} and {1, 2 bits} give binary 00110101: padding,
    // marker, 101, 01.
    put(1, 1);
    if (filled > 0)
        out.push_back(static_cast<std::uint8_t>(acc));
    return out;
}

bytes rle_sequences(unsigned count, std::uint8_t ll_code, std::uint8_t of_code, std::uint8_t ml_code,
                    const bytes& stream)
{
    bytes out;
    // The two-byte form puts the high part first: 300 becomes 129, 44. It holds counts below
    // 0x7F00, because a first byte of 255 announces a longer form.
    if (count < 128) {
        out.push_back(static_cast<std::uint8_t>(count));
    } else {
        out.push_back(static_cast<std::uint8_t>(128 + (count >> 8)));
        out.push_back(static_cast<std::uint8_t>(count));
    }
    out.push_back(0x54);  // RLE for all three
    out.push_back(ll_code);
    out.push_back(of_code);
    out.push_back(ml_code);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

namespace {

// The bytes an FSE table description takes: walked with the same rules the format gives.
std::size_t distribution_size(const bytes& in, std::size_t at)
{
    std::size_t pos = at * 8;
    auto bits = [&](unsigned n) {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i, ++pos)
            v |= static_cast<std::uint32_t>((in.at(pos / 8) >> (pos % 8)) & 1) << i;
        return v;
    };
    const unsigned log = bits(4) + 5;
    // Kept one above the table slots still to be shared out, so the loop ends at 1.
    int remaining = (1 << log) + 1;
    int threshold = 1 << log;
    unsigned width = log + 1;
    bool zero = false;
    while (remaining > 1) {
        if (zero) {
            // After a zero count, two-bit flags tell how many more zeros follow, and 3 means
            // another flag comes next. Zeros use no slots, so skipping the flags is enough.
            while (bits(2) == 3) {
            }
        }
        // Low values save a bit. With log 5, remaining is 33, threshold 32 and max 30: 0 to 29
        // take five bits, while 30 and 31 need a sixth, which if set makes 62 and 63, reduced by
        // max to 32 and 33.
        const int max = 2 * threshold - 1 - remaining;
        const auto low = static_cast<int>(bits(width - 1));
        int value = low;
        if (low >= max) {
            value = low + (static_cast<int>(bits(1)) << (width - 1));
            if (value >= threshold)
                value -= max;
        }
        const int count = value - 1;
        // A count of -1 still takes one slot.
        remaining -= count < 0 ? -count : count;
        zero = count == 0;
        // Keeps threshold the largest power of two not above remaining, so fields narrow as slots
        // run out. remaining never drops below 1, which ends the halving.
        while (remaining < threshold) {
            --width;
            threshold >>= 1;
        }
    }
    return (pos + 7) / 8 - at;
}

}  // namespace

std::set<std::string> frame_features(const bytes& frame)
{
    std::set<std::string> seen;
    try {
        const unsigned descriptor = frame.at(4);
        const bool single = descriptor & 0x20;
        // Field widths indexed by the descriptor's two-bit flags, the inverse of the choices in
        // frame_header.
        const unsigned fcs[4] = {single ? 1u : 0u, 2, 4, 8};
        const unsigned dict[4] = {0, 1, 2, 4};
        std::size_t at = 5 + (single ? 0 : 1) + dict[descriptor & 3] + fcs[descriptor >> 6];
        if (!single)
            seen.insert("window descriptor");
        if (fcs[descriptor >> 6] > 0)
            seen.insert("content size");
        if (descriptor & 4)
            seen.insert("checksum");
        for (;;) {
            const auto header = static_cast<std::uint32_t>(get_le(frame, at, 3));
            at += 3;
            const unsigned type = (header >> 1) & 3;
            const std::size_t size = header >> 3;
            if (type == 0) {
                seen.insert("raw block");
                at += size;
            } else if (type == 1) {
                seen.insert("RLE block");
                at += 1;
            } else {
                seen.insert("compressed block");
                const std::size_t end = at + size;
                const unsigned b0 = frame.at(at);
                const unsigned lit_type = b0 & 3;
                const unsigned format = (b0 >> 2) & 3;
                if (lit_type <= 1) {
                    // An even format is the one-byte header, whose size starts at bit 3 because
                    // the upper format bit belongs to it.
                    const std::size_t h = (format & 1) == 0 ? 1 : format == 1 ? 2 : 3;
                    const std::size_t regen = h == 1 ? b0 >> 3 : static_cast<std::size_t>(get_le(frame, at, static_cast<unsigned>(h)) >> 4);
                    seen.insert(lit_type == 0 ? "raw literals" : "RLE literals");
                    at += h + (lit_type == 0 ? regen : 1);
                } else {
                    // Two sizes of equal width follow four bits of type and format: 10, 14 or 18
                    // bits each fill 3, 4 or 5 bytes. Only the second, the compressed size, is
                    // needed to skip the section.
                    const unsigned h = format <= 1 ? 3 : format + 2;
                    const unsigned width = format <= 1 ? 10 : format == 2 ? 14 : 18;
                    const std::uint64_t v = get_le(frame, at, h);
                    const std::size_t compressed = static_cast<std::size_t>((v >> (4 + width)) & ((1u << width) - 1));
                    seen.insert(lit_type == 3 ? "treeless literals"
                                              : format == 0 ? "Huffman literals, 1 stream" : "Huffman literals, 4 streams");
                    at += h + compressed;
                }
                std::size_t count = frame.at(at++);
                // Reverses the count forms: 129, 44 is 256 + 44 = 300, and 255 adds a two-byte
                // number to 0x7F00.
                if (count >= 128)
                    count = count < 255 ? ((count - 128) << 8) + frame.at(at++) : 0x7F00 + static_cast<std::size_t>(get_le(frame, (at += 2) - 2, 2));
                if (count == 0) {
                    seen.insert("no sequences");
                } else {
                    const unsigned modes = frame.at(at++);
                    const char* names[3] = {"LL", "OF", "ML"};
                    const unsigned shifts[3] = {6, 4, 2};
                    const char* kinds[4] = {"predefined", "RLE", "FSE", "repeat"};
                    for (int t = 0; t < 3; ++t) {
                        const unsigned mode = (modes >> shifts[t]) & 3;
                        seen.insert(std::string(names[t]) + " " + kinds[mode]);
                        // Table descriptions lie in LL, OF, ML order, so each must be stepped over
                        // to reach the next. Predefined and repeat modes occupy no bytes.
                        if (mode == 1)
                            at += 1;
                        else if (mode == 2)
                            at += distribution_size(frame, at);
                    }
                }
                // Jumps over the sequence bitstream using the block's own size.
                at = end;
            }
            if (header & 1)
                break;
        }
    } catch (const std::out_of_range&) {
        // Drops features already found. A completed walk has named at least one block, so an empty
        // set always means failure.
        return {};
    }
    return seen;
}

}  // namespace zstd_frames
