#include "codec/flac_decoder.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr std::uint32_t max_block_size = 65535;
constexpr unsigned sample_bits = 16;
constexpr unsigned max_lpc_order = 32;

enum channel_assignment : unsigned {
    independent_stereo = 1,
    left_side = 8,
    right_side = 9,
    mid_side = 10,
};

// ---- checksums: CRC-8 (x^8+x^2+x+1) of the header, CRC-16 (x^16+x^15+x^2+1) of the frame ----

constexpr std::array<std::uint8_t, 256> make_crc8_table()
{
    std::array<std::uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned crc = b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) : (crc << 1);
        table[b] = static_cast<std::uint8_t>(crc);
    }
    return table;
}

// Eight tables so that the frame's CRC takes eight bytes a step: table k is the CRC of a byte
// followed by k zero bytes, and the CRC is linear.
using crc16_tables = std::array<std::array<std::uint16_t, 256>, 8>;
constexpr crc16_tables make_crc16_tables()
{
    crc16_tables tables{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned crc = b << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) : (crc << 1);
        tables[0][b] = static_cast<std::uint16_t>(crc);
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned prev = tables[k - 1][b];
            tables[k][b] = static_cast<std::uint16_t>((prev << 8) ^ tables[0][prev >> 8]);
        }
    return tables;
}

constexpr std::array<std::uint8_t, 256> crc8_table = make_crc8_table();
constexpr crc16_tables crc16_table = make_crc16_tables();

std::uint8_t crc8(const std::uint8_t* p, std::size_t n)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < n; ++i)
        crc = crc8_table[crc ^ p[i]];
    return crc;
}

std::uint16_t crc16(const std::uint8_t* p, std::size_t n)
{
    unsigned crc = 0;
    for (; n >= 8; p += 8, n -= 8) {
        const unsigned head = crc ^ (static_cast<unsigned>(p[0]) << 8 | p[1]);
        crc = static_cast<unsigned>(crc16_table[7][head >> 8] ^ crc16_table[6][head & 0xFF] ^ crc16_table[5][p[2]] ^
                                    crc16_table[4][p[3]] ^ crc16_table[3][p[4]] ^ crc16_table[2][p[5]] ^
                                    crc16_table[1][p[6]] ^ crc16_table[0][p[7]]);
    }
    for (; n > 0; ++p, --n)
        crc = ((crc << 8) & 0xFFFF) ^ crc16_table[0][(crc >> 8) ^ *p];
    return static_cast<std::uint16_t>(crc);
}

// ---- an MSB-first bit reader over one frame's bytes ----

// Reads past the end give zero bits and move `pos` past `end`, which every caller checks
// before it trusts what it read; no read ever touches a byte outside the buffer.
struct bit_reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint64_t pos;  // in bits
    std::uint64_t end;  // size * 8
};

// The next 64 bits from `pos`, of which at least 57 are the buffer's (or zeros past its end).
inline std::uint64_t peek64(const bit_reader& r)
{
    const std::uint64_t byte = r.pos >> 3;
    std::uint64_t word = 0;
    if (byte + 8 <= r.size) {
        std::uint8_t b[8];
        std::memcpy(b, r.data + byte, 8);
        for (int i = 0; i < 8; ++i)
            word = word << 8 | b[i];
    } else {
        for (std::uint64_t i = byte; i < r.size; ++i)
            word |= static_cast<std::uint64_t>(r.data[i]) << (56 - 8 * (i - byte));
    }
    return word << (r.pos & 7);
}

// `count` (0 to 32) bits as an unsigned number.
inline std::uint32_t read_bits(bit_reader& r, unsigned count)
{
    if (count == 0)
        return 0;
    const std::uint64_t word = peek64(r);
    r.pos += count;
    return static_cast<std::uint32_t>(word >> (64 - count));
}

// `count` (1 to 32) bits as a two's complement number.
inline std::int32_t read_signed(bit_reader& r, unsigned count)
{
    const std::uint64_t word = peek64(r);
    r.pos += count;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(word) >> (64 - count));
}

inline bool overrun(const bit_reader& r)
{
    return r.pos > r.end;
}

// Zeros up to the next one bit, which is consumed. Fails at the end of the buffer or past
// `limit` zeros, so a run of zeros costs at most one pass over the bytes.
inline bool read_unary(bit_reader& r, std::uint64_t limit, std::uint64_t& zeros)
{
    zeros = 0;
    for (;;) {
        const std::uint64_t word = peek64(r);
        if (word != 0) {
            const unsigned lz = static_cast<unsigned>(std::countl_zero(word));
            zeros += lz;
            r.pos += lz + 1;
            return zeros <= limit && !overrun(r);
        }
        const unsigned valid = 64 - static_cast<unsigned>(r.pos & 7);
        zeros += valid;
        r.pos += valid;
        if (zeros > limit || overrun(r))
            return false;
    }
}

// ---- the frame header ----

struct frame_header {
    std::uint32_t block_size;
    unsigned assignment;
    std::size_t length;  // bytes, CRC-8 included
};

// The header at p (avail bytes): sync, codes, the UTF-8 coded frame or sample number, the
// optional block size and sample rate bytes, and the CRC-8 over all of them.
bool read_frame_header(const std::uint8_t* p, std::size_t avail, frame_header& h)
{
    if (avail < 6)
        return false;
    // 14 sync bits and a reserved zero; the last bit chooses fixed or variable block sizes.
    if (p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return false;
    const bool variable_blocks = (p[1] & 1) != 0;
    const unsigned size_code = p[2] >> 4;
    const unsigned rate_code = p[2] & 0x0F;
    const unsigned assignment = p[3] >> 4;
    const unsigned depth_code = (p[3] >> 1) & 7;
    if (size_code == 0 || rate_code == 15 || (p[3] & 1) != 0)
        return false;
    if (assignment != independent_stereo && assignment != left_side && assignment != right_side &&
        assignment != mid_side)
        return false;
    // 0 takes the depth of the stream, which for these frames is 16; 4 is 16 said outright.
    if (depth_code != 0 && depth_code != 4)
        return false;

    std::size_t i = 4;
    const std::uint8_t lead = p[i++];
    unsigned continuation;
    if (lead < 0x80)
        continuation = 0;
    else if ((lead & 0xE0) == 0xC0)
        continuation = 1;
    else if ((lead & 0xF0) == 0xE0)
        continuation = 2;
    else if ((lead & 0xF8) == 0xF0)
        continuation = 3;
    else if ((lead & 0xFC) == 0xF8)
        continuation = 4;
    else if ((lead & 0xFE) == 0xFC)
        continuation = 5;
    else if (lead == 0xFE && variable_blocks)  // 36-bit sample numbers only
        continuation = 6;
    else
        return false;
    for (unsigned c = 0; c < continuation; ++c, ++i)
        if (i >= avail || (p[i] & 0xC0) != 0x80)
            return false;

    std::uint32_t block_size;
    if (size_code == 1) {
        block_size = 192;
    } else if (size_code <= 5) {
        block_size = 576u << (size_code - 2);
    } else if (size_code == 6) {
        if (i >= avail)
            return false;
        block_size = static_cast<std::uint32_t>(p[i++]) + 1;
    } else if (size_code == 7) {
        if (avail - i < 2)
            return false;
        block_size = (static_cast<std::uint32_t>(p[i]) << 8 | p[i + 1]) + 1;
        i += 2;
        if (block_size > max_block_size)
            return false;
    } else {
        block_size = 256u << (size_code - 8);
    }

    // The rate plays no part in decoding; its extra bytes are skipped.
    const std::size_t rate_bytes = rate_code == 12 ? 1 : (rate_code == 13 || rate_code == 14) ? 2 : 0;
    if (avail - i < rate_bytes + 1)
        return false;
    i += rate_bytes;
    if (crc8(p, i) != p[i])
        return false;
    h.block_size = block_size;
    h.assignment = assignment;
    h.length = i + 1;
    return true;
}

// ---- subframes ----

// A sample of `bits` bits lies in [-2^(bits-1), 2^(bits-1)): one unsigned compare.
inline bool fits(std::int64_t value, unsigned bits)
{
    const std::uint64_t half = std::uint64_t{1} << (bits - 1);
    return static_cast<std::uint64_t>(value) + half < 2 * half;
}

// The partitioned Rice residual of a predictor of `order`, into out[order .. n).
bool read_residual(bit_reader& r, std::uint32_t n, unsigned order, std::int32_t* out)
{
    const unsigned method = read_bits(r, 2);
    if (method > 1)
        return false;
    const unsigned param_bits = method == 0 ? 4 : 5;
    const unsigned escape = method == 0 ? 15 : 31;
    const unsigned partition_order = read_bits(r, 4);
    const std::uint32_t partition_samples = n >> partition_order;
    if (partition_samples << partition_order != n || partition_samples < order)
        return false;

    std::int32_t* dst = out + order;
    const std::uint32_t partitions = 1u << partition_order;
    for (std::uint32_t p = 0; p < partitions; ++p) {
        const std::uint32_t count = p == 0 ? partition_samples - order : partition_samples;
        const unsigned param = read_bits(r, param_bits);
        if (param == escape) {
            const unsigned raw_bits = read_bits(r, 5);
            if (raw_bits == 0)
                std::memset(dst, 0, count * sizeof *dst);
            else
                for (std::uint32_t k = 0; k < count; ++k)
                    dst[k] = read_signed(r, raw_bits);
        } else {
            // A residual is a 32-bit zigzag number: the quotient may not pass 32 - param bits.
            const std::uint64_t quotient_limit = (std::uint64_t{1} << (32 - param)) - 1;
            // Codes are taken from a word of the next bits while they lie whole in it.
            std::uint64_t word = peek64(r);
            unsigned avail = 56;  // of its bits, those known to be the buffer's (or past its end)
            for (std::uint32_t k = 0; k < count; ++k) {
                if (avail < 32) {
                    word = peek64(r);
                    avail = 56;
                }
                std::uint64_t quotient;
                std::uint32_t low;
                const unsigned lz = word != 0 ? static_cast<unsigned>(std::countl_zero(word)) : 64;
                if (lz + 1 + param <= avail) {
                    const unsigned used = lz + 1 + param;
                    quotient = lz;
                    low = param == 0 ? 0 : static_cast<std::uint32_t>((word << (lz + 1)) >> (64 - param));
                    word <<= used;
                    avail -= used;
                    r.pos += used;
                } else {
                    if (!read_unary(r, quotient_limit, quotient))
                        return false;
                    low = read_bits(r, param);
                    word = peek64(r);
                    avail = 56;
                }
                if (quotient > quotient_limit)
                    return false;
                const std::uint32_t folded = static_cast<std::uint32_t>(quotient << param) | low;
                dst[k] = static_cast<std::int32_t>((folded >> 1) ^ (0u - (folded & 1)));
            }
        }
        if (overrun(r))
            return false;
        dst += count;
    }
    return true;
}

// Adds each fixed predictor's guess to the residual in place, checking every sample's width.
bool restore_fixed(std::int32_t* s, std::uint32_t n, unsigned order, unsigned bits)
{
    for (std::uint32_t i = order; i < n; ++i) {
        std::int64_t guess = 0;
        switch (order) {
        case 1: guess = s[i - 1]; break;
        case 2: guess = 2 * std::int64_t{s[i - 1]} - s[i - 2]; break;
        case 3: guess = 3 * (std::int64_t{s[i - 1]} - s[i - 2]) + s[i - 3]; break;
        case 4: guess = 4 * (std::int64_t{s[i - 1]} + s[i - 3]) - 6 * std::int64_t{s[i - 2]} - s[i - 4]; break;
        default: break;
        }
        const std::int64_t value = guess + s[i];
        if (!fits(value, bits))
            return false;
        s[i] = static_cast<std::int32_t>(value);
    }
    return true;
}

// The LPC guess, summed in Acc: 32 bits when the widths prove the sum cannot leave them (as for
// every 16-bit stream an encoder writes), else 64. Order is fixed at compile time for the common
// orders, so the inner loop unrolls, or 0 for any order.
template <typename Acc, unsigned Order>
bool restore_lpc_with(std::int32_t* s, std::uint32_t n, unsigned order, const std::int32_t* coefs, unsigned shift,
                      unsigned bits)
{
    if constexpr (Order != 0)
        order = Order;
    for (std::uint32_t i = order; i < n; ++i) {
        Acc sum = 0;
        const std::int32_t* history = s + i;
        for (unsigned j = 0; j < order; ++j)
            sum += static_cast<Acc>(coefs[j]) * history[-1 - static_cast<std::ptrdiff_t>(j)];
        const std::int64_t value = std::int64_t{s[i]} + (sum >> shift);
        if (!fits(value, bits))
            return false;
        s[i] = static_cast<std::int32_t>(value);
    }
    return true;
}

// Encoders' orders: up to 12 at their strongest settings of the streamable subset, up to 32
// beyond it (these take the loop for any order).
template <typename Acc>
bool restore_lpc_acc(std::int32_t* s, std::uint32_t n, unsigned order, const std::int32_t* coefs, unsigned shift,
                     unsigned bits)
{
    switch (order) {
    case 1: return restore_lpc_with<Acc, 1>(s, n, order, coefs, shift, bits);
    case 2: return restore_lpc_with<Acc, 2>(s, n, order, coefs, shift, bits);
    case 3: return restore_lpc_with<Acc, 3>(s, n, order, coefs, shift, bits);
    case 4: return restore_lpc_with<Acc, 4>(s, n, order, coefs, shift, bits);
    case 5: return restore_lpc_with<Acc, 5>(s, n, order, coefs, shift, bits);
    case 6: return restore_lpc_with<Acc, 6>(s, n, order, coefs, shift, bits);
    case 7: return restore_lpc_with<Acc, 7>(s, n, order, coefs, shift, bits);
    case 8: return restore_lpc_with<Acc, 8>(s, n, order, coefs, shift, bits);
    case 9: return restore_lpc_with<Acc, 9>(s, n, order, coefs, shift, bits);
    case 10: return restore_lpc_with<Acc, 10>(s, n, order, coefs, shift, bits);
    case 11: return restore_lpc_with<Acc, 11>(s, n, order, coefs, shift, bits);
    case 12: return restore_lpc_with<Acc, 12>(s, n, order, coefs, shift, bits);
    default: return restore_lpc_with<Acc, 0>(s, n, order, coefs, shift, bits);
    }
}

bool restore_lpc(std::int32_t* s, std::uint32_t n, unsigned order, const std::int32_t* coefs, unsigned precision,
                 unsigned shift, unsigned bits)
{
    // |sample| <= 2^(bits-1) and |coef| <= 2^(precision-1), so the sum of `order` products stays
    // below 2^(bits + precision + floor(log2 order) - 1).
    const unsigned log2_order = static_cast<unsigned>(std::bit_width(order)) - 1;
    if (bits + precision + log2_order <= 32)
        return restore_lpc_acc<std::int32_t>(s, n, order, coefs, shift, bits);
    return restore_lpc_acc<std::int64_t>(s, n, order, coefs, shift, bits);
}

// One subframe of n samples of `bits` bits (17 for a side channel) into out.
bool read_subframe(bit_reader& r, unsigned bits, std::uint32_t n, std::int32_t* out)
{
    const unsigned header = read_bits(r, 8);
    if ((header & 0x80) != 0)
        return false;
    const unsigned type = (header >> 1) & 0x3F;
    unsigned wasted = 0;
    if ((header & 1) != 0) {
        // A unary count of the low zero bits every sample shares, at least one.
        wasted = 1;
        while (read_bits(r, 1) == 0) {
            if (++wasted >= bits || overrun(r))
                return false;
        }
    }
    const unsigned coded_bits = bits - wasted;

    if (type == 0) {
        const std::int32_t value = read_signed(r, coded_bits);
        for (std::uint32_t i = 0; i < n; ++i)
            out[i] = value;
    } else if (type == 1) {
        for (std::uint32_t i = 0; i < n; ++i)
            out[i] = read_signed(r, coded_bits);
    } else if (type >= 8 && type <= 12) {
        const unsigned order = type - 8;
        // As libFLAC has it, a predicted block holds at least one predicted sample.
        if (order != 0 && order >= n)
            return false;
        for (unsigned i = 0; i < order; ++i)
            out[i] = read_signed(r, coded_bits);
        if (!read_residual(r, n, order, out) || !restore_fixed(out, n, order, coded_bits))
            return false;
    } else if (type >= 32) {
        const unsigned order = type - 31;
        if (order >= n)
            return false;
        for (unsigned i = 0; i < order; ++i)
            out[i] = read_signed(r, coded_bits);
        const unsigned precision_code = read_bits(r, 4);
        if (precision_code == 15)
            return false;
        const unsigned precision = precision_code + 1;
        const std::int32_t shift = read_signed(r, 5);
        if (shift < 0)
            return false;
        std::int32_t coefs[max_lpc_order];
        for (unsigned j = 0; j < order; ++j)
            coefs[j] = read_signed(r, precision);
        if (overrun(r) || !read_residual(r, n, order, out) ||
            !restore_lpc(out, n, order, coefs, precision, static_cast<unsigned>(shift), coded_bits))
            return false;
    } else {
        return false;  // reserved types
    }
    if (overrun(r))
        return false;
    if (wasted != 0)
        for (std::uint32_t i = 0; i < n; ++i)
            out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(out[i]) << wasted);
    return true;
}

// ---- output ----

inline bool put_sample(std::uint8_t* dst, std::int32_t value, bool big_endian)
{
    if (!fits(value, sample_bits))
        return false;
    const auto u = static_cast<std::uint16_t>(value);
    dst[big_endian ? 0 : 1] = static_cast<std::uint8_t>(u >> 8);
    dst[big_endian ? 1 : 0] = static_cast<std::uint8_t>(u & 0xFF);
    return true;
}

template <bool BigEndian, unsigned Assignment>
bool write_samples(const std::int32_t* a, const std::int32_t* b, std::uint32_t n, std::uint8_t* dst)
{
    for (std::uint32_t i = 0; i < n; ++i, dst += 4) {
        std::int32_t left;
        std::int32_t right;
        if constexpr (Assignment == left_side) {
            left = a[i];
            right = a[i] - b[i];
        } else if constexpr (Assignment == right_side) {
            left = a[i] + b[i];
            right = b[i];
        } else if constexpr (Assignment == mid_side) {
            const std::int32_t mid = static_cast<std::int32_t>(static_cast<std::uint32_t>(a[i]) << 1) | (b[i] & 1);
            left = (mid + b[i]) >> 1;
            right = (mid - b[i]) >> 1;
        } else {
            left = a[i];
            right = b[i];
        }
        if (!put_sample(dst, left, BigEndian) || !put_sample(dst + 2, right, BigEndian))
            return false;
    }
    return true;
}

// The two channels undone from the assignment's coding, interleaved into dst.
template <bool BigEndian>
bool write_frame(const std::int32_t* a, const std::int32_t* b, std::uint32_t n, unsigned assignment, std::uint8_t* dst)
{
    switch (assignment) {
    case left_side: return write_samples<BigEndian, left_side>(a, b, n, dst);
    case right_side: return write_samples<BigEndian, right_side>(a, b, n, dst);
    case mid_side: return write_samples<BigEndian, mid_side>(a, b, n, dst);
    default: return write_samples<BigEndian, independent_stereo>(a, b, n, dst);
    }
}

}  // namespace

bool flac_decode_frames(const std::uint8_t* src, std::size_t src_size, std::uint8_t* dst, std::size_t dst_size,
                        bool big_endian, std::size_t* consumed)
{
    std::size_t used = 0;
    if (consumed)
        *consumed = 0;
    if (dst_size % 4 != 0)
        return false;
    if (dst_size == 0)
        return true;

    const std::size_t frames_capacity = dst_size / 4 < max_block_size ? dst_size / 4 : max_block_size;
    const std::unique_ptr<std::int32_t[]> scratch(new (std::nothrow) std::int32_t[2 * frames_capacity]);
    if (!scratch)
        return false;
    std::int32_t* const first = scratch.get();
    std::int32_t* const second = scratch.get() + frames_capacity;

    std::size_t written = 0;
    while (written < dst_size) {
        frame_header h;
        if (!read_frame_header(src + used, src_size - used, h) || h.block_size > (dst_size - written) / 4)
            return false;

        bit_reader r{src + used, src_size - used, h.length * 8, std::uint64_t{src_size - used} * 8};
        // The side channel carries one bit more than the samples.
        const unsigned first_bits = sample_bits + (h.assignment == right_side ? 1 : 0);
        const unsigned second_bits = sample_bits + (h.assignment == left_side || h.assignment == mid_side ? 1 : 0);
        if (!read_subframe(r, first_bits, h.block_size, first) || !read_subframe(r, second_bits, h.block_size, second))
            return false;
        // Zero bits up to the byte boundary, then the CRC-16 of everything before it.
        const unsigned padding = static_cast<unsigned>((8 - (r.pos & 7)) & 7);
        if (read_bits(r, padding) != 0)
            return false;
        const std::uint64_t crc_at = r.pos >> 3;
        const std::uint32_t stored_crc = read_bits(r, 16);
        if (overrun(r) || stored_crc != crc16(src + used, static_cast<std::size_t>(crc_at)))
            return false;

        std::uint8_t* out = dst + written;
        const bool ok = big_endian ? write_frame<true>(first, second, h.block_size, h.assignment, out)
                                   : write_frame<false>(first, second, h.block_size, h.assignment, out);
        if (!ok)
            return false;
        written += std::size_t{h.block_size} * 4;
        used += static_cast<std::size_t>(crc_at) + 2;
        if (consumed)
            *consumed = used;
    }
    return true;
}
