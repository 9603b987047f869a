#include "disc/disc_image.h"

#include "disc/cd_ecc.h"
#include "disc/chd_image.h"
#include "disc/compressed_image.h"
#include "disc/ecm_source.h"
#include "disc/gzip_source.h"
#include "platform/alloc.h"
#include "platform/byte_order.h"
#include "platform/diagnostic.h"
#include "platform/owned.h"
#include "platform/stop_request.h"

#include <algorithm>
#include <cstdio>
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
constexpr std::uint32_t first_places_length = 6144;

// Plain sectors read in one call at most (64 MiB): a whole executable is one call, and the
// length stays far from what a 32-bit read size can say.
constexpr std::uint32_t direct_sectors_max = 32768;

bool format_valid(sector_format format)
{
    return format >= SECTOR_FORMAT_ISO && format <= SECTOR_FORMAT_MODE2_FORM2_SUB;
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

// The layout named in the first bytes of a source (`got` of them, read from offset 0 as far as
// disc_image_detect_end): fewer arrive only where the source ends.
sector_format layout_in_start(const std::uint8_t* start, std::uint32_t got)
{
    if (got <= detect_offset)
        return SECTOR_FORMAT_NONE;
    return layout_of(start + detect_offset, std::min(got - static_cast<std::uint32_t>(detect_offset), detect_length));
}

// The holders recognised by the magic at the start of a source's bytes, each opened on that
// source and presenting the bytes it holds. One more kind is one more line.
struct holder_kind {
    bool (*recognise)(const std::uint8_t* head, std::uint32_t size);
    byte_source_open_result (*open)(byte_source inner, const std::uint8_t* head, std::uint32_t head_size,
                                    byte_source* out, char* refusal, const chd_parent_search* parents);
};

bool compressed_magic(const std::uint8_t* head, std::uint32_t size)
{
    return compressed_image_kind(head, size) != COMPRESSED_NONE;
}

byte_source_open_result compressed_open(byte_source inner, const std::uint8_t* head, std::uint32_t head_size,
                                        byte_source* out, char*, const chd_parent_search*)
{
    return compressed_image_open(inner, head, head_size, out);
}

// The streams take the whole source and name what is wrong with a damaged one: the reason goes
// where a refusal's would, for the user to see.
byte_source_open_result with_reason(int opened, int ok, int damaged, int read_failed, const char* reason, char* refusal)
{
    if (opened == ok)
        return BYTE_SOURCE_OPENED;
    if (opened == damaged) {
        std::snprintf(refusal, disc_image_refusal_size, "%s", reason ? reason : "");
        return BYTE_SOURCE_DAMAGED;
    }
    return opened == read_failed ? BYTE_SOURCE_READ_FAILED : BYTE_SOURCE_NO_MEMORY;
}

byte_source_open_result ecm_open(byte_source inner, const std::uint8_t*, std::uint32_t, byte_source* out, char* refusal,
                                 const chd_parent_search*)
{
    const char* reason = nullptr;
    const ecm_open_result opened = ecm_source_open(inner, out, &reason);
    return with_reason(opened, ECM_OPENED, ECM_DAMAGED, ECM_READ_FAILED, reason, refusal);
}

byte_source_open_result gzip_open(byte_source inner, const std::uint8_t*, std::uint32_t, byte_source* out, char* refusal,
                                  const chd_parent_search*)
{
    const char* reason = nullptr;
    const gzip_open_result opened = gzip_source_open(inner, out, &reason);
    return with_reason(opened, GZIP_OPENED, GZIP_DAMAGED, GZIP_READ_FAILED, reason, refusal);
}

constexpr holder_kind holder_kinds[] = {
    {chd_image_magic, chd_image_open},
    {compressed_magic, compressed_open},
    {ecm_magic, ecm_open},
    {gzip_magic, gzip_open},
};

static_assert(compressed_header_size <= detect_offset && chd_header_size <= detect_offset,
              "the magic lies before the descriptors");

// What the holder named by the source's first bytes (`head`, `got` of them) makes of it, or
// nothing when no holder's magic is there. `*source` becomes the holder's source on success.
byte_source_open_result open_holder(byte_source* source, const std::uint8_t* head, std::uint32_t got, bool* wrapped,
                                    char* refusal, const chd_parent_search* parents)
{
    *wrapped = false;
    for (const holder_kind& kind : holder_kinds) {
        if (!kind.recognise(head, got))
            continue;
        byte_source held{};
        const byte_source_open_result r = kind.open(*source, head, got, &held, refusal, parents);
        if (r == BYTE_SOURCE_OPENED) {
            *source = held;
            *wrapped = true;
        }
        return r;
    }
    return BYTE_SOURCE_OPENED;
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

int disc_image_open(const char* path, disc_image* image, char* refusal, const char* const* parent_files,
                    std::uint32_t parent_count)
{
    if (refusal)
        refusal[0] = '\0';
    if (!path || !image)
        return DISC_IMAGE_NO_FILE;
    byte_source file{};
    const byte_source_open_result r = byte_source_open_file(path, &file);
    if (r != BYTE_SOURCE_OPENED)
        return r == BYTE_SOURCE_NO_MEMORY ? DISC_IMAGE_NO_MEMORY : DISC_IMAGE_NO_FILE;
    const chd_parent_search parents{path, parent_files, parent_count};
    return disc_image_open_source(file, image, refusal, &parents);
}

int disc_image_open_source(byte_source source, disc_image* image, char* refusal, const chd_parent_search* parents)
{
    char ignored[disc_image_refusal_size];
    if (!refusal)
        refusal = ignored;
    refusal[0] = '\0';
    owned_value<byte_source, byte_source_close> held(source);
    if (!image || !source.ops)
        return DISC_IMAGE_UNRECOGNISED;
    // 41 KiB on the stack, well within any thread's: opening a plain image allocates nothing
    // beyond its source, and costs one read, which reaches the descriptors.
    std::uint8_t head[disc_image_detect_end];
    std::uint32_t got = 0;
    if (byte_source_read_at(source, 0, head, disc_image_detect_end, &got) != HOST_READ_DONE)
        got = 0;
    bool wrapped = false;
    switch (open_holder(&held.get(), head, got, &wrapped, refusal, parents)) {
    case BYTE_SOURCE_OPENED:
        break;
    case BYTE_SOURCE_READ_FAILED:
        return DISC_IMAGE_UNREADABLE;
    case BYTE_SOURCE_NO_MEMORY:
        return DISC_IMAGE_NO_MEMORY;
    case BYTE_SOURCE_DAMAGED:
    case BYTE_SOURCE_REFUSED:
        return DISC_IMAGE_UNRECOGNISED;
    }
    // Inside a holder the layout is looked for in the bytes it presents, which are read anew;
    // a plain source's first read already holds them.
    const sector_format format = wrapped ? disc_image_detect(held.get()) : layout_in_start(head, got);
    if (format == SECTOR_FORMAT_NONE)
        return DISC_IMAGE_UNRECOGNISED;
    image->source = held.release();
    image->format = format;
    image->size = image->source.size;
    image->first_sector = 0;
    // A raw image without its chunk still reads correctly, one sector per call.
    image->chunk = sector_stride[format - 1] == sector_data_size[format - 1]
                       ? nullptr
                       : static_cast<std::uint8_t*>(mem_alloc(std::size_t{disc_image_chunk_sectors} * sector_stride[format - 1]));
    return DISC_IMAGE_OPENED;
}

sector_format disc_image_detect(const byte_source& source)
{
    if (!source.ops)
        return SECTOR_FORMAT_NONE;
    // The 2448 places' bytes are read only when the others matched nothing: a holder's block
    // beyond the first three sectors' worth that cannot be read then fails no other layout.
    std::uint8_t buffer[detect_length];
    std::uint32_t got = 0;
    if (byte_source_read_at(source, detect_offset, buffer, first_places_length, &got) != HOST_READ_DONE)
        return SECTOR_FORMAT_NONE;
    const sector_format first = layout_of(buffer, got);
    if (first != SECTOR_FORMAT_NONE || got < first_places_length)
        return first;
    std::uint32_t more = 0;
    if (byte_source_read_at(source, detect_offset + first_places_length, buffer + first_places_length,
                            detect_length - first_places_length, &more) != HOST_READ_DONE)
        return SECTOR_FORMAT_NONE;
    return layout_of(buffer, got + more);
}

bool disc_image_file_range(disc_image image, std::uint32_t first, std::uint64_t size, byte_source_file_range* out)
{
    if (!format_valid(image.format) || !image.source.ops || !image.source.ops->file_range || !out)
        return false;
    const std::uint32_t stride = sector_stride[image.format - 1];
    if (stride != sector_data_size[image.format - 1])
        return false;
    // A second layer's volume counts its sectors from further into the image.
    const std::uint64_t offset = (std::uint64_t{first} + image.first_sector) * stride;
    return image.source.ops->file_range(image.source.state, offset, size, out);
}

bool disc_image_xor_words(disc_image image, std::uint32_t first, std::uint64_t size, std::uint32_t* out)
{
    if (!format_valid(image.format) || !image.source.ops || !image.source.ops->xor_words || !out || size % 4 != 0)
        return false;
    const std::uint32_t stride = sector_stride[image.format - 1];
    if (stride != sector_data_size[image.format - 1])
        return false;
    const std::uint64_t offset = (std::uint64_t{first} + image.first_sector) * stride;
    return image.source.ops->xor_words(image.source.state, offset, size, out);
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
    // A stop asked for ends any read at once, and with it whatever loop of reads or of block
    // decodes is under way: a listing of a damaged container stops as a save does.
    if (stop_requested() != 0)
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
        const host_read_result r = byte_source_read_at(image.source, sector * stride + data_offset, target, length, &got);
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
    return byte_source_close(&image.source) ? 0 : -1;
}
