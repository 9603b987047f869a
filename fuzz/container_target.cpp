#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/source_read.h"
#include "fuzz/targets.h"

#include "disc/chd_image.h"
#include "disc/compressed_image.h"
#include "platform/alloc_hook.h"

#include <cstring>
#include <vector>

namespace {

// More than any seed holds; of a larger hostile size only the start and the end are read.
constexpr std::uint64_t read_limit = 8u << 20;

// Reads what the container holds whole (up to read_limit) and in raw-sector pieces, which must
// agree, then its end and beyond.
void read_through(const byte_source& image)
{
    const std::uint64_t total = image.size;
    const auto span = static_cast<std::uint32_t>(total < read_limit ? total : read_limit);
    std::vector<std::uint8_t> whole, piece;
    const bool whole_read = checked_read(image, 0, span, whole);
    // In raw-sector pieces, across block boundaries, through the cache: the same bytes.
    for (std::uint32_t at = 0; at < span; at += 2352) {
        const std::uint32_t want = span - at < 2352 ? span - at : 2352;
        if (checked_read(image, at, want, piece) && whole_read)
            FUZZ_CHECK(std::memcmp(piece.data(), whole.data() + at, want) == 0);
    }
    checked_read(image, total > 4096 ? total - 4096 : 0, 8192, piece);
}

// A CHD file: opened, refused or damaged, never anything else; read through when open.
void fuzz_chd(byte_source file, const std::uint8_t* data, std::size_t size)
{
    std::uint8_t head[chd_header_size] = {};
    const auto head_size = static_cast<std::uint32_t>(size < sizeof head ? size : sizeof head);
    std::memcpy(head, data, head_size);
    byte_source image{};
    char refusal[byte_source_refusal_size] = "";
    const byte_source_open_result opened = chd_image_open(file, head, head_size, &image, refusal);
    FUZZ_CHECK(opened == BYTE_SOURCE_OPENED || opened == BYTE_SOURCE_DAMAGED || opened == BYTE_SOURCE_REFUSED ||
               opened == BYTE_SOURCE_NO_MEMORY);
    FUZZ_CHECK((opened == BYTE_SOURCE_OPENED) == (image.ops != nullptr));
    FUZZ_CHECK((opened == BYTE_SOURCE_REFUSED) == (refusal[0] != '\0'));
    if (!image.ops) {
        byte_source_close(&file);
        return;
    }
    read_through(image);
    FUZZ_CHECK(byte_source_statistics(image).bytes_read >= chd_header_size);
    FUZZ_CHECK(byte_source_close(&image));
}

}  // namespace

int fuzz_container(const std::uint8_t* data, std::size_t size)
{
    const char* path = fuzz_file_write("container.cso", data, size);
    if (!path)
        return 0;
    const std::int64_t live = alloc_hook_live();
    byte_source file{};
    if (byte_source_open_file(path, &file) != BYTE_SOURCE_OPENED)
        return 0;
    if (chd_image_magic(data, static_cast<std::uint32_t>(size < 8 ? size : 8))) {
        fuzz_chd(file, data, size);
        FUZZ_CHECK(alloc_hook_live() == live);
        return 0;
    }
    std::uint8_t head[compressed_header_size] = {};
    const auto head_size = static_cast<std::uint32_t>(size < sizeof head ? size : sizeof head);
    std::memcpy(head, data, head_size);
    const compressed_kind kind = compressed_image_kind(head, head_size);
    byte_source image{};
    const byte_source_open_result opened = compressed_image_open(file, head, head_size, &image);
    FUZZ_CHECK(opened == BYTE_SOURCE_OPENED || opened == BYTE_SOURCE_DAMAGED || opened == BYTE_SOURCE_NO_MEMORY);
    FUZZ_CHECK((opened == BYTE_SOURCE_OPENED) == (image.ops != nullptr));
    if (image.ops) {
        FUZZ_CHECK(kind != COMPRESSED_NONE);
        const std::uint64_t total = image.size;
        // The index needs four bytes of the file for each block of at most 1 MiB.
        FUZZ_CHECK(total > 0 && total / (1u << 20) <= size / 4);
        read_through(image);
        FUZZ_CHECK(byte_source_statistics(image).bytes_read >= compressed_header_size);
        FUZZ_CHECK(byte_source_close(&image));
    } else {
        byte_source_close(&file);
    }
    FUZZ_CHECK(alloc_hook_live() == live);
    return 0;
}
