// Small, exact ELF32 files for tests that need control over every header field. Real
// executables come from the MIPS binutils instead (tests/fixtures/mips).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace elf_builder {

using bytes = std::vector<std::uint8_t>;

struct segment_spec {
    std::uint32_t type;   // 1 = PT_LOAD
    std::uint32_t vaddr;
    std::uint32_t flags;  // bit 0: executable
    std::uint32_t file_size;  // bytes of data placed for it
};

struct section_spec {
    std::string name;
    std::uint32_t size;  // bytes of data placed for it
};

struct layout {
    std::vector<segment_spec> segments;
    std::vector<section_spec> sections;  // a name table ".shstrtab" is added last when not empty
    std::uint32_t entry = 0x00100008;
    std::uint32_t min_size = 0;  // the file is padded with a pattern up to this size
    unsigned seed = 1;           // varies the data bytes between files
};

struct built {
    bytes file;
    std::vector<std::uint32_t> segment_offsets;
    std::vector<std::uint32_t> section_offsets;  // of the named sections, in order
    std::uint32_t section_headers;                // e_shoff (0 when there are none)
    std::uint32_t names_offset;                   // file offset of the name table's data
};

// The header at 0, the program header table at 52, then segment data, section data, the name
// table and the section headers (a null one first), each 16-byte aligned.
built build(const layout& plan);

// The common case: a PS2-like executable of two PT_LOAD segments at 0x00100000.
bytes executable(std::uint32_t min_size = 0, unsigned seed = 1);

// An IOP-module-like file: one PT_LOAD whose (first) program header has address 0.
bytes module(std::uint32_t min_size = 0, unsigned seed = 1);

// executable(size, seed) with its program header table copied to `table_at` and e_phoff
// pointing there: a table beyond the first sector that a reader takes.
bytes far_table_executable(std::uint32_t table_at, std::uint32_t size, unsigned seed = 1);

void put_le16(bytes& b, std::size_t offset, std::uint16_t value);
void put_le32(bytes& b, std::size_t offset, std::uint32_t value);
std::uint32_t get_le32(const bytes& b, std::size_t offset);

}  // namespace elf_builder
