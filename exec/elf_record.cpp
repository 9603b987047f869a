#include "exec/elf.h"
#include "exec/elf_checksum.h"
#include "exec/elf_fields.h"
#include "platform/alloc.h"
#include "platform/owned.h"

#include <cstring>

using namespace elf_fields;

namespace {

// True when the section name at `offset` begins with the 7 characters of `prefix`. A name
// that runs into the end of the buffer before that does not match, terminated or not.
bool section_name_begins(const std::uint8_t* bytes, std::uint32_t size, std::uint64_t offset, const char* prefix)
{
    const std::size_t length = std::strlen(prefix);
    if (offset > size || length > size - offset)
        return false;
    return std::memcmp(bytes + offset, prefix, length) == 0;
}

bool section_inside(std::uint32_t size, std::uint32_t offset, std::uint32_t length)
{
    return offset <= size && length <= size - offset;
}

// Sets the symbol and string table pointers from the section headers. A section header table,
// a name table or a section that does not lie inside the file counts as absent, so such files
// keep their segments and only lose their symbol tables.
void find_symbol_tables(elf_record* record)
{
    const std::uint8_t* bytes = record->buffer;
    const std::uint32_t size = record->size;
    const std::uint16_t names_index = read_le16(bytes, size, e_shstrndx);
    if (names_index == no_section_names)
        return;
    const std::uint32_t table_offset = read_le32(bytes, size, e_shoff);
    const std::uint16_t count = read_le16(bytes, size, e_shnum);
    const std::uint64_t table_end = std::uint64_t{table_offset} + std::uint64_t{count} * section_header_size;
    if (count == 0 || table_end > size || names_index >= count)
        return;

    auto header = [&](std::uint32_t index) {
        return static_cast<std::size_t>(table_offset) + static_cast<std::size_t>(index) * section_header_size;
    };
    const std::uint32_t names_at = read_le32(bytes, size, header(names_index) + sh_offset);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t name = std::uint64_t{names_at} + read_le32(bytes, size, header(i) + sh_name);
        const std::uint32_t offset = read_le32(bytes, size, header(i) + sh_offset);
        const std::uint32_t length = read_le32(bytes, size, header(i) + sh_size);
        if (!section_inside(size, offset, length))
            continue;
        // Only the first 7 characters are compared: ".symtab_shndx" counts as a symbol table too.
        if (section_name_begins(bytes, size, name, ".symtab")) {
            record->symbol_table = bytes + offset;
            record->symbol_count = length / symbol_size;
        } else if (section_name_begins(bytes, size, name, ".strtab")) {
            record->string_table = bytes + offset;
        }
    }
}

}  // namespace

elf_record* elf_record_create(std::uint8_t* buffer, std::uint32_t size)
{
    if (!buffer || size < header_size || !has_magic(buffer, size))
        return nullptr;
    const program_table table = program_table_of(buffer, size);
    // The walk below reads every program header; a table that is not wholly in the buffer is
    // refused rather than read outside it.
    if (!program_table_usable(table) || table.end() > size)
        return nullptr;

    auto record = mem_alloc_owned<elf_record>(sizeof(elf_record));
    if (!record)
        return nullptr;
    const std::uint32_t loads = load_count(buffer, size, table);
    auto segments = mem_alloc_owned<elf_segment>(static_cast<std::size_t>(loads) * sizeof(elf_segment));
    if (!segments)
        return nullptr;

    std::uint32_t filled = 0;
    for (std::uint32_t i = 0; i < table.count; ++i) {
        const std::size_t at = program_header_at(table, i);
        if (read_le32(buffer, size, at + p_type) != pt_load)
            continue;
        const std::uint32_t offset = read_le32(buffer, size, at + p_offset);
        elf_segment& segment = segments.get()[filled++];
        segment.file_offset = offset;
        segment.address_delta = static_cast<std::int32_t>(read_le32(buffer, size, at + p_vaddr) - offset);
        segment.file_size = read_le32(buffer, size, at + p_filesz);
        segment.executable = (read_le32(buffer, size, at + p_flags) & 1) != 0 ? 1 : 0;
    }

    elf_record* result = record.get();
    result->buffer = buffer;
    result->size = size;
    result->checksum = elf_checksum(buffer, size);
    result->entry = read_le32(buffer, size, e_entry);
    result->segment_count = loads;
    result->segments = segments.release();
    result->symbol_table = nullptr;
    result->symbol_count = 0;
    result->string_table = nullptr;
    find_symbol_tables(result);
    return record.release();
}

void elf_record_free(elf_record* record)
{
    if (!record)
        return;
    mem_free(record->buffer);
    mem_free(record->segments);
    mem_free(record);
}
