#include "disc/disc_image.h"

#include "disc/cd_ecc.h"

#include "platform/alloc.h"
#include "platform/byte_order.h"
#include "platform/diagnostic.h"

#include <algorithm>
#include <cstring>

namespace {

// Indexed by format - 1.
constexpr std::uint32_t sector_stride[9] = {2048, 2352, 2352, 2352, 2352, 2448, 2448, 2448, 2448};
constexpr std::uint32_t sector_data_offset[9] = {0, 16, 16, 24, 24, 16, 16, 24, 24};
constexpr std::uint32_t sector_data_size[9] = {2048, 2048, 2336, 2048, 2324, 2048, 2336, 2048, 2324};

// One read at the plain image's sector 16 also covers the raw layouts' sector 16 user data.
constexpr std::uint64_t detect_offset = 32768;
constexpr std::uint32_t detect_length = 8472;
static_assert(disc_image_detect_end == detect_offset + detect_length, "one read covers the descriptor area");

// Only the descriptor type and the first three identifier characters are compared: some
// mastering tools are careless with the rest.
constexpr std::uint8_t descriptor_signature[4] = {0x01, 'C', 'D', '0'};

struct detect_place {
    std::uint32_t signature_at;
    // Block sizes that this place accepts, each with the code it gives.
    std::uint16_t block_size[2];
    sector_format format[2];
    // Bytes of the area that must have arrived for the place to be looked at.
    std::uint32_t needed;
    // Where sector 16's sync pattern must be, for a place that wants it; detect_length for none.
    std::uint32_t sync_at;
};

// The 2048 and 2352 places want three sectors' worth of the area, as they always have. The
// 2448 places come last and want sector 16's sync too: their descriptor offsets fall inside
// the user data of a 2352-byte image's sector 16 and a plain image's sector 19, where no
// sync pattern stands.
constexpr detect_place detect_places[5] = {
    {0, {2048, 2048}, {SECTOR_FORMAT_ISO, SECTOR_FORMAT_ISO}, 6144, detect_length},
    {37648 - detect_offset, {2048, 2336}, {SECTOR_FORMAT_MODE1, SECTOR_FORMAT_MODE2}, 6144, detect_length},
    {37656 - detect_offset, {2048, 2324}, {SECTOR_FORMAT_MODE2_FORM1, SECTOR_FORMAT_MODE2_FORM2}, 6144, detect_length},
    {16 * 2448 + 16 - detect_offset, {2048, 2336}, {SECTOR_FORMAT_MODE1_SUB, SECTOR_FORMAT_MODE2_SUB},
     16 * 2448 + 16 + 2048 - detect_offset, 16 * 2448 - detect_offset},
    {16 * 2448 + 24 - detect_offset, {2048, 2324}, {SECTOR_FORMAT_MODE2_FORM1_SUB, SECTOR_FORMAT_MODE2_FORM2_SUB},
     16 * 2448 + 24 + 2048 - detect_offset, 16 * 2448 - detect_offset},
};
static_assert(16 * 2448 + 24 + 2048 - detect_offset == detect_length, "the last place ends the area");

// Plain sectors read in one call at most (64 MiB): a whole executable is one call, and the
// length stays far from what a 32-bit read size can say.
constexpr std::uint32_t direct_sectors_max = 32768;

bool format_valid(sector_format format)
{
    return format >= SECTOR_FORMAT_ISO && format <= SECTOR_FORMAT_MODE2_FORM2_SUB;
}

// Every byte of an image, detection included, is read here: one range at an absolute offset
// in the bytes that hold the image, which are the file's own or, for a compressed container or
// a CHD, the data it holds. A block or hunk that does not decode fails the read like an
// unreadable sector.
struct image_holder {
    host_file file;
    compressed_image* container;
    chd_image* chd;
};

host_read_result read_image_bytes(const image_holder& holder, std::uint64_t offset, void* buffer, std::uint32_t size,
                                  std::uint32_t* out_got)
{
    if (holder.chd)
        return chd_image_read(holder.chd, offset, buffer, size, out_got) ? HOST_READ_DONE : HOST_READ_FAILED;
    if (holder.container)
        return compressed_image_read(holder.container, offset, buffer, size, out_got) ? HOST_READ_DONE : HOST_READ_FAILED;
    return host_file_read_at(holder.file, offset, buffer, size, out_got);
}

// The layout that the descriptor area (detect_length bytes from file offset 32768, `got` of
// them there) names.
sector_format layout_of(const std::uint8_t* buffer, std::uint32_t got)
{
    for (const detect_place& place : detect_places) {
        if (got < place.needed)
            continue;
        if (place.sync_at < detect_length && std::memcmp(buffer + place.sync_at, cd_sync_pattern, sizeof cd_sync_pattern) != 0)
            continue;
        const std::uint8_t* at = buffer + place.signature_at;
        if (at[0] != descriptor_signature[0] || at[1] != descriptor_signature[1] ||
            at[2] != descriptor_signature[2] || at[3] != descriptor_signature[3])
            continue;
        // The first match decides; a wrong block size here is not an invitation to look further.
        std::uint16_t block = read_le16(buffer, detect_length, place.signature_at + 128);
        for (int i = 0; i < 2; ++i)
            if (block == place.block_size[i])
                return place.format[i];
        return SECTOR_FORMAT_NONE;
    }
    return SECTOR_FORMAT_NONE;
}

sector_format detect_layout(const image_holder& holder)
{
    std::uint8_t buffer[detect_length];
    std::uint32_t got = 0;
    if (read_image_bytes(holder, detect_offset, buffer, detect_length, &got) != HOST_READ_DONE)
        return SECTOR_FORMAT_NONE;
    return layout_of(buffer, got);
}

// What one read from the start of a file tells: whether it is a container or a CHD (its magic
// at byte 0). The read reaches to the end of the descriptor area, so a plain image's detection
// takes its bytes and costs the one read it always took.
struct file_start {
    int container;  // 1: a container, now open in `opened` or `chd`; 0: a plain file (or an
                    // unreadable one, which no layout matches); -1: a damaged container, or a
                    // CHD refused, with its reason in `refusal`; -2: a container whose index (a
                    // CHD whose map or header) cannot be read; -3: no memory for its state
    compressed_image* opened;
    chd_image* chd;
    std::uint32_t got;  // bytes of `head` read
};

file_start read_file_start(host_file file, std::uint64_t size, std::uint8_t (&head)[disc_image_detect_end],
                           char* refusal)
{
    static_assert(compressed_header_size <= detect_offset, "the magic lies before the descriptors");
    std::uint32_t got = 0;
    file_start start{0, nullptr, nullptr, 0};
    if (host_file_read_at(file, 0, head, disc_image_detect_end, &got) == HOST_READ_DONE) {
        start.got = got;
        if (chd_image_magic(head, got)) {
            const chd_open_result opened = chd_image_open(file, size, head, got, &start.chd, refusal);
            start.container = opened == CHD_OPENED                               ? 1
                              : opened == CHD_DAMAGED || opened == CHD_REFUSED ? -1
                              : opened == CHD_READ_FAILED                      ? -2
                                                                               : -3;
            return start;
        }
        const compressed_kind kind = compressed_image_kind(head, got < compressed_header_size ? got : compressed_header_size);
        if (kind != COMPRESSED_NONE && got >= compressed_header_size) {
            const int opened = compressed_image_open(file, size, kind, head, &start.opened);
            start.container = opened == 1 ? 1 : opened == 0 ? -1 : opened == -1 ? -2 : -3;
        } else if (kind != COMPRESSED_NONE) {
            start.container = -1;
        }
    }
    return start;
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

int disc_image_open(const char* path, disc_image* image, char* refusal)
{
    char ignored[chd_refusal_size];
    if (!refusal)
        refusal = ignored;
    refusal[0] = '\0';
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
    // 41 KiB on the stack, well within any thread's: opening a plain image allocates nothing.
    std::uint8_t head[disc_image_detect_end];
    const file_start start = read_file_start(file, size, head, refusal);
    if (start.container < 0) {
        host_file_close(file);
        return start.container == -1 ? 0 : start.container;
    }
    // Inside a container the layout is looked for in the uncompressed bytes, which are read
    // anew; a plain file's first read already holds them.
    sector_format format = start.opened || start.chd ? disc_image_detect(file, start.opened, nullptr, 0, start.chd)
                                                     : disc_image_detect(file, nullptr, head, start.got);
    if (format == SECTOR_FORMAT_NONE) {
        chd_image_close(start.chd);
        compressed_image_close(start.opened);
        host_file_close(file);
        return 0;
    }
    image->file = file;
    image->format = format;
    image->size = start.chd ? chd_image_size(start.chd) : start.opened ? compressed_image_size(start.opened) : size;
    image->container = start.opened;
    image->chd = start.chd;
    image->first_sector = 0;
    // A raw image without its chunk still reads correctly, one sector per call.
    image->chunk = sector_stride[format - 1] == sector_data_size[format - 1]
                       ? nullptr
                       : static_cast<std::uint8_t*>(mem_alloc(std::size_t{disc_image_chunk_sectors} * sector_stride[format - 1]));
    return 1;
}

sector_format disc_image_detect(host_file file, compressed_image* container, const std::uint8_t* start,
                                std::uint32_t start_size, chd_image* chd)
{
    if (!start || container || chd)
        return detect_layout(image_holder{file, container, chd});
    // A read asked for the whole area delivers less only where the file ends.
    if (start_size <= detect_offset)
        return SECTOR_FORMAT_NONE;
    return layout_of(start + detect_offset, std::min(start_size - static_cast<std::uint32_t>(detect_offset), detect_length));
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
    const std::uint64_t whole = (image.size - first_end) / stride + 1;
    return whole > image.first_sector ? whole - image.first_sector : 0;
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
    std::uint64_t sector = std::uint64_t{first} + image.first_sector;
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
        const host_read_result r = read_image_bytes(image_holder{image.file, image.container, image.chd}, sector * stride + data_offset, target,
                                                  length, &got);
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

disc_image disc_image_volume_at(disc_image image, std::uint32_t first_sector)
{
    disc_image volume = image;
    volume.first_sector = image.first_sector + first_sector;
    return volume;
}

int disc_image_close(disc_image image)
{
    mem_free(image.chunk);
    compressed_image_close(image.container);
    chd_image_close(image.chd);
    return host_file_close(image.file) ? 0 : -1;
}
