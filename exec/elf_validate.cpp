#include "exec/elf.h"
#include "exec/elf_fields.h"

#include <cstdint>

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
