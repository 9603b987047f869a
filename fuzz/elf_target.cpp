#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"

#include "exec/boot_name.h"
#include "exec/elf.h"
#include "platform/alloc.h"
#include "platform/alloc_hook.h"

#include <cstring>
#include <initializer_list>

namespace {

bool inside(const elf_record* record, const std::uint8_t* pointer)
{
    return pointer >= record->buffer && pointer <= record->buffer + record->size;
}

void check_boot_name(const std::uint8_t* data, std::uint32_t size)
{
    // The text as the lookups hold it: the bytes and one zero byte behind them.
    auto* text = static_cast<char*>(mem_alloc(static_cast<std::size_t>(size) + 1));
    if (!text)
        return;
    if (size != 0)
        std::memcpy(text, data, size);
    text[size] = '\0';
    for (std::uint32_t bound : {static_cast<std::uint32_t>(std::strlen(text)), size}) {
        char name[boot_name_size];
        std::memset(name, 0x5A, sizeof name);
        int r = boot_name_parse(text, bound, name);
        FUZZ_CHECK(r == 0 || r == -1);
        if (r == 0)
            FUZZ_CHECK(name[boot_name_size - 1] == '\0');
        else
            for (char c : name)
                FUZZ_CHECK(c == 0x5A);
    }
    mem_free(text);
}

}  // namespace

int fuzz_elf(const std::uint8_t* data, std::size_t size)
{
    if (size > (16u << 20))
        return 0;
    const auto length = static_cast<std::uint32_t>(size);
    const std::int64_t live = alloc_hook_live();
    // An exact copy on the heap, so that any read past the end is seen by the sanitizers.
    auto* buffer = static_cast<std::uint8_t*>(mem_alloc(size));
    if (!buffer)
        return 0;
    if (size != 0)
        std::memcpy(buffer, data, size);

    for (std::int32_t mode = 0; mode <= 3; ++mode) {
        std::int32_t r = elf_validate(buffer, length, mode);
        FUZZ_CHECK(r >= -3);
        FUZZ_CHECK(r <= 0 || static_cast<std::uint32_t>(r) > length);
    }
    elf_record* record = elf_record_create(buffer, length);
    if (record) {
        FUZZ_CHECK(record->buffer == buffer && record->size == length);
        FUZZ_CHECK(record->segments != nullptr && record->segment_count <= 0xFFFF);
        if (record->symbol_table) {
            FUZZ_CHECK(inside(record, record->symbol_table));
            const auto room = static_cast<std::size_t>(record->buffer + record->size - record->symbol_table);
            FUZZ_CHECK(record->symbol_count <= room / 16);
        } else {
            FUZZ_CHECK(record->symbol_count == 0);
        }
        if (record->string_table)
            FUZZ_CHECK(inside(record, record->string_table));
        elf_record_free(record);
    } else {
        mem_free(buffer);
    }
    check_boot_name(data, length);
    FUZZ_CHECK(alloc_hook_live() == live);
    return 0;
}
