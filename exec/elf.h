// ELF32 executables as this tool knows them: the header check that decides what counts as an
// executable, and the in-memory record that holds one whole file. Every multi-byte field is
// read little-endian; every offset the file names is checked against the bytes at hand.
#pragma once

#include <cstdint>

// One PT_LOAD program header.
struct elf_segment {
    std::uint32_t file_offset;    // p_offset
    std::int32_t address_delta;   // p_vaddr - p_offset, modulo 2^32: file offset + delta = load address
    std::uint32_t file_size;      // p_filesz
    std::int32_t executable;      // 1 when bit 0 of p_flags is set, else 0
};

// A whole executable file in memory. The record owns `buffer` and `segments`; the symbol and
// string table pointers point into `buffer`.
struct elf_record {
    std::uint8_t* buffer;
    std::uint32_t size;
    std::uint32_t checksum;       // XOR of the first size / 4 little-endian words; 0 below 4 bytes
    std::uint32_t entry;          // e_entry
    std::uint32_t segment_count;  // PT_LOAD entries
    elf_segment* segments;        // segment_count records in program header order, never null
    const std::uint8_t* symbol_table;  // section named ".symtab...", or null
    std::uint32_t symbol_count;        // its sh_size / 16, or 0
    const std::uint8_t* string_table;  // section named ".strtab...", or null
};

// The header and program header check. Mode 0 accepts any buffer of 52 bytes or more with the
// magic. Mode 1 accepts the executable layout: two or more PT_LOAD entries, or exactly one
// while the first program header's p_vaddr is not 0. Mode 2 accepts the rest (no PT_LOAD, or
// one while the first program header's p_vaddr is 0); any other mode accepts nothing.
// Returns 0 (accepted), -1 (below 52 bytes), -2 (no magic), -3 (no program header table, a
// table entry smaller than 32 bytes, a table reaching past 2^31 bytes, or the mode's rule not
// met), or, in modes 1 and 2, the positive size the buffer must have to hold the whole program
// header table, e_phoff + e_phnum * e_phentsize, when it is shorter than that.
std::int32_t elf_validate(const void* buffer, std::uint32_t size, std::int32_t mode);

// A probe that has the first bytes of a file and finds its program header table further on reads
// only the table, and only a table the header's own fields allow: entries of the 32 bytes ELF32
// gives them (e_phentsize) and at most this many bytes of them (e_phnum * 32), whatever the file
// claims. Real executables have a handful of entries right behind the header.
constexpr std::uint32_t elf_probe_table_longest = 8192;

// The table's place as the header at `header` (at least 52 bytes of it in `size`) gives it:
// true, with its offset and length, when a probe may read it; false when the fields are not
// those of a table worth reading (no table, entries other than 32 bytes, more than
// elf_probe_table_longest bytes).
bool elf_probe_table(const void* header, std::uint32_t size, std::uint32_t* out_offset, std::uint32_t* out_length);

// elf_validate of a file whose first 52 bytes are `header` and whose program header table,
// read apart, is the `table_length` bytes at `table` (as elf_probe_table placed them): the same
// verdict as on the whole file, without holding the bytes between.
std::int32_t elf_validate_with_table(const void* header, const void* table, std::uint32_t table_length, std::int32_t mode);

// A record over `buffer`, which holds a whole file of `size` bytes allocated with mem_alloc.
// On success the record owns the buffer; on failure (null) the buffer stays the caller's.
// Refused: no magic, below 52 bytes, e_phoff, e_phnum or e_phentsize 0, entries smaller than
// 32 bytes, or a program header table that does not lie wholly inside the buffer. Section data
// that lies outside the buffer only leaves the symbol or string table unset.
elf_record* elf_record_create(std::uint8_t* buffer, std::uint32_t size);

// Releases the record, its buffer and its segments; null is ignored.
void elf_record_free(elf_record* record);

// True when the host file at `path` passes elf_validate in mode 1 on its first 2048 bytes, or
// on the longer prefix that holds its whole program header table. Files shorter than 2048
// bytes are refused.
bool elf_probe_file(const char* path);

// The host file at `path` read whole, checked with elf_validate in `mode` and wrapped in a new
// record, or null. The caller frees the record with elf_record_free.
elf_record* elf_load_file(const char* path, std::int32_t mode);
