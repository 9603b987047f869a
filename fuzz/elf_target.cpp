#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"
#include "fuzz/fuzz_file.h"

#include "exec/elf.h"
#include "platform/alloc.h"
#include "platform/alloc_hook.h"

#include <cstring>
#include <string>


namespace {

bool inside(const elf_record* record, const std::uint8_t* pointer)
{
    return pointer >= record->buffer && pointer <= record->buffer + record->size;
}

// The XOR of the whole little-endian words, worked out here on its own.
std::uint32_t checksum_of(const std::uint8_t* data, std::uint32_t size)
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; size - i >= 4 && i < size; i += 4)
        sum ^= static_cast<std::uint32_t>(data[i]) | static_cast<std::uint32_t>(data[i + 1]) << 8 |
               static_cast<std::uint32_t>(data[i + 2]) << 16 | static_cast<std::uint32_t>(data[i + 3]) << 24;
    return sum;
}

// The same bytes as a host file: the cheap probe and the whole load in every mode.
void check_files(const std::uint8_t* data, std::uint32_t size)
{
    const char* path = fuzz_file_write("file.elf", data, size);
    if (!path)
        return;
    const bool probed = elf_probe_file(path);
    // The probe judges a prefix of at least 2048 bytes in mode 1, the load the whole file.
    FUZZ_CHECK(!probed || size >= 2048);
    for (std::int32_t mode = 0; mode <= 2; ++mode) {
        elf_record* loaded = elf_load_file(path, mode);
        FUZZ_CHECK(!loaded || elf_validate(data, size, mode) == 0);
        if (loaded) {
            FUZZ_CHECK(loaded->size == size && std::memcmp(loaded->buffer, data, size) == 0);
            FUZZ_CHECK(loaded->checksum == checksum_of(data, size));
            elf_record_free(loaded);
        }
    }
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
        FUZZ_CHECK(record->checksum == checksum_of(data, length));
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
    // Files without the magic are refused by the probe and the load before anything else; the
    // file round costs I/O, so only the others take it.
    if (elf_validate(data, length, 0) == 0)
        check_files(data, length);
    FUZZ_CHECK(alloc_hook_live() == live);
    return 0;
}
