#include "codec/chd_huffman.h"

#include <cstring>

namespace {

constexpr std::uint32_t max_symbols = 256;
constexpr std::uint32_t max_code_bits = 16;
constexpr std::uint32_t map_symbols = 16;
constexpr std::uint32_t map_bits = 8;
constexpr std::uint32_t helper_symbols = 24;
constexpr std::uint32_t helper_bits = 6;

std::uint64_t load_be64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Up to 32 bits from `position` on, first bit highest, zeros past the end: from one load where
// eight bytes are left.
std::uint32_t peek_bits(const chd_bit_reader* reader, std::uint32_t count)
{
    if (count == 0)
        return 0;
    const std::uint64_t byte = reader->position >> 3;
    const std::uint32_t skip = static_cast<std::uint32_t>(reader->position & 7);
    if (byte < reader->size && reader->size - byte >= 8)
        return static_cast<std::uint32_t>((load_be64(reader->data + byte) << skip) >> (64 - count));
    std::uint64_t window = 0;
    // Five bytes cover 32 bits at any bit offset.
    for (std::uint32_t i = 0; i < 5; ++i) {
        window <<= 8;
        if (byte < reader->size && i < reader->size - byte)
            window |= reader->data[byte + i];
    }
    return static_cast<std::uint32_t>((window << (24 + skip)) >> (64 - count));
}

// The `huff` codec's lookup width: 2048 entries to fill a hunk, where its 16 bits would take
// 65,536 (a table that took longer to build than a DVD hunk to decode).
constexpr std::uint32_t huff_lookup_bits = 11;

// Assigns canonical codes from the longest length down and fills the lookup table, of at most
// `lookup_cap` bits. False when a length exceeds the code's limit or the lengths over- or
// under-fill a level (an unused half at length 1 is allowed, as a code of a single symbol
// needs it).
bool build_code(chd_huffman_code* code, std::uint32_t lookup_cap)
{
    std::uint32_t count[max_code_bits + 1] = {};
    for (std::uint32_t s = 0; s < code->symbols; ++s) {
        if (code->length[s] > code->max_bits)
            return false;
        count[code->length[s]] += 1;
    }
    std::uint32_t start[max_code_bits + 2] = {};
    std::uint32_t next = 0;
    std::uint32_t longest = 0;
    for (std::uint32_t bits = code->max_bits; bits > 0; --bits) {
        const std::uint32_t sum = next + count[bits];
        if (bits != 1 && (sum & 1) != 0)
            return false;
        start[bits] = next;
        next = sum >> 1;
        if (longest == 0 && count[bits] != 0)
            longest = bits;
    }
    if (next > 1)
        return false;
    std::uint32_t width = longest < lookup_cap ? longest : lookup_cap;
    if (width == 0)
        width = 1;
    code->lookup_bits = width;
    code->longest_bits = longest;
    // Codes longer than the lookup: where each length's values begin and end, and their
    // symbols in order of value. They are the lowest values, below the lookup's codes.
    std::uint32_t at = 0;
    for (std::uint32_t bits = longest; bits > width; --bits) {
        code->limit[bits] = (start[bits] + count[bits]) << (longest - bits);
        code->first[bits] = static_cast<std::uint16_t>(start[bits]);
        code->index[bits] = static_cast<std::uint16_t>(at);
        at += count[bits];
    }
    // A complete code covers every entry; only one with an unused half leaves some empty.
    const std::size_t entries = std::size_t{1} << width;
    if (next != 1)
        std::memset(code->lookup, 0, entries * sizeof(code->lookup[0]));
    std::uint32_t placed[max_code_bits + 1] = {};
    for (std::uint32_t s = 0; s < code->symbols; ++s) {
        const std::uint32_t bits = code->length[s];
        if (bits == 0)
            continue;
        const std::uint32_t value = start[bits]++;
        // A code past its level's room would spill into the next prefix's entries.
        if (value >= (1u << bits))
            return false;
        if (bits > width) {
            code->by_code[code->index[bits] + placed[bits]++] = static_cast<std::uint8_t>(s);
            code->lookup[value >> (bits - width)] = chd_huffman_long;
            continue;
        }
        const std::uint32_t shift = width - bits;
        const std::uint16_t entry = static_cast<std::uint16_t>(s << 5 | bits);
        std::uint16_t* const first = code->lookup + (std::size_t{value} << shift);
        const std::size_t span = std::size_t{1} << shift;
        if (span >= 4) {
            const std::uint64_t four = 0x0001000100010001ull * entry;
            for (std::size_t i = 0; i < span; i += 4)
                std::memcpy(first + i, &four, 8);
        } else {
            for (std::size_t i = 0; i < span; ++i)
                first[i] = entry;
        }
    }
    return true;
}

// A code longer than the lookup, from the next longest_bits bits: its length is the first, from
// the longest down, whose codes end above them. -1 where none does (no code begins so).
int decode_long(chd_bit_reader* reader, const chd_huffman_code* code, std::uint32_t value)
{
    const std::uint32_t longest = code->longest_bits;
    for (std::uint32_t bits = longest; bits > code->lookup_bits; --bits) {
        if (value < code->limit[bits]) {
            reader->position += bits;
            return code->by_code[code->index[bits] + (value >> (longest - bits)) - code->first[bits]];
        }
    }
    return -1;
}

}  // namespace

chd_bit_reader chd_bit_reader_over(const std::uint8_t* data, std::size_t size)
{
    return chd_bit_reader{data, data ? size : 0, 0};
}

std::uint32_t chd_bits_read(chd_bit_reader* reader, std::uint32_t count)
{
    if (count > 32)
        count = 32;
    const std::uint32_t value = peek_bits(reader, count);
    reader->position += count;
    return value;
}

bool chd_bits_overrun(const chd_bit_reader* reader)
{
    return reader->position > static_cast<std::uint64_t>(reader->size) * 8;
}

std::size_t chd_bits_bytes_used(const chd_bit_reader* reader)
{
    return static_cast<std::size_t>((reader->position + 7) >> 3);
}

int chd_huffman_decode(chd_bit_reader* reader, const chd_huffman_code* code)
{
    const std::uint16_t entry = code->lookup[peek_bits(reader, code->lookup_bits)];
    if (entry == chd_huffman_long)
        return decode_long(reader, code, peek_bits(reader, code->longest_bits));
    if (entry == 0)
        return -1;
    reader->position += entry & 31;
    return entry >> 5;
}

bool chd_huffman_read_map_code(chd_bit_reader* reader, std::uint16_t* lookup, chd_huffman_code* code)
{
    code->symbols = map_symbols;
    code->max_bits = map_bits;
    code->lookup = lookup;
    std::memset(code->length, 0, sizeof(code->length));
    constexpr std::uint32_t field = 4;
    std::uint32_t s = 0;
    while (s < map_symbols) {
        std::uint32_t bits = chd_bits_read(reader, field);
        if (bits != 1) {
            code->length[s++] = static_cast<std::uint8_t>(bits);
            continue;
        }
        bits = chd_bits_read(reader, field);
        if (bits == 1) {
            code->length[s++] = 1;
            continue;
        }
        const std::uint32_t repeat = chd_bits_read(reader, field) + 3;
        if (repeat > map_symbols - s)
            return false;
        for (std::uint32_t i = 0; i < repeat; ++i)
            code->length[s++] = static_cast<std::uint8_t>(bits);
    }
    return !chd_bits_overrun(reader) && build_code(code, map_bits);
}

bool chd_huff_decode(const std::uint8_t* source, std::size_t source_size, std::uint8_t* dest, std::size_t dest_size,
                     std::uint16_t* lookup)
{
    if (!source || !dest || !lookup)
        return false;
    chd_bit_reader reader = chd_bit_reader_over(source, source_size);

    // The helper code: the first length, then where the rest begin, then 3-bit lengths, 7
    // meaning none and ending the fields (the rest are none too).
    std::uint16_t helper_lookup[1u << helper_bits];
    chd_huffman_code helper{helper_symbols, helper_bits, {}, helper_lookup};
    helper.length[0] = static_cast<std::uint8_t>(chd_bits_read(&reader, 3));
    const std::uint32_t first = chd_bits_read(&reader, 3) + 1;
    std::uint32_t field = 0;
    for (std::uint32_t s = 1; s < helper_symbols; ++s) {
        if (s < first || field == 7)
            continue;
        field = chd_bits_read(&reader, 3);
        helper.length[s] = static_cast<std::uint8_t>(field == 7 ? 0 : field);
    }
    if (!build_code(&helper, helper_bits))
        return false;

    // The 256 lengths: helper symbol v > 0 is length v - 1; 0 repeats the last length 2 to 8
    // times, or more with a wider count after it.
    chd_huffman_code code{max_symbols, max_code_bits, {}, lookup};
    std::uint32_t run_bits = 0;
    for (std::uint32_t left = max_symbols - 9; left != 0; left >>= 1)
        ++run_bits;
    std::uint8_t last = 0;
    std::uint32_t s = 0;
    while (s < max_symbols) {
        const int value = chd_huffman_decode(&reader, &helper);
        if (value < 0 || chd_bits_overrun(&reader))
            return false;
        if (value != 0) {
            last = static_cast<std::uint8_t>(value - 1);
            code.length[s++] = last;
            continue;
        }
        std::uint32_t repeat = chd_bits_read(&reader, 3) + 2;
        if (repeat == 7 + 2)
            repeat += chd_bits_read(&reader, run_bits);
        // The maker never runs past the last symbol; the tail is cut as it does.
        for (; repeat != 0 && s < max_symbols; --repeat)
            code.length[s++] = last;
    }
    if (chd_bits_overrun(&reader) || !build_code(&code, huff_lookup_bits))
        return false;

    // While eight bytes are left from the reader's byte on, a symbol's bits come from one load.
    const std::uint64_t fast_until = source_size >= 8 ? std::uint64_t{source_size - 8} * 8 : 0;
    const std::uint32_t shift = 64 - code.lookup_bits;
    const std::uint16_t* const lookup_table = code.lookup;
    std::size_t i = 0;
    if (source_size >= 8) {
        while (i < dest_size && reader.position < fast_until) {
            // At least 57 bits of the stream.
            const std::uint64_t window = load_be64(source + (reader.position >> 3)) << (reader.position & 7);
            const std::uint16_t entry = lookup_table[window >> shift];
            if (entry == chd_huffman_long) {
                const int value =
                    decode_long(&reader, &code, static_cast<std::uint32_t>(window >> (64 - code.longest_bits)));
                if (value < 0)
                    return false;
                dest[i++] = static_cast<std::uint8_t>(value);
                continue;
            }
            if (entry == 0)
                return false;
            reader.position += entry & 31;
            dest[i++] = static_cast<std::uint8_t>(entry >> 5);
        }
    }
    for (; i < dest_size; ++i) {
        const int value = chd_huffman_decode(&reader, &code);
        if (value < 0)
            return false;
        dest[i] = static_cast<std::uint8_t>(value);
    }
    return !chd_bits_overrun(&reader);
}
