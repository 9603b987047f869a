#include "exec/elf.h"
#include "exec/elf_fields.h"

#include <cstdint>
#include <cstring>

using namespace elf_fields;

namespace {

// The positive result is a byte count in a signed 32-bit value; a table that would end beyond
// what it can express is no table of a file this tool can hold.
constexpr std::uint64_t largest_need = INT32_MAX;

}  // namespace

std::int32_t elf_validate(const void* buffer, std::uint32_t size, std::int32_t mode)
{
    if (size < header_size || !buffer)
        return -1;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (!has_magic(bytes, size))
        return -2;
    if (mode == 0)
        return 0;

    const program_table table = program_table_of(bytes, size);
    // Entries below 32 bytes would let the 32-byte walk run past the end the size check
    // vouches for; no ELF32 file has them.
    if (!program_table_usable(table) || table.end() > largest_need)
        return -3;
    if (size < table.end())
        return static_cast<std::int32_t>(table.end());

    const std::uint32_t loads = load_count(bytes, size, table);
    // The first program header decides, whatever its type: the one at e_phoff.
    const std::uint32_t first_address = read_le32(bytes, size, program_header_at(table, 0) + p_vaddr);
    const bool executable_layout = loads >= 2 || (loads == 1 && first_address != 0);
    if (executable_layout)
        return mode == 1 ? 0 : -3;
    return mode == 2 ? 0 : -3;
}

bool elf_probe_table(const void* header, std::uint32_t size, std::uint32_t* out_offset, std::uint32_t* out_length)
{
    const auto* bytes = static_cast<const std::uint8_t*>(header);
    if (!bytes || size < header_size || !has_magic(bytes, size))
        return false;
    const program_table table = program_table_of(bytes, size);
    const std::uint64_t length = std::uint64_t{table.count} * table.entry_size;
    if (table.offset == 0 || table.count == 0 || table.entry_size != program_header_size ||
        length > elf_probe_table_longest || table.end() > largest_need)
        return false;
    *out_offset = table.offset;
    *out_length = static_cast<std::uint32_t>(length);
    return true;
}

std::int32_t elf_validate_with_table(const void* header, const void* table, std::uint32_t table_length, std::int32_t mode)
{
    if (!header || !table || table_length > elf_probe_table_longest)
        return -3;
    // The header with the table right behind it: the check reads only the header's fields and
    // the table's entries, so moving the table changes nothing it looks at.
    std::uint8_t joined[header_size + elf_probe_table_longest];
    std::memcpy(joined, header, header_size);
    std::memcpy(joined + header_size, table, table_length);
    const std::uint32_t at = header_size;
    for (int i = 0; i < 4; ++i)
        joined[e_phoff + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(at >> (8 * i));
    return elf_validate(joined, header_size + table_length, mode);
}
