#include "disc/image_executable.h"

#include "platform/byte_order.h"
#include "platform/diagnostic.h"
#include "platform/owned.h"

#include <cstring>

namespace {

constexpr std::uint32_t largest_sector = 2336;
constexpr std::uint32_t elf_header_size = 52;

}  // namespace

void image_probe_memo_start(image_probe_memo* memo)
{
    memo->extent = UINT64_MAX;
    memo->further = 1;
}

int image_probe_executable(disc_image image, const iso_file_entry* entry)
{
    image_probe_memo memo;
    image_probe_memo_start(&memo);
    return image_probe_executable(image, entry, &memo);
}

int image_probe_executable(disc_image image, const iso_file_entry* entry, image_probe_memo* memo)
{
    const std::uint32_t block = disc_image_sector_size(image);
    if (!entry || !memo || block == 0 || block > largest_sector || entry->size < elf_header_size)
        return 0;
    std::uint8_t* sector = memo->sector;
    if (memo->extent != entry->extent) {
        memo->extent = UINT64_MAX;
        if (disc_image_read_sectors(image, entry->extent, 1, sector) != 1)
            return 0;
        memo->extent = entry->extent;
        memo->further = 1;
    }
    // A file shorter than a sector is judged on its own bytes, not on what follows it.
    std::int32_t v = elf_validate(sector, entry->size < block ? entry->size : block, 1);
    if (v > 0) {
        // The program header table ends at byte v, past what was looked at.
        if (static_cast<std::uint32_t>(v) > entry->size)
            return 0;
        // Only a table the header's fields allow is read, and only its own sectors: a header
        // may claim a table near 2 GiB, or one 2 GiB into the file.
        // The table's verdict depends on the sectors alone, which the memo's extent names.
        if (memo->further != 1)
            return memo->further == 0 ? 1 : 0;
        memo->further = -1;
        std::uint32_t table_at = 0;
        std::uint32_t table_length = 0;
        if (!elf_probe_table(sector, block, &table_at, &table_length))
            return 0;
        const std::uint32_t first = table_at / block;
        const std::uint32_t last = (static_cast<std::uint32_t>(v) - 1) / block;
        if (entry->extent == UINT32_MAX || std::uint64_t{entry->extent} + last >= disc_image_sector_count(image)) {
            diagnostic_print(">>failed reading\n");
            return 0;
        }
        const std::uint32_t sectors = last - first + 1;  // a few: the table is at most 8 KiB
        auto table = mem_alloc_owned<std::uint8_t>(static_cast<std::size_t>(sectors) * block);
        if (!table) {
            memo->further = 1;  // no verdict: the next record of this extent tries again
            return 0;
        }
        // The first sector, read already, is not read again.
        const std::uint32_t have = first == 0 ? 1 : 0;
        if (have)
            std::memcpy(table.get(), sector, block);
        if (disc_image_read_sectors(image, entry->extent + first + have, sectors - have, table.get() + have * block) != 1)
            return 0;
        v = elf_validate_with_table(sector, table.get() + (table_at - first * block), table_length, 1);
        memo->further = v == 0 ? 0 : -1;
    }
    return v == 0 ? 1 : 0;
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
