#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/targets.h"

#include "disc/chd_image.h"
#include "disc/compressed_image.h"
#include "platform/alloc_hook.h"

#include <cstring>
#include <vector>

namespace {

// More than any seed holds; of a larger hostile size only the start and the end are read.
constexpr std::uint64_t read_limit = 8u << 20;

// The two kinds of container behind one reading interface.
struct any_container {
    compressed_image* cso;
    chd_image* chd;
};

std::uint64_t container_size(const any_container& c)
{
    return c.chd ? chd_image_size(c.chd) : compressed_image_size(c.cso);
}

// One read with what every caller relies on checked: on success all the bytes asked for
// arrived, short only at the end of the data, and nothing was written beyond them.
bool checked_read(const any_container& image, std::uint64_t offset, std::uint32_t size, std::vector<std::uint8_t>& out)
{
    out.assign(size + 16u, 0xA5);
    std::uint32_t got = 0;
    const bool read = image.chd ? chd_image_read(image.chd, offset, out.data(), size, &got)
                                : compressed_image_read(image.cso, offset, out.data(), size, &got);
    for (std::size_t b = size; b < out.size(); ++b)
        FUZZ_CHECK(out[b] == 0xA5);
    if (!read)
        return false;
    const std::uint64_t total = container_size(image);
    const std::uint64_t left = offset >= total ? 0 : total - offset;
    FUZZ_CHECK(got == (left < size ? left : size));
    return true;
}

// Reads what the container holds whole (up to read_limit) and in raw-sector pieces, which must
// agree, then its end and beyond.
void read_through(const any_container& image)
{
    const std::uint64_t total = container_size(image);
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
void fuzz_chd(host_file file, const std::uint8_t* data, std::size_t size)
{
    std::uint8_t head[chd_header_size] = {};
    const auto head_size = static_cast<std::uint32_t>(size < sizeof head ? size : sizeof head);
    std::memcpy(head, data, head_size);
    chd_image* image = nullptr;
    char refusal[chd_refusal_size] = "";
    const chd_open_result opened = chd_image_open(file, size, head, head_size, &image, refusal);
    FUZZ_CHECK(opened == CHD_OPENED || opened == CHD_DAMAGED || opened == CHD_REFUSED || opened == CHD_NO_MEMORY);
    FUZZ_CHECK((opened == CHD_OPENED) == (image != nullptr));
    FUZZ_CHECK((opened == CHD_REFUSED) == (refusal[0] != '\0'));
    if (!image)
        return;
    read_through({nullptr, image});
    FUZZ_CHECK(chd_image_statistics(image).bytes_read >= chd_header_size);
    chd_image_close(image);
}

}  // namespace

int fuzz_container(const std::uint8_t* data, std::size_t size)
{
    const char* path = fuzz_file_write("container.cso", data, size);
    if (!path)
        return 0;
    const std::int64_t live = alloc_hook_live();
    host_file file{};
    if (!host_file_open(path, &file))
        return 0;
    if (chd_image_magic(data, static_cast<std::uint32_t>(size < 8 ? size : 8))) {
        fuzz_chd(file, data, size);
        host_file_close(file);
        FUZZ_CHECK(alloc_hook_live() == live);
        return 0;
    }
    std::uint8_t head[compressed_header_size] = {};
    const auto head_size = static_cast<std::uint32_t>(size < sizeof head ? size : sizeof head);
    std::memcpy(head, data, head_size);
    const compressed_kind kind = compressed_image_kind(head, head_size);
    compressed_image* image = nullptr;
    const int opened = compressed_image_open(file, size, kind, head, &image);
    FUZZ_CHECK(opened == 1 || opened == 0 || opened == -2);
    FUZZ_CHECK((opened == 1) == (image != nullptr));
    if (image) {
        FUZZ_CHECK(kind != COMPRESSED_NONE);
        const std::uint64_t total = compressed_image_size(image);
        // The index needs four bytes of the file for each block of at most 1 MiB.
        FUZZ_CHECK(total > 0 && total / (1u << 20) <= size / 4);
        read_through({image, nullptr});
        FUZZ_CHECK(compressed_image_statistics(image).bytes_read >= compressed_header_size);
        compressed_image_close(image);
    }
    host_file_close(file);
    FUZZ_CHECK(alloc_hook_live() == live);
    return 0;
}
