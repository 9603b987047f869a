#include "codec/zstd_decoder.h"

#include "codec/xxhash64.h"
#include "codec/zstd_bits.h"
#include "codec/zstd_entropy.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

namespace {

using zstd_bits::backward;
using zstd_entropy::distribution;
using zstd_entropy::fse_cell;
using zstd_entropy::huffman_table;

constexpr std::uint32_t frame_magic = 0xFD2FB528u;
constexpr std::size_t block_size_max = 128 * 1024;
// Wide copies write up to this many bytes past what they must, so they are used only where
// the buffers have that much room left.
constexpr std::size_t copy_slack = 32;

std::uint32_t le_bytes(const std::uint8_t* p, unsigned count)
{
    std::uint32_t v = 0;
    for (unsigned i = count; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}

// ---- Sequence tables ----------------------------------------------------------------------

// A state of a sequence table with the value its symbol stands for: base plus `extra` bits.
// The three tables of a block lie in one array, each in its own section, and a state is an
// index into the whole array: next_base already counts the section's start.
struct seq_cell {
    std::uint32_t base;
    std::uint16_t next_base;
    std::uint8_t bits;
    std::uint8_t extra;
};

constexpr unsigned seq_section_cells = 1u << zstd_entropy::max_fse_log;

struct seq_kind {
    unsigned max_log;
    unsigned max_symbol;
    const std::uint32_t* bases;
    const std::uint8_t* extras;
    unsigned section;  // 0 literal lengths, 1 offsets, 2 match lengths
};

constexpr std::uint32_t literal_length_bases[36] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,   14,   15,   16,   18,
    20, 22, 24, 28, 32, 40, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr std::uint8_t literal_length_extras[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  1,
                                                    1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::uint32_t match_length_bases[53] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  12,  13,  14,   15,   16,   17,   18,    19,    20,
    21, 22, 23, 24, 25, 26, 27, 28, 29,  30,  31,  32,   33,   34,   35,   37,    39,    41,
    43, 47, 51, 59, 67, 83, 99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
constexpr std::uint8_t match_length_extras[53] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                                                  2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Offset code c stands for the value 1 << c plus c extra bits.
constexpr auto offset_tables = [] {
    struct {
        std::uint32_t bases[32];
        std::uint8_t extras[32];
    } t{};
    for (unsigned c = 0; c < 32; ++c) {
        t.bases[c] = std::uint32_t{1} << c;
        t.extras[c] = static_cast<std::uint8_t>(c);
    }
    return t;
}();

constexpr seq_kind literal_lengths{9, 35, literal_length_bases, literal_length_extras, 0};
constexpr seq_kind offsets{8, 31, offset_tables.bases, offset_tables.extras, 1};
constexpr seq_kind match_lengths{9, 52, match_length_bases, match_length_extras, 2};

// The distributions used when a block names its table "predefined".
constexpr std::int16_t literal_length_default[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2,
                                                     2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr std::int16_t match_length_default[53] = {1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
constexpr std::int16_t offset_default[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1,
                                             1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};

// Spreads a distribution into the 1 << dist.log cells of its kind's section.
bool build_seq_table(const distribution& dist, const seq_kind& kind, seq_cell* cells)
{
    std::uint8_t symbols[seq_section_cells];
    if (!zstd_entropy::spread_symbols(dist, symbols))
        return false;
    const unsigned size = 1u << dist.log;
    const unsigned section = kind.section * seq_section_cells;
    // Per symbol, the cell's value fields. A symbol of count c numbers its cells c to 2c - 1,
    // whose highest bits are those of c or one more: the template holds the bits for the first
    // and (in next_base) the number from which one bit fewer is read, so no cell needs a bit
    // scan.
    seq_cell value[256];
    for (unsigned s = 0; s < dist.symbol_count; ++s) {
        const unsigned count = dist.counts[s] < 0 ? 1u : static_cast<unsigned>(dist.counts[s]);
        const unsigned high = count == 0 ? 0 : zstd_bits::highest_bit(count);  // no cell has a symbol of count 0
        value[s] = {kind.bases[s], static_cast<std::uint16_t>(2u << high), static_cast<std::uint8_t>(dist.log - high),
                    kind.extras[s]};
    }
    zstd_entropy::number_cells(dist, symbols, [&](unsigned u, unsigned s, unsigned n) {
        seq_cell cell = value[s];
        const unsigned bits = cell.bits - (n >= cell.next_base ? 1u : 0u);
        cell.next_base = static_cast<std::uint16_t>(section + (n << bits) - size);
        cell.bits = static_cast<std::uint8_t>(bits);
        cells[u] = cell;
    });
    return true;
}

struct seq_table {
    seq_cell cells[seq_section_cells];
    unsigned log;
};

struct predefined_tables {
    seq_table literal_length, offset, match_length;
    bool ok;
};

const predefined_tables& predefined()
{
    static const predefined_tables tables = [] {
        predefined_tables t{};
        distribution d{};
        bool ok = true;
        std::memcpy(d.counts, literal_length_default, sizeof literal_length_default);
        d.symbol_count = 36;
        d.log = t.literal_length.log = 6;
        ok = ok && build_seq_table(d, literal_lengths, t.literal_length.cells);
        std::memcpy(d.counts, offset_default, sizeof offset_default);
        d.symbol_count = 29;
        d.log = t.offset.log = 5;
        ok = ok && build_seq_table(d, offsets, t.offset.cells);
        std::memcpy(d.counts, match_length_default, sizeof match_length_default);
        d.symbol_count = 53;
        d.log = t.match_length.log = 6;
        ok = ok && build_seq_table(d, match_lengths, t.match_length.cells);
        t.ok = ok;
        return t;
    }();
    return tables;
}

// ---- Frame state --------------------------------------------------------------------------

// What one block leaves to the next within a frame: the Huffman table of the literals, the
// three sequence tables (literal lengths, offsets, match lengths, each in its section of
// `cells`, valid once its log is known) and the repeat offsets.
struct frame_state {
    huffman_table huffman;  // read only once have_huffman is set
    bool have_huffman = false;
    seq_cell cells[3 * seq_section_cells];
    int logs[3] = {-1, -1, -1};
    std::uint32_t repeat[3] = {1, 4, 8};
};

struct output {
    std::uint8_t* begin;
    std::uint8_t* at;
    std::uint8_t* end;        // of the whole buffer: room for wide copies
    std::uint8_t* block_end;  // of what the current block may write
};

// ---- Literals -----------------------------------------------------------------------------

inline void decode_symbol(backward* r, const std::uint16_t* cells, unsigned max_bits, std::uint8_t* out)
{
    const std::uint16_t cell = cells[zstd_bits::backward_peek(r, max_bits)];
    *out = static_cast<std::uint8_t>(cell >> 8);
    r->consumed += cell & 0xFF;
}

// A stream read in rounds of five symbols (at most 55 bits) where no refill needs a check.
// `window` holds the bits not yet used at its top, so a symbol's lookup waits only for the
// shift by the one before's length, and a marker bit below them: set in the loaded word's
// lowest bit, which a round never reaches, it counts the bits used as the zeros below it.
struct fast_stream {
    const std::uint8_t* ptr;
    std::uint64_t window;
};

[[gnu::always_inline]] inline void refill_within(fast_stream* f, unsigned consumed)
{
    f->ptr -= consumed >> 3;
    f->window = (zstd_bits::load_le64(f->ptr) | 1) << (consumed & 7);
}

[[gnu::always_inline]] inline void refill_within(fast_stream* f)
{
    refill_within(f, static_cast<unsigned>(__builtin_ctzll(f->window)));
}

// The stream's first refill may move its view back one byte (a fresh stream has used up to 8
// bits), each later one up to 7: this many rounds keep the view inside the stream.
inline std::size_t safe_rounds(const backward& r)
{
    const std::size_t before = static_cast<std::size_t>(r.ptr - r.begin);
    return before == 0 || r.consumed > 8 ? 0 : (before - 1) / 7;
}

// After a round's refill at most 7 bits are used: each later round takes at most 7 bytes more.
// The rounds `symbols` more symbols of the stream `f` (read from r's bytes) can have.
inline std::size_t rounds_left(const fast_stream& f, const backward& r, std::size_t symbols)
{
    const std::size_t by_bytes = static_cast<std::size_t>(f.ptr - r.begin) / 7;
    return by_bytes < symbols / 5 ? by_bytes : symbols / 5;
}

[[gnu::always_inline]] inline fast_stream fast_begin(const backward& r)
{
    fast_stream f{r.ptr, 0};
    refill_within(&f, r.consumed);
    return f;
}

[[gnu::always_inline]] inline void fast_end(const fast_stream& f, backward* r)
{
    r->ptr = f.ptr;
    r->bits = zstd_bits::load_le64(f.ptr);
    r->consumed = static_cast<unsigned>(__builtin_ctzll(f.window));
}

// A table of at least one bit, given as 64 - max_bits.
[[gnu::always_inline]] inline void decode_symbol_fast(fast_stream* f, const std::uint16_t* cells, unsigned shift,
                                                      std::uint8_t* out)
{
    const std::uint16_t cell = cells[f->window >> shift];
    *out = static_cast<std::uint8_t>(cell >> 8);
    // The length is the low byte (below 64): the shift takes it without a step of its own.
    f->window <<= cell & 63;
}

// Decodes symbols until `out` reaches `end`, then the stream must be used up exactly.
bool finish_stream(backward* r, const huffman_table& table, std::uint8_t* out, const std::uint8_t* end)
{
    while (out < end) {
        zstd_bits::backward_refill(r);
        decode_symbol(r, table.cells, table.max_bits, out++);
    }
    return zstd_bits::backward_done(r);
}

bool decode_one_stream(const std::uint8_t* src, std::size_t size, const huffman_table& table, std::uint8_t* out,
                       std::size_t count)
{
    backward r;
    if (!zstd_bits::backward_init(&r, src, size))
        return false;
    std::uint8_t* const end = out + count;
    const std::uint16_t* const cells = table.cells;
    const unsigned shift = 64 - table.max_bits;
    std::size_t rounds = safe_rounds(r);
    if (rounds > count / 5)
        rounds = count / 5;
    if (rounds > 0) {
        fast_stream f = fast_begin(r);
        // The rounds are counted again once done: they use fewer bytes than the bound allows.
        while (rounds > 0) {
            for (; rounds > 0; --rounds) {
                decode_symbol_fast(&f, cells, shift, out);
                decode_symbol_fast(&f, cells, shift, out + 1);
                decode_symbol_fast(&f, cells, shift, out + 2);
                decode_symbol_fast(&f, cells, shift, out + 3);
                decode_symbol_fast(&f, cells, shift, out + 4);
                out += 5;
                refill_within(&f);
            }
            rounds = rounds_left(f, r, static_cast<std::size_t>(end - out));
        }
        fast_end(f, &r);
    }
    const unsigned mb = table.max_bits;
    while (end - out >= 4 && zstd_bits::backward_refill(&r)) {
        decode_symbol(&r, cells, mb, out);
        decode_symbol(&r, cells, mb, out + 1);
        decode_symbol(&r, cells, mb, out + 2);
        decode_symbol(&r, cells, mb, out + 3);
        out += 4;
    }
    return finish_stream(&r, table, out, end);
}

bool decode_four_streams(const std::uint8_t* src, std::size_t size, const huffman_table& table, std::uint8_t* out,
                         std::size_t count)
{
    if (size < 6)
        return false;
    const std::size_t size1 = le_bytes(src, 2);
    const std::size_t size2 = le_bytes(src + 2, 2);
    const std::size_t size3 = le_bytes(src + 4, 2);
    const std::size_t streams = size - 6;
    if (size1 > streams || size2 > streams - size1 || size3 > streams - size1 - size2)
        return false;
    const std::size_t size4 = streams - size1 - size2 - size3;
    const std::size_t segment = (count + 3) / 4;
    if (3 * segment > count)
        return false;
    const std::uint8_t* p = src + 6;
    backward r0, r1, r2, r3;
    if (!zstd_bits::backward_init(&r0, p, size1) || !zstd_bits::backward_init(&r1, p + size1, size2) ||
        !zstd_bits::backward_init(&r2, p + size1 + size2, size3) ||
        !zstd_bits::backward_init(&r3, p + size1 + size2 + size3, size4))
        return false;
    const std::uint16_t* const cells = table.cells;
    // The four outputs move on together, a segment apart; the last is the shortest.
    std::uint8_t* o = out;
    std::size_t rounds = (count - 3 * segment) / 5;
    for (const backward* r : {&r0, &r1, &r2, &r3})
        if (safe_rounds(*r) < rounds)
            rounds = safe_rounds(*r);
    const unsigned shift = 64 - table.max_bits;
    if (rounds > 0) {
        fast_stream f0 = fast_begin(r0), f1 = fast_begin(r1), f2 = fast_begin(r2), f3 = fast_begin(r3);
        while (rounds > 0) {
            for (; rounds > 0; --rounds) {
                for (int k = 0; k < 5; ++k) {
                    decode_symbol_fast(&f0, cells, shift, o + k);
                    decode_symbol_fast(&f1, cells, shift, o + segment + k);
                    decode_symbol_fast(&f2, cells, shift, o + 2 * segment + k);
                    decode_symbol_fast(&f3, cells, shift, o + 3 * segment + k);
                }
                o += 5;
                refill_within(&f0);
                refill_within(&f1);
                refill_within(&f2);
                refill_within(&f3);
            }
            // The last stream is the shortest.
            rounds = rounds_left(f3, r3, count - 3 * segment - static_cast<std::size_t>(o - out));
            for (std::size_t more : {rounds_left(f0, r0, rounds * 5), rounds_left(f1, r1, rounds * 5),
                                     rounds_left(f2, r2, rounds * 5)})
                rounds = more < rounds ? more : rounds;
        }
        fast_end(f0, &r0);
        fast_end(f1, &r1);
        fast_end(f2, &r2);
        fast_end(f3, &r3);
    }
    backward r[4] = {r0, r1, r2, r3};
    std::uint8_t* o4[4] = {o, o + segment, o + 2 * segment, o + 3 * segment};
    std::uint8_t* const end[4] = {out + segment, out + 2 * segment, out + 3 * segment, out + count};
    const unsigned mb = table.max_bits;
    // While the last has four symbols to go, so have the others.
    while (end[3] - o4[3] >= 4) {
        // All four are refilled, whichever falls short.
        const bool full0 = zstd_bits::backward_refill(&r[0]);
        const bool full1 = zstd_bits::backward_refill(&r[1]);
        const bool full2 = zstd_bits::backward_refill(&r[2]);
        const bool full3 = zstd_bits::backward_refill(&r[3]);
        if (!(full0 && full1 && full2 && full3))
            break;
        for (int k = 0; k < 4; ++k) {
            decode_symbol(&r[0], cells, mb, o4[0] + k);
            decode_symbol(&r[1], cells, mb, o4[1] + k);
            decode_symbol(&r[2], cells, mb, o4[2] + k);
            decode_symbol(&r[3], cells, mb, o4[3] + k);
        }
        o4[0] += 4;
        o4[1] += 4;
        o4[2] += 4;
        o4[3] += 4;
    }
    for (int s = 0; s < 4; ++s)
        if (!finish_stream(&r[s], table, o4[s], end[s]))
            return false;
    return true;
}

struct literals {
    const std::uint8_t* data;
    std::size_t size;
    const std::uint8_t* readable_end;  // wide copies may read up to here
};

// Reads the literals section at the start of a compressed block. Returns the bytes it takes,
// 0 when damaged. At most `max_size` literals are accepted (what the block may still write).
std::size_t read_literals(const std::uint8_t* block, std::size_t block_size, std::size_t max_size, frame_state* state,
                          std::uint8_t* buffer, std::size_t buffer_room, literals* lit)
{
    if (block_size == 0)
        return 0;
    const unsigned type = block[0] & 3;
    const unsigned format = (block[0] >> 2) & 3;
    if (type <= 1) {
        std::size_t header;
        std::size_t size;
        if ((format & 1) == 0) {
            header = 1;
            size = block[0] >> 3;
        } else {
            header = format == 1 ? 2 : 3;
            if (block_size < header)
                return 0;
            size = le_bytes(block, static_cast<unsigned>(header)) >> 4;
        }
        if (size > max_size)
            return 0;
        if (type == 0) {  // raw: the bytes stand in the block
            if (size > block_size - header)
                return 0;
            *lit = {block + header, size, block + block_size};
            return header + size;
        }
        if (block_size - header < 1)  // RLE: one byte, repeated
            return 0;
        std::memset(buffer, block[header], size);
        *lit = {buffer, size, buffer + buffer_room};
        return header + 1;
    }

    const std::size_t header = format <= 1 ? 3 : format + 2;
    if (block_size < header)
        return 0;
    std::uint64_t h = 0;
    for (std::size_t i = header; i-- > 0;)
        h = h << 8 | block[i];
    const unsigned width = format <= 1 ? 10 : format == 2 ? 14 : 18;
    const std::size_t size = static_cast<std::size_t>((h >> 4) & ((1u << width) - 1));
    const std::size_t compressed = static_cast<std::size_t>((h >> (4 + width)) & ((1u << width) - 1));
    if (size > max_size || compressed > block_size - header)
        return 0;
    const std::uint8_t* p = block + header;
    std::size_t left = compressed;
    if (type == 2) {
        const std::size_t tree = zstd_entropy::read_huffman_table(p, left, &state->huffman);
        if (tree == 0)
            return 0;
        state->have_huffman = true;
        p += tree;
        left -= tree;
    } else if (!state->have_huffman) {  // treeless: the table of an earlier block of the frame
        return 0;
    }
    const bool ok = format == 0 ? decode_one_stream(p, left, state->huffman, buffer, size)
                                : decode_four_streams(p, left, state->huffman, buffer, size);
    if (!ok)
        return 0;
    *lit = {buffer, size, buffer + buffer_room};
    return header + compressed;
}

// ---- Sequences ----------------------------------------------------------------------------

// Reads one table's mode and description into its section. Returns the bytes taken, or -1
// when damaged.
long read_seq_table(unsigned mode, const std::uint8_t* p, std::size_t left, const seq_kind& kind,
                    const seq_table& fixed, frame_state* state)
{
    seq_cell* const cells = state->cells + kind.section * seq_section_cells;
    int* const log = &state->logs[kind.section];
    switch (mode) {
    case 0:
        std::memcpy(cells, fixed.cells, sizeof(seq_cell) << fixed.log);
        *log = static_cast<int>(fixed.log);
        return 0;
    case 1:
        if (left < 1 || p[0] > kind.max_symbol)
            return -1;
        cells[0] = {kind.bases[p[0]], static_cast<std::uint16_t>(kind.section * seq_section_cells), 0, kind.extras[p[0]]};
        *log = 0;
        return 1;
    case 2: {
        distribution dist;
        const std::size_t used = zstd_entropy::read_distribution(p, left, kind.max_log, kind.max_symbol, &dist);
        if (used == 0 || !build_seq_table(dist, kind, cells))
            return -1;
        *log = static_cast<int>(dist.log);
        return static_cast<long>(used);
    }
    default:  // repeat: the table of the previous block that had sequences
        return *log >= 0 ? 0 : -1;
    }
}

// Copies 16 bytes at a time: up to 31 bytes past `size` are written, and read from `src`. The
// source may be behind the destination by 16 bytes or more (a match repeating what it copied).
inline void wide_copy(std::uint8_t* dst, const std::uint8_t* src, std::size_t size)
{
    std::memcpy(dst, src, 16);
    if (size <= 16)
        return;
    std::uint8_t* const end = dst + size;
    dst += 16;
    src += 16;
    do {
        std::memcpy(dst, src, 16);
        std::memcpy(dst + 16, src + 16, 16);
        dst += 32;
        src += 32;
    } while (dst < end);
}

// A match whose offset is below 16 repeats a short pattern. Its first 8 bytes are placed so that
// the source then lies 8 bytes or more behind, a multiple of the offset, and the rest goes 8
// bytes at a time; up to 7 bytes past `length` are written. offset is 1 to 15.
inline void short_offset_copy(std::uint8_t* op, std::size_t offset, std::size_t length)
{
    const std::uint8_t* match = op - offset;
    std::uint8_t* const end = op + length;
    if (offset < 8) {
        static constexpr std::uint8_t advance[8] = {0, 1, 2, 1, 4, 4, 4, 4};
        static constexpr std::uint8_t back[8] = {0, 8, 8, 7, 8, 9, 10, 11};
        op[0] = match[0];
        op[1] = match[1];
        op[2] = match[2];
        op[3] = match[3];
        match += advance[offset];
        std::memcpy(op + 4, match, 4);
        match -= back[offset];
    } else {
        std::memcpy(op, match, 8);
    }
    op += 8;
    match += 8;
    while (op < end) {
        std::memcpy(op, match, 8);
        op += 8;
        match += 8;
    }
}

// Exactly `length` bytes of a match: near the buffer's end, where no byte past it may be written.
// A match may overlap what it writes (offset below length): it repeats the last `offset` bytes,
// so it is copied in chunks that never overlap, each twice as long as the one before.
void exact_match_copy(std::uint8_t* op, std::size_t offset, std::size_t length)
{
    const std::uint8_t* match = op - offset;
    if (offset >= length) {
        std::memcpy(op, match, length);
        return;
    }
    std::size_t left = length;
    while (left > 0) {
        const std::size_t gap = static_cast<std::size_t>(op - match);
        const std::size_t n = gap < left ? gap : left;
        std::memcpy(op, match, n);
        op += n;
        left -= n;
    }
}

// Out of line: the loop gets the registers to itself.
[[gnu::noinline]] bool decode_sequences(const std::uint8_t* p, std::size_t left, frame_state* state, output* out,
                                        literals* lit)
{
    if (left < 1)
        return false;
    std::size_t count = p[0];
    std::size_t header = 1;
    if (count >= 128) {
        if (count < 255) {
            if (left < 2)
                return false;
            count = ((count - 128) << 8) + p[1];
            header = 2;
        } else {
            if (left < 3)
                return false;
            count = p[1] + (static_cast<std::size_t>(p[2]) << 8) + 0x7F00;
            header = 3;
        }
    }
    // Everything the loop touches is held in locals: the compiler must assume that every byte
    // written to the output could change what a pointer in memory refers to, and would reload
    // them all after each copy.
    std::uint8_t* op = out->at;
    std::uint8_t* const begin = out->begin;
    std::uint8_t* const block_end = out->block_end;
    std::uint8_t* const out_end = out->end;
    const std::uint8_t* litp = lit->data;
    const std::uint8_t* const lit_end = lit->data + lit->size;
    const std::uint8_t* const lit_readable = lit->readable_end;
    if (count == 0) {  // the literals are the whole block, and nothing follows them
        const std::size_t n = lit->size;
        if (header != left || n > static_cast<std::size_t>(block_end - op))
            return false;
        std::memcpy(op, litp, n);
        out->at = op + n;
        return true;
    }
    if (left - header < 1)
        return false;
    const unsigned modes = p[header];
    if ((modes & 3) != 0)
        return false;
    p += header + 1;
    left -= header + 1;

    const predefined_tables& fixed = predefined();
    if (!fixed.ok)
        return false;
    const long ll_used = read_seq_table(modes >> 6, p, left, literal_lengths, fixed.literal_length, state);
    if (ll_used < 0)
        return false;
    p += ll_used;
    left -= static_cast<std::size_t>(ll_used);
    const long of_used = read_seq_table((modes >> 4) & 3, p, left, offsets, fixed.offset, state);
    if (of_used < 0)
        return false;
    p += of_used;
    left -= static_cast<std::size_t>(of_used);
    const long ml_used = read_seq_table((modes >> 2) & 3, p, left, match_lengths, fixed.match_length, state);
    if (ml_used < 0)
        return false;
    p += ml_used;
    left -= static_cast<std::size_t>(ml_used);

    backward bits;
    if (!zstd_bits::backward_init(&bits, p, left))
        return false;
    const seq_cell* const cells = state->cells;
    std::size_t ll_state =
        static_cast<std::size_t>(zstd_bits::backward_read(&bits, static_cast<unsigned>(state->logs[0])));
    std::size_t of_state = seq_section_cells + static_cast<std::size_t>(zstd_bits::backward_read(
                                                   &bits, static_cast<unsigned>(state->logs[1])));
    std::size_t ml_state = 2 * seq_section_cells + static_cast<std::size_t>(zstd_bits::backward_read(
                                                       &bits, static_cast<unsigned>(state->logs[2])));
    std::size_t rep0 = state->repeat[0], rep1 = state->repeat[1], rep2 = state->repeat[2];
    // How far a sequence may end (output) and its literals reach (input) for the fast path.
    std::uint8_t* const fast_out = out_end - block_end >= static_cast<std::ptrdiff_t>(copy_slack) ? block_end
                                   : out_end - op >= static_cast<std::ptrdiff_t>(copy_slack)      ? out_end - copy_slack
                                                                                                  : op;
    // The literals' limit is an address as a number, 0 (never met) where they have less room
    // than a wide copy.
    const std::uintptr_t fast_lit =
        lit_readable - lit_end >= static_cast<std::ptrdiff_t>(copy_slack) ? reinterpret_cast<std::uintptr_t>(lit_end)
        : lit_readable - litp >= static_cast<std::ptrdiff_t>(copy_slack)
            ? reinterpret_cast<std::uintptr_t>(lit_readable - copy_slack)
            : 0;

    for (std::size_t n = count; n-- > 0;) {
        zstd_bits::backward_refill(&bits);
        const seq_cell ll = cells[ll_state];
        const seq_cell of = cells[of_state];
        const seq_cell ml = cells[ml_state];
        // Offset values 1-3 name one of the last three offsets (shifted by one after an empty
        // literal run, which only literal length code 0 gives); larger ones, from the codes with
        // two extra bits or more, are new offsets, plus 3.
        std::size_t offset;
        if (of.extra > 1) {
            offset = of.base + static_cast<std::size_t>(zstd_bits::backward_read(&bits, of.extra)) - 3;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = offset;
        } else {
            const std::size_t index =
                of.base + static_cast<std::size_t>(zstd_bits::backward_read(&bits, of.extra)) - (ll.base != 0);
            if (index == 0) {
                offset = rep0;
            } else {
                // index 3 is the last offset less one; 0 is caught where the offset is checked.
                offset = index == 1 ? rep1 : index == 2 ? rep2 : rep0 - 1;
                if (index != 1)
                    rep2 = rep1;
                rep1 = rep0;
                rep0 = offset;
            }
        }
        // Most length codes have no extra bits: those reads are skipped, off the bits' chain.
        std::size_t match_length = ml.base;
        if (ml.extra != 0)
            match_length += static_cast<std::size_t>(zstd_bits::backward_read(&bits, ml.extra));
        // A refill holds 57 bits and the three states take at most 26: a second refill is needed
        // only when the extra bits of the three values pass 31.
        if (of.extra + ml.extra + ll.extra > 31)
            zstd_bits::backward_refill(&bits);
        std::size_t literal_length = ll.base;
        if (ll.extra != 0)
            literal_length += static_cast<std::size_t>(zstd_bits::backward_read(&bits, ll.extra));
        if (n != 0) {
            ll_state = ll.next_base + static_cast<std::size_t>(zstd_bits::backward_read(&bits, ll.bits));
            ml_state = ml.next_base + static_cast<std::size_t>(zstd_bits::backward_read(&bits, ml.bits));
            of_state = of.next_base + static_cast<std::size_t>(zstd_bits::backward_read(&bits, of.bits));
        }

        // Away from the ends of the buffers copies may go past what they must; there one check
        // stands for those that the block's limit, the output and the literals need.
        if (static_cast<std::ptrdiff_t>(literal_length + match_length) <= fast_out - op &&
            reinterpret_cast<std::uintptr_t>(litp) + literal_length <= fast_lit) {
            if (offset - 1 >= static_cast<std::size_t>(op - begin) + literal_length)
                return false;
            std::memcpy(op, litp, 16);
            if (literal_length > 16)
                wide_copy(op + 16, litp + 16, literal_length - 16);
            op += literal_length;
            litp += literal_length;
            if (offset >= 16)
                wide_copy(op, op - offset, match_length);
            else
                short_offset_copy(op, offset, match_length);
        } else {
            // The sequence must stay within the literals, within what the block may write, and
            // copy from what is already written.
            if (literal_length > static_cast<std::size_t>(lit_end - litp) ||
                literal_length + match_length > static_cast<std::size_t>(block_end - op) ||
                offset - 1 >= static_cast<std::size_t>(op - begin) + literal_length)
                return false;
            std::memcpy(op, litp, literal_length);
            op += literal_length;
            litp += literal_length;
            exact_match_copy(op, offset, match_length);
        }
        op += match_length;
    }
    const std::size_t last = static_cast<std::size_t>(lit_end - litp);
    if (!zstd_bits::backward_done(&bits) || last > static_cast<std::size_t>(block_end - op))
        return false;
    std::memcpy(op, litp, last);
    state->repeat[0] = static_cast<std::uint32_t>(rep0);
    state->repeat[1] = static_cast<std::uint32_t>(rep1);
    state->repeat[2] = static_cast<std::uint32_t>(rep2);
    out->at = op + last;
    return true;
}

// ---- Frame --------------------------------------------------------------------------------

struct frame_header {
    std::size_t size;
    std::uint64_t window;
    bool has_content_size;
    std::uint64_t content_size;
    bool checksum;
};

bool read_frame_header(const std::uint8_t* src, std::size_t size, frame_header* h)
{
    if (size < 5 || le_bytes(src, 4) != frame_magic)
        return false;
    const unsigned descriptor = src[4];
    const unsigned fcs_flag = descriptor >> 6;
    const bool single_segment = (descriptor >> 5) & 1;
    if (descriptor & 0x08)  // reserved
        return false;
    h->checksum = (descriptor >> 2) & 1;
    const unsigned dict_bytes[4] = {0, 1, 2, 4};
    const unsigned fcs_bytes[4] = {single_segment ? 1u : 0u, 2, 4, 8};
    const std::size_t dict_size = dict_bytes[descriptor & 3];
    const std::size_t fcs_size = fcs_bytes[fcs_flag];
    const std::size_t window_size = single_segment ? 0 : 1;
    h->size = 5 + window_size + dict_size + fcs_size;
    if (size < h->size)
        return false;
    std::size_t at = 5;
    if (!single_segment) {
        const unsigned exponent = src[at] >> 3;
        const unsigned mantissa = src[at] & 7;
        const std::uint64_t base = std::uint64_t{1} << (10 + exponent);
        h->window = base + base / 8 * mantissa;
        ++at;
    }
    // A dictionary id of 0 means none; any other names a dictionary this decoder does not have.
    if (dict_size > 0 && le_bytes(src + at, static_cast<unsigned>(dict_size)) != 0)
        return false;
    at += dict_size;
    h->has_content_size = fcs_size > 0;
    h->content_size = 0;
    for (std::size_t i = fcs_size; i-- > 0;)
        h->content_size = h->content_size << 8 | src[at + i];
    if (fcs_size == 2)
        h->content_size += 256;
    if (single_segment)
        h->window = h->content_size;
    return true;
}

}  // namespace

bool zstd_decode_frame(const std::uint8_t* src, std::size_t src_size, std::uint8_t* dst, std::size_t dst_size,
                       std::size_t* consumed)
{
    if (!src || !consumed || (!dst && dst_size > 0))
        return false;
    frame_header header{};
    if (!read_frame_header(src, src_size, &header))
        return false;
    if (header.has_content_size && header.content_size != dst_size)
        return false;
    const std::size_t block_limit =
        header.window < block_size_max ? static_cast<std::size_t>(header.window) : block_size_max;

    // The literals of one block: never more than the block may write, nor than the frame holds.
    const std::size_t literal_room = (dst_size < block_limit ? dst_size : block_limit) + copy_slack;
    // Made at the first compressed block, in one allocation, the literals after the state: a
    // frame of raw and RLE blocks needs neither.
    std::unique_ptr<std::uint8_t[]> storage;
    frame_state* state = nullptr;
    std::uint8_t* literal_buffer = nullptr;

    std::uint8_t empty = 0;
    output out{dst ? dst : &empty, dst ? dst : &empty, dst ? dst + dst_size : &empty, nullptr};
    std::size_t pos = header.size;
    for (;;) {
        if (src_size - pos < 3)
            return false;
        const std::uint32_t block_header = le_bytes(src + pos, 3);
        pos += 3;
        const bool last = block_header & 1;
        const unsigned type = (block_header >> 1) & 3;
        const std::size_t size = block_header >> 3;
        const std::size_t room = static_cast<std::size_t>(out.end - out.at);
        if (size > block_limit)
            return false;
        switch (type) {
        case 0:  // raw
            if (size > src_size - pos || size > room)
                return false;
            if (size > 0)
                std::memcpy(out.at, src + pos, size);
            out.at += size;
            pos += size;
            break;
        case 1:  // RLE: one byte, `size` times
            if (src_size - pos < 1 || size > room)
                return false;
            if (size > 0)
                std::memset(out.at, src[pos], size);
            out.at += size;
            pos += 1;
            break;
        case 2: {
            if (size > src_size - pos)
                return false;
            if (!state) {
                // Not cleared: the bytes past the literals that wide copies read go only where
                // later bytes of the output are written. (The state needs no destructor.)
                storage.reset(new (std::nothrow) std::uint8_t[sizeof(frame_state) + literal_room]);
                if (!storage)
                    return false;
                state = new (storage.get()) frame_state;
                literal_buffer = storage.get() + sizeof(frame_state);
            }
            out.block_end = out.at + (room < block_limit ? room : block_limit);
            const std::size_t max_literals = static_cast<std::size_t>(out.block_end - out.at);
            literals lit;
            const std::size_t used =
                read_literals(src + pos, size, max_literals, state, literal_buffer, literal_room, &lit);
            if (used == 0 || !decode_sequences(src + pos + used, size - used, state, &out, &lit))
                return false;
            pos += size;
            break;
        }
        default:
            return false;
        }
        if (last)
            break;
    }
    const std::size_t produced = static_cast<std::size_t>(out.at - out.begin);
    if (produced != dst_size)
        return false;
    if (header.checksum) {
        if (src_size - pos < 4)
            return false;
        const std::uint32_t expected = le_bytes(src + pos, 4);
        if (static_cast<std::uint32_t>(xxhash64(out.begin, dst_size, 0)) != expected)
            return false;
        pos += 4;
    }
    *consumed = pos;
    return true;
}
