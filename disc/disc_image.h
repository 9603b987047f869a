// An opened disc image: a file that holds a CD's or DVD's data track in one of nine sector
// layouts, recognised by content. Everything above this addresses the disc by sector number
// and never sees the layout. The file may also be a compressed container (CSO, ZSO, CHD), known
// by its magic; the layouts are then recognised and read in the data it holds.
#pragma once

#include "disc/chd_image.h"
#include "disc/compressed_image.h"
#include "platform/host_file.h"

#include <cstdint>

enum sector_format : std::int32_t {
    SECTOR_FORMAT_NONE = 0,        // detection result only: not a recognised image
    SECTOR_FORMAT_ISO = 1,         // 2048-byte user data only
    SECTOR_FORMAT_MODE1 = 2,       // raw 2352: 12 sync + 4 header, 2048 data
    SECTOR_FORMAT_MODE2 = 3,       // raw 2352: 12 sync + 4 header, 2336 data
    SECTOR_FORMAT_MODE2_FORM1 = 4, // raw 2352: 12 sync + 4 header + 8 subheader, 2048 data
    SECTOR_FORMAT_MODE2_FORM2 = 5, // raw 2352: 12 sync + 4 header + 8 subheader, 2324 data
    // The four raw layouts again, each sector followed by its 96 bytes of subchannel (2448).
    SECTOR_FORMAT_MODE1_SUB = 6,
    SECTOR_FORMAT_MODE2_SUB = 7,
    SECTOR_FORMAT_MODE2_FORM1_SUB = 8,
    SECTOR_FORMAT_MODE2_FORM2_SUB = 9,
};

struct disc_image {
    host_file file;        // open for reading
    sector_format format;  // 1 to 9
    std::uint64_t size;    // the data's length at opening (a container's uncompressed size)
    // Raw layouts only: where a run of whole sectors lands before each one's user data is
    // copied out, disc_image_chunk_sectors of them. Owned by the image, freed by
    // disc_image_close; null for plain images, or when there was no memory for it (the raw
    // sectors are then read one by one, with the same results).
    std::uint8_t* chunk;
    // Null for a plain image. A container keeps a cache that its reads change, so like the
    // chunk it is not for two threads at once.
    compressed_image* container;
    // Sector 0 of what this image addresses is the data's sector `first_sector`: 0 when opened;
    // more for a volume that starts further on (disc_image_volume_at).
    std::uint64_t first_sector;
    // Null but for a CHD file, which is then read through it, as a container is.
    chd_image* chd;
};

// Raw sectors read in one call at most: bounds the chunk at about 300 KB.
constexpr std::uint32_t disc_image_chunk_sectors = 128;

// 1: open, `image` filled. Otherwise the file is closed again and `image` untouched: 0: the
// file opened but no layout matched, or it is a container whose header or index is damaged, or
// a CHD of a kind not read here; -1: the file does not open, or its length cannot be read; -2:
// it is a container whose index (a CHD whose header or map) cannot be read; -3: no memory for a
// container's state. `refusal`, when given (chd_refusal_size bytes), is set empty, or on 0 to
// the reason a sound CHD is not read ("This CHD needs its parent file").
int disc_image_open(const char* path, disc_image* image, char* refusal = nullptr);

// Detection looks at the file's bytes up to here: sector 16 of each layout, the 2448-byte
// ones' user data included.
constexpr std::uint32_t disc_image_detect_end = 32768 + 8472;

// The layout of an image being opened, from its volume descriptor in sector 16 (one read of
// 8472 bytes at 32768); 0 when none matches, the file is too short or it cannot be read. With
// `container`, the image is the data that container (open on `file`) holds, and the layout is
// looked for there, and likewise with `chd` for the CHD open on `file`. With `start`, the caller
// has read the file's first disc_image_detect_end bytes in one read (`start_size` arrived:
// fewer only where the file ends), and detection takes them instead of reading.
sector_format disc_image_detect(host_file file, compressed_image* container = nullptr,
                                const std::uint8_t* start = nullptr, std::uint32_t start_size = 0,
                                chd_image* chd = nullptr);

// User-data bytes per sector, which is also the logical block size above this layer:
// 2048, 2048, 2336, 2048, 2324 for formats 1 to 5, and 2048, 2336, 2048, 2324 for 6 to 9.
std::uint32_t disc_image_sector_size(disc_image image);

// How many sectors' user data the file holds whole: the sectors a read can deliver. Above this
// layer every extent and length read from the disc is checked against it before anything is
// allocated or read for it.
std::uint64_t disc_image_sector_count(disc_image image);

// Reads the user data of `count` sectors from `first` into `buffer`, which holds count times
// the user-data size, with no gaps. Consecutive sectors are read in as few calls as the layout
// allows: straight into `buffer` for plain images, through the image's chunk for raw ones.
// 1 on success. 0 at the first sector that fails, after printing ">>failed seeking\n" (the
// platform refused the handle or the position) or ">>failed reading\n" (a read error, or fewer
// bytes than the sector's user data, as at the end of a truncated image). When the image ends
// early, the sectors before the missing one are in the buffer; after a read error the run it
// hit may be missing too. A container's block that does not decode is a read error.
int disc_image_read_sectors(disc_image image, std::uint32_t first, std::uint32_t count, void* buffer);

// The same image with its sectors counted from its sector `first_sector`, as the volume of a
// DVD-9's second layer numbers them. It shares the file, the chunk and the container with
// `image` (so it is read on the same thread) and is never closed itself: only `image` is.
disc_image disc_image_volume_at(disc_image image, std::uint32_t first_sector);

// Frees the chunk and a container's memory; 0 when the handle was closed, -1 when the platform
// refused.
int disc_image_close(disc_image image);
