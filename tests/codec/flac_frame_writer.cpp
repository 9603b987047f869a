/*
 * Builds one stereo FLAC frame in memory from a description of its fields. write puts the header
 * and its CRC-8, has coded_channels turn left and right into the two channels to be coded, sends
 * both through put_subframe, then pads to a byte and appends the CRC-16. All of it goes through
 * one bit_writer, so the order of the put calls is the layout of the frame. Values are cut to
 * their field's width without an error.
 */
#include "tests/codec/flac_frame_writer.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace flac_writer {

namespace {

// Bits fill each byte from the top down. While used is 0 the last byte is full or there is none,
// and only then does out hold whole bytes that a CRC can cover.
struct bit_writer {
    bytes out;
    unsigned used = 0;  // bits of the last byte taken

    // Takes the low count bits of value, highest first, and drops the rest; a count of 0 writes
    // nothing. put(0x3FFE, 14) on an empty writer leaves 0xFF, 0xF8 and used at 6.
    void put(std::uint64_t value, unsigned count)
    {
        for (unsigned i = count; i-- > 0;) {
            if (used == 0)
                out.push_back(0);
            out.back() = static_cast<std::uint8_t>(out.back() | ((value >> i) & 1) << (7 - used));
            used = (used + 1) & 7;
        }
    }
    void put_signed(std::int64_t value, unsigned count) { put(static_cast<std::uint64_t>(value), count); }
    void put_unary(std::uint64_t zeros)
    {
        for (std::uint64_t i = 0; i < zeros; ++i)
            put(0, 1);
        put(1, 1);
    }
};

// Bit by bit, unlike the decoder's tables.
std::uint8_t crc8(const bytes& data)
{
    unsigned crc = 0;
    for (const std::uint8_t b : data)
        for (int i = 7; i >= 0; --i) {
            const unsigned bit = ((crc >> 7) ^ (b >> i)) & 1;
            crc = ((crc << 1) & 0xFF) ^ (bit ? 0x07 : 0);
        }
    return static_cast<std::uint8_t>(crc);
}

std::uint16_t crc16(const bytes& data)
{
    unsigned crc = 0;
    for (const std::uint8_t b : data)
        for (int i = 7; i >= 0; --i) {
            const unsigned bit = ((crc >> 15) ^ (b >> i)) & 1;
            crc = ((crc << 1) & 0xFFFF) ^ (bit ? 0x8005 : 0);
        }
    return static_cast<std::uint16_t>(crc);
}

// In 64 bits, so that a residual too large for the format can be written on purpose.
std::uint64_t zigzag(std::int64_t r)
{
    // Keeps small magnitudes small whatever their sign: 0, -1, 1, -2 become 0, 1, 2, 3.
    return static_cast<std::uint64_t>(r >= 0 ? 2 * r : -2 * r - 1);
}

void put_utf8(bit_writer& w, std::uint64_t n)
{
    if (n < 0x80) {
        w.put(n, 8);
        return;
    }
    // With c continuation bytes the code holds 5c + 6 bits, 36 at the limit of six. 0x80 needs 8
    // bits, so c is 1, the marker is 0xC0 and the bytes are 0xC2 0x80.
    unsigned continuation = 1;
    while (continuation < 6 && n >= (std::uint64_t{1} << (5 * continuation + 6)))
        ++continuation;
    const unsigned lead_bits = 6 - continuation;  // payload bits of the first byte
    const std::uint64_t marker = (0xFF00u >> (continuation + 1)) & 0xFF;
    w.put(marker | ((n >> (6 * continuation)) & ((1u << lead_bits) - 1)), 8);
    for (unsigned c = continuation; c-- > 0;)
        w.put(0x80 | ((n >> (6 * c)) & 0x3F), 8);
}

void put_residual(bit_writer& w, const subframe& s, const std::vector<std::int64_t>& residual, std::size_t n)
{
    w.put(s.method, 2);
    w.put(s.partition_order, 4);
    const unsigned param_bits = s.method == 1 ? 5 : 4;
    const unsigned escape = (1u << param_bits) - 1;
    const std::size_t partitions = std::size_t{1} << s.partition_order;
    const std::size_t per = n >> s.partition_order;
    std::size_t at = 0;
    for (std::size_t p = 0; p < partitions; ++p) {
        // The first partition is short by the warm-up samples, which have no residual: 192
        // samples, partition order 3 and predictor order 2 give 22, then 24 seven times.
        const std::size_t count = p == 0 ? (per > s.order ? per - s.order : 0) : per;
        // When the order exceeds the partition length the counts add up to more than the residuals
        // there are, so the end is capped.
        const std::size_t end = std::min(at + count, residual.size());
        unsigned param;
        if (s.parameter >= 0) {
            param = static_cast<unsigned>(s.parameter);
        } else {
            param = 0;
            std::uint64_t best = ~std::uint64_t{0};
            // The cost of a residual is its quotient in zeros, the stop bit and k low bits. The
            // escape code is left out of the search, and a tie keeps the smaller k, so an empty
            // partition gets 0.
            for (unsigned k = 0; k < escape; ++k) {
                std::uint64_t cost = 0;
                for (std::size_t i = at; i < end; ++i)
                    cost += (zigzag(residual[i]) >> k) + 1 + k;
                if (cost < best) {
                    best = cost;
                    param = k;
                }
            }
        }
        w.put(param, param_bits);
        if (param == escape) {
            w.put(s.escape_bits, 5);
            if (s.escape_bits != 0)
                for (std::size_t i = at; i < end; ++i)
                    w.put_signed(residual[i], s.escape_bits);
        } else {
            for (std::size_t i = at; i < end; ++i) {
                // With parameter 2, residual -5 becomes 9: quotient 2 and remainder 1, written 001
                // then 01.
                const std::uint64_t u = zigzag(residual[i]);
                w.put_unary(u >> param);
                w.put(u & ((std::uint64_t{1} << param) - 1), param);
            }
        }
        at = end;
    }
}

void put_subframe(bit_writer& w, const subframe& s, const std::vector<std::int32_t>& samples, unsigned bits)
{
    unsigned type = 0;
    switch (s.type) {
    case kind::constant: type = 0; break;
    case kind::verbatim: type = 1; break;
    case kind::fixed: type = 8 + s.order; break;
    case kind::lpc: type = 31 + s.order; break;
    }
    // Only the code in the header changes; the body below still follows s.type.
    if (s.reserved_type >= 0)
        type = static_cast<unsigned>(s.reserved_type);
    w.put(s.padding_bit ? 1 : 0, 1);
    w.put(type, 6);
    if (s.wasted == 0) {
        w.put(0, 1);
    } else {
        w.put(1, 1);
        w.put_unary(s.wasted - 1);
    }
    // At least one bit is left, however large wasted is. A 17-bit side channel with 3 wasted bits
    // is coded in 14.
    const unsigned coded_bits = bits - std::min(s.wasted, bits - 1);
    std::vector<std::int64_t> v;
    for (const std::int32_t x : samples)
        v.push_back(std::int64_t{x} >> s.wasted);
    const std::size_t n = v.size();
    auto warmup = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            w.put_signed(i < n ? v[i] : 0, coded_bits);
    };
    std::vector<std::int64_t> residual;
    switch (s.type) {
    case kind::constant:
        w.put_signed(n ? v[0] : 0, coded_bits);
        return;
    case kind::verbatim:
        warmup(n);
        return;
    case kind::fixed:
        warmup(s.order);
        for (std::size_t i = s.order; i < n; ++i) {
            // Stays 0 for order 0 and for orders above 4, so the residual is then the sample
            // itself. Order 2 after 10 and 12 guesses 14, and a sample of 15 leaves 1.
            std::int64_t guess = 0;
            switch (s.order) {
            case 1: guess = v[i - 1]; break;
            case 2: guess = 2 * v[i - 1] - v[i - 2]; break;
            case 3: guess = 3 * v[i - 1] - 3 * v[i - 2] + v[i - 3]; break;
            case 4: guess = 4 * v[i - 1] - 6 * v[i - 2] + 4 * v[i - 3] - v[i - 4]; break;
            default: break;
            }
            residual.push_back(v[i] - guess);
        }
        break;
    case kind::lpc: {
        warmup(s.order);
        w.put(s.precision - 1, 4);
        w.put_signed(s.shift, 5);
        for (unsigned j = 0; j < s.order; ++j)
            w.put_signed(j < s.coefs.size() ? s.coefs[j] : 0, s.precision);
        const unsigned shift = s.shift > 0 ? static_cast<unsigned>(s.shift) : 0;
        for (std::size_t i = s.order; i < n; ++i) {
            std::int64_t sum = 0;
            for (unsigned j = 0; j < s.order && j < s.coefs.size(); ++j)
                sum += std::int64_t{s.coefs[j]} * v[i - 1 - j];
            residual.push_back(v[i] - (sum >> shift));
        }
        break;
    }
    }
    put_residual(w, s, residual, n);
}

}  // namespace

void coded_channels(const frame& f, std::vector<std::int32_t>& first, std::vector<std::int32_t>& second)
{
    first.clear();
    second.clear();
    for (std::size_t i = 0; i < f.left.size(); ++i) {
        const std::int32_t l = f.left[i];
        const std::int32_t r = f.right[i];
        switch (f.assignment) {
        case 8: first.push_back(l); second.push_back(l - r); break;
        case 9: first.push_back(l - r); second.push_back(r); break;
        // The bit lost in halving is also the low bit of the side channel: 5 and 2 give mid 3 and
        // side 3, and the odd side tells that the sum was 7.
        case 10: first.push_back((l + r) >> 1); second.push_back(l - r); break;
        default: first.push_back(l); second.push_back(r); break;
        }
    }
}

bytes write(const frame& f)
{
    const std::size_t n = f.left.size();
    unsigned size_code;
    // A forced code is used even when it does not match n. Otherwise 2304 gives code 4 and 4096
    // gives 12, while a size without its own code, such as 588, takes 6 or 7 and carries n - 1 in
    // extra bytes.
    if (f.size_code >= 0)
        size_code = static_cast<unsigned>(f.size_code);
    else if (n == 192)
        size_code = 1;
    else if (n == 576 || n == 1152 || n == 2304 || n == 4608)
        size_code = 2 + static_cast<unsigned>(std::countr_zero(n / 576));
    else if (n >= 256 && n <= 32768 && (n & (n - 1)) == 0)
        size_code = 8 + static_cast<unsigned>(std::countr_zero(n / 256));
    else
        size_code = n <= 256 ? 6 : 7;

    bit_writer w;
    w.put(0x3FFE, 14);
    w.put(0, 1);
    w.put(f.variable_blocks ? 1 : 0, 1);
    w.put(size_code, 4);
    w.put(f.rate_code, 4);
    w.put(f.assignment, 4);
    w.put(f.depth_code, 3);
    w.put(f.reserved_bit ? 1 : 0, 1);
    put_utf8(w, f.number);
    if (size_code == 6)
        w.put(n - 1, 8);
    else if (size_code == 7)
        w.put(n - 1, 16);
    if (f.rate_code == 12)
        w.put(44, 8);
    else if (f.rate_code == 13)
        w.put(44100, 16);
    else if (f.rate_code == 14)
        w.put(4410, 16);
    // The fields before the number add up to 32 bits and the later ones are whole bytes, so the
    // writer is aligned here.
    w.put(crc8(w.out), 8);

    std::vector<std::int32_t> first, second;
    coded_channels(f, first, second);
    // The difference of two 16-bit samples can reach -65535, so the side channel takes one more
    // bit.
    put_subframe(w, f.first, first, f.assignment == 9 ? 17 : 16);
    put_subframe(w, f.second, second, f.assignment == 8 || f.assignment == 10 ? 17 : 16);
    // The CRC-16 covers the padding too and needs whole bytes, so the padding has to come first.
    if (w.used != 0)
        w.put(f.padding_value, 8 - w.used);
    const std::uint16_t crc = crc16(w.out);
    w.put(crc, 16);
    return w.out;
}

}  // namespace flac_writer
