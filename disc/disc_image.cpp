#include "disc/disc_image.h"

#include "platform/alloc.h"
#include "platform/byte_order.h"
#include "platform/diagnostic.h"

#include <algorithm>
#include <cstring>

namespace {

// Indexed by format - 1.
constexpr std::uint32_t sector_stride[5] = {2048, 2352, 2352, 2352, 2352};
constexpr std::uint32_t sector_data_offset[5] = {0, 16, 16, 24, 24};
constexpr std::uint32_t sector_data_size[5] = {2048, 2048, 2336, 2048, 2324};

// One read at the plain image's sector 16 also covers the raw layouts' sector 16 user data.
constexpr std::uint64_t detect_offset = 32768;
constexpr std::uint32_t detect_length = 6144;

// Only the descriptor type and the first three identifier characters are compared: some
// mastering tools are careless with the rest.
constexpr std::uint8_t descriptor_signature[4] = {0x01, 'C', 'D', '0'};

struct detect_place {
    std::uint32_t signature_at;
    // Block sizes that this place accepts, each with the code it gives.
    std::uint16_t block_size[2];
    sector_format format[2];
};

constexpr detect_place detect_places[3] = {
    {0, {2048, 2048}, {SECTOR_FORMAT_ISO, SECTOR_FORMAT_ISO}},
    {37648 - detect_offset, {2048, 2336}, {SECTOR_FORMAT_MODE1, SECTOR_FORMAT_MODE2}},
    {37656 - detect_offset, {2048, 2324}, {SECTOR_FORMAT_MODE2_FORM1, SECTOR_FORMAT_MODE2_FORM2}},
};

// Plain sectors read in one call at most (64 MiB): a whole executable is one call, and the
// length stays far from what a 32-bit read size can say.
constexpr std::uint32_t direct_sectors_max = 32768;

bool format_valid(sector_format format)
{
    return format >= SECTOR_FORMAT_ISO && format <= SECTOR_FORMAT_MODE2_FORM2;
}

// Every byte of an image, detection included, is read here: one range at an absolute offset
// in the bytes that hold the image. A container that keeps the image in blocks of its own
// belongs under this function; nothing above it would see the difference.
host_read_result read_image_bytes(host_file file, std::uint64_t offset, void* buffer, std::uint32_t size,
                                  std::uint32_t* out_got)
{
    return host_file_read_at(file, offset, buffer, size, out_got);
}

// How many of `run` sectors, laid `stride` bytes apart from the first one's user data, have
// all `data_size` bytes of their user data within the `got` bytes that arrived.
std::uint32_t sectors_complete(std::uint32_t got, std::uint32_t run, std::uint32_t stride, std::uint32_t data_size)
{
    if (got < data_size)
        return 0;
    return std::min(run, (got - data_size) / stride + 1);
}

}  // namespace

int disc_image_open(const char* path, disc_image* image)
{
    if (!path || !image)
        return -1;
    host_file file;
    if (!host_file_open(path, &file))
        return -1;
    std::uint64_t size = 0;
    if (!host_file_size(file, &size)) {
        host_file_close(file);
        return -1;
    }
    sector_format format = disc_image_detect(file);
    if (format == SECTOR_FORMAT_NONE) {
        host_file_close(file);
        return 0;
    }
    image->file = file;
    image->format = format;
    image->size = size;
    // A raw image without its chunk still reads correctly, one sector per call.
    image->chunk = sector_stride[format - 1] == sector_data_size[format - 1]
                       ? nullptr
                       : static_cast<std::uint8_t*>(mem_alloc(std::size_t{disc_image_chunk_sectors} * sector_stride[format - 1]));
    return 1;
}

sector_format disc_image_detect(host_file file)
{
    std::uint8_t buffer[detect_length];
    std::uint32_t got = 0;
    if (read_image_bytes(file, detect_offset, buffer, detect_length, &got) != HOST_READ_DONE)
        return SECTOR_FORMAT_NONE;
    if (got / 2048 != 3)
        return SECTOR_FORMAT_NONE;

    for (const detect_place& place : detect_places) {
        const std::uint8_t* at = buffer + place.signature_at;
        if (at[0] != descriptor_signature[0] || at[1] != descriptor_signature[1] ||
            at[2] != descriptor_signature[2] || at[3] != descriptor_signature[3])
            continue;
        // The first match decides; a wrong block size here is not an invitation to look further.
        std::uint16_t block = read_le16(buffer, sizeof buffer, place.signature_at + 128);
        for (int i = 0; i < 2; ++i)
            if (block == place.block_size[i])
                return place.format[i];
        return SECTOR_FORMAT_NONE;
    }
    return SECTOR_FORMAT_NONE;
}

std::uint32_t disc_image_sector_size(disc_image image)
{
    if (!format_valid(image.format))
        return 0;
    return sector_data_size[image.format - 1];
}

std::uint64_t disc_image_sector_count(disc_image image)
{
    if (!format_valid(image.format))
        return 0;
    const std::uint64_t stride = sector_stride[image.format - 1];
    // The last sector counts when its user data is there, even if the rest of its raw bytes
    // are not.
    const std::uint64_t first_end = sector_data_offset[image.format - 1] + sector_data_size[image.format - 1];
    if (image.size < first_end)
        return 0;
    return (image.size - first_end) / stride + 1;
}

int disc_image_read_sectors(disc_image image, std::uint32_t first, std::uint32_t count, void* buffer)
{
    if (count == 0)
        return 1;
    if (!format_valid(image.format) || !buffer)
        return 0;
    const std::uint32_t stride = sector_stride[image.format - 1];
    const std::uint32_t data_offset = sector_data_offset[image.format - 1];
    const std::uint32_t data_size = sector_data_size[image.format - 1];
    const bool plain = stride == data_size;
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Widened before the sums and products: sector numbers near 2^32, and images past 4 GiB.
    std::uint64_t sector = first;
    std::uint32_t left = count;

    while (left > 0) {
        // A run of plain sectors is one stretch of the file, read where it belongs. A run of
        // raw ones is read whole, from the first user data to the last, into the chunk; a
        // single raw sector needs no chunk.
        std::uint32_t run = 1;
        std::uint8_t* target = out;
        if (plain) {
            run = std::min(left, direct_sectors_max);
        } else if (image.chunk && left > 1) {
            run = std::min(left, disc_image_chunk_sectors);
            target = image.chunk;
        }
        const std::uint32_t length = (run - 1) * stride + data_size;
        std::uint32_t got = 0;
        const host_read_result r = read_image_bytes(image.file, sector * stride + data_offset, target, length, &got);
        if (r == HOST_READ_BAD_POSITION) {
            diagnostic_print(">>failed seeking\n");
            return 0;
        }
        const std::uint32_t whole = r == HOST_READ_DONE ? sectors_complete(got, run, stride, data_size) : 0;
        if (target != out)
            for (std::uint32_t i = 0; i < whole; ++i)
                std::memcpy(out + std::size_t{i} * data_size, target + std::size_t{i} * stride, data_size);
        if (whole < run) {
            diagnostic_print(">>failed reading\n");
            return 0;
        }
        out += std::size_t{run} * data_size;
        sector += run;
        left -= run;
    }
    return 1;
}

int disc_image_close(disc_image image)
{
    mem_free(image.chunk);
    return host_file_close(image.file) ? 0 : -1;
}
