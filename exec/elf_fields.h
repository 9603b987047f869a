// ELF32 field places shared by the check and the record (private to exec/).
#pragma once

#include "platform/byte_order.h"

#include <cstddef>
#include <cstdint>

namespace elf_fields {

constexpr std::uint32_t header_size = 52;
constexpr std::size_t e_entry = 0x18;
constexpr std::size_t e_phoff = 0x1C;
constexpr std::size_t e_shoff = 0x20;
constexpr std::size_t e_phentsize = 0x2A;
constexpr std::size_t e_phnum = 0x2C;
constexpr std::size_t e_shnum = 0x30;
constexpr std::size_t e_shstrndx = 0x32;

// Program headers are walked at this step, whatever e_phentsize says.
constexpr std::uint32_t program_header_size = 32;
constexpr std::size_t p_type = 0;
constexpr std::size_t p_offset = 4;
constexpr std::size_t p_vaddr = 8;
constexpr std::size_t p_filesz = 16;
constexpr std::size_t p_flags = 24;
constexpr std::uint32_t pt_load = 1;

// Section headers are walked at this step, whatever e_shentsize says.
constexpr std::uint32_t section_header_size = 40;
constexpr std::size_t sh_name = 0;
constexpr std::size_t sh_offset = 16;
constexpr std::size_t sh_size = 20;
constexpr std::uint16_t no_section_names = 0xFFFF;
constexpr std::uint32_t symbol_size = 16;

inline bool has_magic(const std::uint8_t* bytes, std::uint32_t size)
{
    return size >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

// The program header table as the header describes it.
struct program_table {
    std::uint32_t offset;
    std::uint16_t count;
    std::uint16_t entry_size;
    // e_phoff + e_phnum * e_phentsize, without the wrap of 32-bit arithmetic.
    std::uint64_t end() const { return static_cast<std::uint64_t>(offset) + std::uint64_t{count} * entry_size; }
};

inline program_table program_table_of(const std::uint8_t* bytes, std::uint32_t size)
{
    return {read_le32(bytes, size, e_phoff), read_le16(bytes, size, e_phnum), read_le16(bytes, size, e_phentsize)};
}

// A table the walk can use: present, and with entries no smaller than the 32 bytes the walk
// steps by, so that a table that ends inside the buffer has every walked field inside it too.
inline bool program_table_usable(program_table table)
{
    return table.offset != 0 && table.count != 0 && table.entry_size >= program_header_size;
}

inline std::size_t program_header_at(program_table table, std::uint32_t index)
{
    return static_cast<std::size_t>(table.offset) + static_cast<std::size_t>(index) * program_header_size;
}

inline std::uint32_t load_count(const std::uint8_t* bytes, std::uint32_t size, program_table table)
{
    std::uint32_t loads = 0;
    for (std::uint32_t i = 0; i < table.count; ++i)
        if (read_le32(bytes, size, program_header_at(table, i) + p_type) == pt_load)
            ++loads;
    return loads;
}

}  // namespace elf_fields
