#include "exec/elf.h"
#include "platform/owned.h"

#include "exec/stream_size.h"

#include <cstring>

namespace {

// The prefix elf_probe_file judges a file by, unless its program header table reaches further.
constexpr std::uint32_t probe_size = 2048;

}  // namespace

bool elf_probe_file(const char* path)
{
    if (!path)
        return false;
    stream_ptr file(std::fopen(path, "rb"));
    if (!file)
        return false;
    std::uint8_t block[probe_size];
    if (std::fread(block, 1, probe_size, file.get()) != probe_size)
        return false;
    std::int32_t r = elf_validate(block, probe_size, 1);
    if (r > 0) {
        // The table ends at byte r, past the block: read just the table, if the header allows
        // it and the file is that long at all. The header may claim a table of up to 2 GiB, or
        // one far into the file; nothing is allocated for such a claim.
        const auto need = static_cast<std::uint32_t>(r);
        std::uint32_t table_at = 0;
        std::uint32_t table_length = 0;
        if (!elf_probe_table(block, probe_size, &table_at, &table_length))
            return false;
        std::uint64_t length = 0;
        if (stream_size(file.get(), &length) && length < need)
            return false;
        std::uint8_t table[elf_probe_table_longest];
        if (std::fseek(file.get(), static_cast<long>(table_at), SEEK_SET) != 0)
            return false;
        if (std::fread(table, 1, table_length, file.get()) != table_length)
            return false;
        r = elf_validate_with_table(block, table, table_length, 1);
    }
    return r == 0;
}

elf_record* elf_load_file(const char* path, std::int32_t mode)
{
    if (!path)
        return nullptr;
    stream_ptr file(std::fopen(path, "rb"));
    if (!file)
        return nullptr;
    std::uint64_t length = 0;
    // A record's size is 32 bits; anything longer (or a failed query) cannot be one. An empty
    // file is no executable either.
    if (!stream_size(file.get(), &length) || length == 0 || length > UINT32_MAX)
        return nullptr;
    const auto size = static_cast<std::uint32_t>(length);
    auto buffer = mem_alloc_owned<std::uint8_t>(size);
    if (!buffer)
        return nullptr;
    if (std::fread(buffer.get(), 1, size, file.get()) != size)
        return nullptr;
    file.reset();
    if (elf_validate(buffer.get(), size, mode) != 0)
        return nullptr;
    elf_record* record = elf_record_create(buffer.get(), size);
    if (!record)
        return nullptr;
    buffer.release();  // the record owns it now
    return record;
}
