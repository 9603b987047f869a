#include "codec/zstd_entropy.h"

#include "codec/zstd_bits.h"

#include <cstring>

namespace zstd_entropy {

namespace {

// Little-endian bits from the start of a description. Bits past its end read as 0; the
// caller checks the position against the size once it is done.
struct forward {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;  // in bits

    std::uint32_t peek(unsigned n) const  // n <= 24
    {
        const std::size_t byte = pos >> 3;
        std::uint32_t v = 0;
        if (byte + 8 <= size) {
            v = static_cast<std::uint32_t>(zstd_bits::load_le64(data + byte) & 0xFFFFFFFFu);
        } else {
            for (unsigned i = 0; i < 4; ++i)
                if (byte + i < size)
                    v |= static_cast<std::uint32_t>(data[byte + i]) << (8 * i);
        }
        v >>= pos & 7;
        return v & ((1u << n) - 1);
    }
    void skip(unsigned n) { pos += n; }
};

}  // namespace

std::size_t read_distribution(const std::uint8_t* src, std::size_t size, unsigned max_log, unsigned max_symbol,
                              distribution* out)
{
    if (size == 0)
        return 0;
    forward in{src, size, 0};
    const unsigned log = in.peek(4) + 5;
    in.skip(4);
    if (log > max_log)
        return 0;
    // `remaining` is what is left of the table's 1 << log cells, plus one; each count is coded
    // in as few bits as the values still possible need.
    int remaining = (1 << log) + 1;
    int threshold = 1 << log;
    unsigned width = log + 1;
    unsigned symbol = 0;
    bool after_zero = false;
    while (remaining > 1 && symbol <= max_symbol) {
        if (after_zero) {
            // A zero count is followed by 2-bit repeat fields: that many more zeros, a 3 going on.
            unsigned zeros = symbol;
            for (;;) {
                const unsigned repeat = in.peek(2);
                in.skip(2);
                zeros += repeat;
                if (zeros > max_symbol + 1)
                    return 0;
                if (repeat != 3)
                    break;
            }
            if (in.pos > size * 8)
                return 0;
            while (symbol < zeros)
                out->counts[symbol++] = 0;
            if (symbol > max_symbol)
                return 0;
        }
        const int max = 2 * threshold - 1 - remaining;
        const int wide = static_cast<int>(in.peek(width));
        int value = wide & (threshold - 1);  // the low width - 1 bits
        if (value < max) {
            in.skip(width - 1);
        } else {
            value = wide;
            if (value >= threshold)
                value -= max;
            in.skip(width);
        }
        const int count = value - 1;
        remaining -= count < 0 ? -count : count;
        out->counts[symbol++] = static_cast<std::int16_t>(count);
        after_zero = count == 0;
        while (remaining < threshold) {
            --width;
            threshold >>= 1;
        }
        if (in.pos > size * 8)
            return 0;
    }
    if (remaining != 1 || in.pos > size * 8)
        return 0;
    out->symbol_count = symbol;
    out->log = log;
    return (in.pos + 7) >> 3;
}

bool spread_symbols(const distribution& dist, std::uint8_t* symbols)
{
    const unsigned size = 1u << dist.log;
    const unsigned mask = size - 1;
    // "Less than one" symbols take one cell each at the top of the table.
    unsigned top = size;
    for (unsigned s = 0; s < dist.symbol_count; ++s) {
        if (dist.counts[s] == -1) {
            if (top == 0)
                return false;
            symbols[--top] = static_cast<std::uint8_t>(s);
        }
    }
    // The others in runs, in the order of the symbols, eight cells a write; then each run's
    // cells are taken in that order and dealt out `step` apart over the cells below the top.
    std::uint8_t runs[(1u << max_fse_log) + 8];
    unsigned filled = 0;
    for (unsigned s = 0; s < dist.symbol_count; ++s) {
        const int count = dist.counts[s];
        if (count <= 0)
            continue;
        if (static_cast<unsigned>(count) > top - filled)
            return false;
        const std::uint64_t run = 0x0101010101010101ull * s;
        for (int i = 0; i < count; i += 8)
            std::memcpy(runs + filled + i, &run, 8);
        filled += static_cast<unsigned>(count);
    }
    if (filled != top)
        return false;
    const unsigned step = (size >> 1) + (size >> 3) + 3;
    unsigned position = 0;
    if (top == size) {
        // Four cells a round from one position: a table has at least 32 cells.
        for (unsigned i = 0; i < filled; i += 4) {
            symbols[position] = runs[i];
            symbols[(position + step) & mask] = runs[i + 1];
            symbols[(position + 2 * step) & mask] = runs[i + 2];
            symbols[(position + 3 * step) & mask] = runs[i + 3];
            position = (position + 4 * step) & mask;
        }
    } else {
        for (unsigned i = 0; i < filled; ++i) {
            symbols[position] = runs[i];
            do
                position = (position + step) & mask;
            while (position >= top);
        }
    }
    // A sound distribution visits every cell once and comes back to the start.
    return position == 0;
}

bool build_fse_table(const distribution& dist, fse_cell* table)
{
    std::uint8_t symbols[1u << max_fse_log];
    if (!spread_symbols(dist, symbols))
        return false;
    const unsigned size = 1u << dist.log;
    number_cells(dist, symbols, [&](unsigned u, unsigned s, unsigned n) {
        const unsigned bits = dist.log - zstd_bits::highest_bit(n);
        table[u].symbol = static_cast<std::uint8_t>(s);
        table[u].bits = static_cast<std::uint8_t>(bits);
        table[u].next_base = static_cast<std::uint16_t>((n << bits) - size);
    });
    return true;
}

namespace {

constexpr unsigned max_weight_log = 6;
constexpr unsigned max_weights = 255;

// Weights coded with FSE: two states over one table take turns until the stream runs out;
// the state that did not run out gives the last weight.
bool read_fse_weights(const std::uint8_t* src, std::size_t size, std::uint8_t* weights, unsigned* count)
{
    distribution dist;
    const std::size_t header = read_distribution(src, size, max_weight_log, max_huffman_bits, &dist);
    if (header == 0)
        return false;
    fse_cell table[1u << max_weight_log];
    if (!build_fse_table(dist, table))
        return false;
    zstd_bits::backward bits;
    if (!zstd_bits::backward_init(&bits, src + header, size - header))
        return false;
    unsigned state1 = static_cast<unsigned>(zstd_bits::backward_read(&bits, dist.log));
    unsigned state2 = static_cast<unsigned>(zstd_bits::backward_read(&bits, dist.log));
    zstd_bits::backward_refill(&bits);
    unsigned n = 0;
    for (;;) {
        if (n + 2 > max_weights)
            return false;
        weights[n++] = table[state1].symbol;
        state1 = table[state1].next_base + static_cast<unsigned>(zstd_bits::backward_read(&bits, table[state1].bits));
        zstd_bits::backward_refill(&bits);
        if (bits.consumed > 64) {
            weights[n++] = table[state2].symbol;
            break;
        }
        weights[n++] = table[state2].symbol;
        state2 = table[state2].next_base + static_cast<unsigned>(zstd_bits::backward_read(&bits, table[state2].bits));
        zstd_bits::backward_refill(&bits);
        if (bits.consumed > 64) {
            weights[n++] = table[state1].symbol;
            break;
        }
    }
    *count = n;
    return true;
}

}  // namespace

std::size_t read_huffman_table(const std::uint8_t* src, std::size_t size, huffman_table* table)
{
    if (size == 0)
        return 0;
    std::uint8_t weights[256];
    unsigned count = 0;
    std::size_t used;
    const unsigned header = src[0];
    if (header < 128) {
        if (header == 0 || header > size - 1)
            return 0;
        if (!read_fse_weights(src + 1, header, weights, &count))
            return 0;
        used = 1 + header;
    } else {
        count = header - 127;
        const std::size_t bytes = (count + 1) / 2;
        if (bytes > size - 1)
            return 0;
        for (unsigned i = 0; i < count; ++i) {
            const std::uint8_t b = src[1 + i / 2];
            weights[i] = static_cast<std::uint8_t>(i % 2 == 0 ? b >> 4 : b & 15);
        }
        used = 1 + bytes;
    }
    // The last symbol's weight is implied: it completes the code's total to a power of two.
    std::uint32_t total = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (weights[i] > max_huffman_bits)
            return 0;
        if (weights[i] > 0)
            total += 1u << (weights[i] - 1);
    }
    if (total == 0)
        return 0;
    const unsigned max_bits = zstd_bits::highest_bit(total) + 1;
    if (max_bits > max_huffman_bits)
        return 0;
    const std::uint32_t left = (1u << max_bits) - total;
    if ((left & (left - 1)) != 0)
        return 0;
    weights[count++] = static_cast<std::uint8_t>(zstd_bits::highest_bit(left) + 1);
    unsigned ones = 0;
    for (unsigned i = 0; i < count; ++i)
        ones += weights[i] == 1;
    // A complete prefix code has an even number, at least two, of longest codes.
    if (ones < 2 || ones % 2 != 0)
        return 0;

    // Codes in order of weight, then of symbol: the longest (weight 1) get the lowest values.
    // Each weight's codes start where the lighter ones' end.
    unsigned start[max_huffman_bits + 2] = {};
    for (unsigned i = 0; i < count; ++i)
        start[weights[i]] += 1;
    unsigned position = 0;
    for (unsigned w = 1; w <= max_bits; ++w) {
        const unsigned symbols_of_weight = start[w];
        start[w] = position;
        position += symbols_of_weight << (w - 1);
    }
    if (position != (1u << max_bits))
        return 0;
    std::uint16_t* const cells = table->cells;
    for (unsigned s = 0; s < count; ++s) {
        const unsigned w = weights[s];
        if (w == 0)
            continue;
        const unsigned span = 1u << (w - 1);
        const auto cell = static_cast<std::uint16_t>(s << 8 | (max_bits + 1 - w));
        std::uint16_t* const at = cells + start[w];
        start[w] += span;
        if (span >= 4) {
            const std::uint64_t four = 0x0001000100010001ull * cell;
            for (unsigned i = 0; i < span; i += 4)
                std::memcpy(at + i, &four, 8);
        } else {
            at[0] = cell;
            if (span == 2)
                at[1] = cell;
        }
    }
    table->max_bits = max_bits;
    return used;
}

}  // namespace zstd_entropy
