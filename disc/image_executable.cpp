#include "disc/image_executable.h"

#include "platform/byte_order.h"
#include "platform/diagnostic.h"
#include "platform/owned.h"

#include <cstring>

namespace {

constexpr std::uint32_t largest_sector = 2336;
constexpr std::uint32_t elf_header_size = 52;

}  // namespace

int image_probe_executable(disc_image image, const iso_file_entry* entry)
{
    const std::uint32_t block = disc_image_sector_size(image);
    if (!entry || block == 0 || block > largest_sector || entry->size < elf_header_size)
        return 0;
    std::uint8_t sector[largest_sector];
    if (disc_image_read_sectors(image, entry->extent, 1, sector) != 1)
        return 0;
    // A file shorter than a sector is judged on its own bytes, not on what follows it.
    std::int32_t v = elf_validate(sector, entry->size < block ? entry->size : block, 1);
    if (v > 0) {
        // The program header table ends at byte v, past what was looked at.
        if (static_cast<std::uint32_t>(v) > entry->size)
            return 0;
        // v is below 2^31, so (v / B + 1) * B stays below 2^32.
        const std::uint32_t further = static_cast<std::uint32_t>(v) / block;
        std::size_t bytes = 0;
        if (entry->extent == UINT32_MAX || !array_bytes(std::uint64_t{further} + 1, block, &bytes))
            return 0;
        // A size on the disc may promise a table near 2 GiB on a small image: the sectors must
        // be there before memory is taken for them. Past the end, the read would fail anyway.
        if (std::uint64_t{entry->extent} + 1 + further > disc_image_sector_count(image)) {
            diagnostic_print(">>failed reading\n");
            return 0;
        }
        auto longer = mem_alloc_owned<std::uint8_t>(bytes);
        if (!longer)
            return 0;
        std::memcpy(longer.get(), sector, block);
        if (disc_image_read_sectors(image, entry->extent + 1, further, longer.get() + block) == 1)
            v = elf_validate(longer.get(), static_cast<std::uint32_t>(v), 1);
    }
    return v == 0 ? 1 : 0;
}

image_search_result image_load_candidate(disc_image image, const iso_file_entry* entry, elf_record** out_record)
{
    if (!entry || !out_record)
        return IMAGE_UNREADABLE;
    if (!iso_file_in_image(image, entry))
        return IMAGE_UNREADABLE;
    auto buffer = mem_alloc_owned<std::uint8_t>(entry->size);
    if (!buffer)
        return IMAGE_NO_MEMORY;
    if (iso_read_file(image, entry, buffer.get()) != 1)
        return IMAGE_UNREADABLE;
    elf_record* record = elf_record_create(buffer.get(), entry->size);
    if (!record) {
        // The record refuses only what the mode-1 check refuses too: past that check, a null
        // record means its segments found no memory.
        return elf_validate(buffer.get(), entry->size, 1) == 0 ? IMAGE_NO_MEMORY : IMAGE_UNREADABLE;
    }
    buffer.release();  // the record owns it now
    *out_record = record;
    return IMAGE_SEARCH_DONE;
}

bool image_probe_playstation(disc_image image, const iso_file_entry* entry, std::uint32_t* out_size,
                             std::uint32_t* out_entry)
{
    constexpr std::uint32_t header_size = 2048;
    constexpr std::size_t initial_pc = 0x10, text_size = 0x1C;
    const std::uint32_t block = disc_image_sector_size(image);
    if (!entry || block < header_size || block > largest_sector || entry->size < header_size)
        return false;
    std::uint8_t sector[largest_sector];
    if (disc_image_read_sectors(image, entry->extent, 1, sector) != 1 || std::memcmp(sector, "PS-X EXE", 8) != 0)
        return false;
    const std::uint32_t text = read_le32(sector, block, text_size);
    if (text > entry->size - header_size)
        return false;
    *out_size = header_size + text;
    *out_entry = read_le32(sector, block, initial_pc);
    return true;
}
