// The entropy tables of the zstd decoder (private to codec/): FSE distributions read from a
// table description and spread into decoding tables, and Huffman tables of literals read from a
// tree description. Every description is untrusted; all tables are of fixed size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zstd_entropy {

constexpr unsigned max_fse_log = 9;
constexpr unsigned max_huffman_bits = 11;

// One state of an FSE table: its symbol, and how the next state is found (next_base plus that
// many bits of the stream).
struct fse_cell {
    std::uint16_t next_base;
    std::uint8_t bits;
    std::uint8_t symbol;
};

// A normalized distribution: counts[s] for s < symbol_count, -1 meaning "less than one".
struct distribution {
    std::int16_t counts[256];
    unsigned symbol_count;
    unsigned log;
};

// Reads a table description of at most max_symbol + 1 symbols and an accuracy log of at most
// max_log. Returns the bytes it takes, or 0 when it is damaged or runs past `size`.
std::size_t read_distribution(const std::uint8_t* src, std::size_t size, unsigned max_log, unsigned max_symbol,
                              distribution* out);

// Places the symbols of a distribution (as read_distribution leaves it) in its 1 << log cells:
// symbols[u] is the symbol of cell u. False when the counts do not fill the cells exactly.
bool spread_symbols(const distribution& dist, std::uint8_t* symbols);

// Calls place(u, symbol, number) for each of the 1 << log cells that spread_symbols filled,
// with the cell's state number: a symbol's cells, in the order of the table, count on from its
// count (from 1 for "less than one").
template <class Place>
inline void number_cells(const distribution& dist, const std::uint8_t* symbols, Place&& place)
{
    std::uint32_t next[256];
    for (unsigned s = 0; s < dist.symbol_count; ++s)
        next[s] = dist.counts[s] < 0 ? 1u : static_cast<std::uint32_t>(dist.counts[s]);
    // Four cells a round (a table has at least 32), their numbers all read before any is stored
    // back: a symbol met again soon waits for one store a round, not one a cell.
    const unsigned size = 1u << dist.log;
    for (unsigned u = 0; u < size; u += 4) {
        const unsigned s0 = symbols[u], s1 = symbols[u + 1], s2 = symbols[u + 2], s3 = symbols[u + 3];
        const std::uint32_t n0 = next[s0];
        const std::uint32_t n1 = next[s1] + (s1 == s0);
        const std::uint32_t n2 = next[s2] + (s2 == s0) + (s2 == s1);
        const std::uint32_t n3 = next[s3] + (s3 == s0) + (s3 == s1) + (s3 == s2);
        next[s0] = n0 + 1;
        next[s1] = n1 + 1;
        next[s2] = n2 + 1;
        next[s3] = n3 + 1;
        place(u, s0, n0);
        place(u + 1, s1, n1);
        place(u + 2, s2, n2);
        place(u + 3, s3, n3);
    }
}

// Spreads a distribution (as read_distribution leaves it) into 1 << log cells.
bool build_fse_table(const distribution& dist, fse_cell* table);

// A Huffman decoding table indexed by the next max_bits bits: each cell holds the code's length
// in its low byte and the symbol above it.
struct huffman_table {
    std::uint16_t cells[1u << max_huffman_bits];
    unsigned max_bits;
};

// Reads a Huffman tree description into `table`. Returns the bytes it takes, or 0 when it is
// damaged or runs past `size`; `table` is then unchanged.
std::size_t read_huffman_table(const std::uint8_t* src, std::size_t size, huffman_table* table);

}  // namespace zstd_entropy
