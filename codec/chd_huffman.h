// The Huffman code of the compressed hunks format: canonical codes assigned from the longest
// length down, read from an MSB-first bit stream. It serves two readers: the hunk map (16
// symbols of up to 8 bits, its lengths sent as 4-bit runs) and the `huff` codec (the 256 byte
// values, up to 16 bits, its lengths sent through a small helper code of 24 symbols).
#pragma once

#include <cstddef>
#include <cstdint>

// An MSB-first reader of untrusted bytes. Bits past the end read as zero and mark the reader
// overrun, so a caller decodes a whole run and checks once.
struct chd_bit_reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint64_t position;  // in bits
};

chd_bit_reader chd_bit_reader_over(const std::uint8_t* data, std::size_t size);

// The next `count` bits (0 to 32) as a number, first bit highest.
std::uint32_t chd_bits_read(chd_bit_reader* reader, std::uint32_t count);

// True once more bits were taken than the bytes hold.
bool chd_bits_overrun(const chd_bit_reader* reader);

// Whole bytes the reader has taken so far, a partly used last byte counted.
std::size_t chd_bits_bytes_used(const chd_bit_reader* reader);

// A code of up to 256 symbols and up to 16 bits, ready for decoding.
struct chd_huffman_code {
    std::uint32_t symbols;
    std::uint32_t max_bits;
    std::uint8_t length[256];
    // Owned by whoever made the code, room for 1 << max_bits entries, of which the code uses
    // 1 << lookup_bits: for each lookup_bits-bit prefix, symbol << 5 | length, 0 where no code
    // begins that way, or chd_huffman_long where the codes that begin so are longer.
    std::uint16_t* lookup;
    // Set when the code is built: the lookup's width, at most max_bits (and at most 11 for the
    // `huff` codec, so that its table costs little beside a hunk); the longest length used; and,
    // for codes longer than the lookup, limit[n]: the codes of n bits, read as longest_bits-bit
    // numbers, lie below it and at or above limit[n + 1]; first[n]: the value of the first of
    // them; by_code from index[n] on: their symbols in order of value.
    std::uint32_t lookup_bits;
    std::uint32_t longest_bits;
    std::uint32_t limit[17];
    std::uint16_t first[17];
    std::uint16_t index[17];
    std::uint8_t by_code[256];
};

// The lookup entry of a prefix that only codes longer than the lookup begin with.
inline constexpr std::uint16_t chd_huffman_long = 0xFFFF;

// The map's code: 16 symbols, up to 8 bits, lengths sent as 4-bit fields where 1 escapes a
// run (1 1: a length of 1; 1 v n: v repeated n + 3 times). `lookup` holds 256 entries.
// False when the lengths overrun the symbols, do not form a prefix code, or run past the input.
bool chd_huffman_read_map_code(chd_bit_reader* reader, std::uint16_t* lookup, chd_huffman_code* code);

// Entries of the `huff` codec's lookup table.
constexpr std::size_t chd_huff_lookup_entries = std::size_t{1} << 16;

// The next symbol of `code`; -1 where no code matches.
int chd_huffman_decode(chd_bit_reader* reader, const chd_huffman_code* code);

// Decodes one `huff` hunk: the code of the 256 byte values, then `dest_size` coded bytes.
// `lookup` is scratch of chd_huff_lookup_entries entries. True only when every byte decoded
// from a valid code within `source`.
bool chd_huff_decode(const std::uint8_t* source, std::size_t source_size, std::uint8_t* dest, std::size_t dest_size,
                     std::uint16_t* lookup);
