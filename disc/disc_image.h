// An opened disc image: bytes that hold a CD's or DVD's data track in one of nine sector
// layouts, recognised by content. Everything above this addresses the disc by sector number
// and never sees the layout. The bytes come from one byte source: a plain file, or what a
// holder recognised by its magic presents (a CSO, ZSO or CHD container); the layouts are
// recognised and read in those bytes alike.
#pragma once

#include "disc/byte_source.h"
#include "disc/chd_parent.h"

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
    byte_source source;    // what holds the image's bytes; the image owns it
    sector_format format;  // 1 to 9
    std::uint64_t size;    // the bytes the source presents (a container's uncompressed size)
    // Raw layouts only: where a run of whole sectors lands before each one's user data is
    // copied out, disc_image_chunk_sectors of them. Owned by the image, freed by
    // disc_image_close; null for plain images, or when there was no memory for it (the raw
    // sectors are then read one by one, with the same results). Like a container's cache, it
    // is not for two threads at once.
    std::uint8_t* chunk;
    // Sector 0 of what this image addresses is the data's sector `first_sector`: 0 when opened;
    // more for a volume that starts further on (disc_image_volume_at).
    std::uint64_t first_sector;
};

// Raw sectors read in one call at most: bounds the chunk at about 300 KB.
constexpr std::uint32_t disc_image_chunk_sectors = 128;

// disc_image_open's results. The first three are the designed ones: open, no layout, no file.
enum : int {
    DISC_IMAGE_OPENED = 1,
    DISC_IMAGE_UNRECOGNISED = 0,  // no layout matched, or a holder is damaged or refused
    DISC_IMAGE_NO_FILE = -1,      // the file does not open, or its length cannot be read
    DISC_IMAGE_UNREADABLE = -2,   // a holder's index (a CHD's header or map) cannot be read
    DISC_IMAGE_NO_MEMORY = -3,    // no memory for the source's or a holder's state
};

// Room for the reason a sound holder is not read, its NUL included.
constexpr std::size_t disc_image_refusal_size = byte_source_refusal_size;

// Opens the file at `path` as an image (disc_image_open_source on its plain-file source).
// DISC_IMAGE_OPENED: `image` filled. Otherwise nothing stays open and `image` is untouched.
// `refusal`, when given (disc_image_refusal_size bytes), is set empty, or on
// DISC_IMAGE_UNRECOGNISED to the reason a sound holder is not read ("This CHD needs its parent
// file (SHA-1 ...), which is not in its folder"). A CHD child's parents are looked for among
// `parent_files` (`parent_count` of them) and beside `path`.
int disc_image_open(const char* path, disc_image* image, char* refusal = nullptr,
                    const char* const* parent_files = nullptr, std::uint32_t parent_count = 0);

// Opens the bytes of `source` as an image, which owns the source from then on: on any result
// but DISC_IMAGE_OPENED the source is closed. A holder that its first bytes name (a CSO, ZSO or
// CHD container) is opened on it first, and the layout is looked for in what that presents.
// Results as disc_image_open's, DISC_IMAGE_NO_FILE aside. A CHD child's parents are looked for
// as `parents` says; with none, a child is refused as one whose parent is not found.
int disc_image_open_source(byte_source source, disc_image* image, char* refusal = nullptr,
                           const chd_parent_search* parents = nullptr);

// Detection looks at the source's bytes up to here: sector 16 of each layout, the 2448-byte
// ones' user data included.
constexpr std::uint32_t disc_image_detect_end = 32768 + 8472;

// The layout of the bytes of a source being opened, from its volume descriptor in sector 16
// (one read of 8472 bytes at 32768); 0 when none matches, the bytes are too short or they
// cannot be read.
sector_format disc_image_detect(const byte_source& source);

// Whether the `size` bytes of `image`'s sector `first` on lie as they are in one host file,
// and where: a copy the kernel makes then needs no pass through this process. False for raw
// layouts and for containers.
bool disc_image_file_range(disc_image image, std::uint32_t first, std::uint64_t size, byte_source_file_range* out);

// The XOR of the little-endian 32-bit words of the `size` bytes (a multiple of 4) from the start
// of sector `first`, when the source can give it without the bytes (a CHD of DVD units, whose
// copied hunks then cost one decode each): true with `*out` set. False for raw layouts and for
// sources that cannot, or when a block fails: the caller reads the bytes then.
bool disc_image_xor_words(disc_image image, std::uint32_t first, std::uint64_t size, std::uint32_t* out);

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
// hit may be missing too. A container's block that does not decode is a read error. Once a
// stop is requested (stop_request) every read fails, silently.
int disc_image_read_sectors(disc_image image, std::uint32_t first, std::uint32_t count, void* buffer);

// The same image with its sectors counted from its sector `first_sector`, as the volume of a
// DVD-9's second layer numbers them. It shares the source and the chunk with `image` (so it is
// read on the same thread) and is never closed itself: only `image` is.
disc_image disc_image_volume_at(disc_image image, std::uint32_t first_sector);

// Frees the chunk and closes the source; 0 when its files were closed, -1 when the platform
// refused.
int disc_image_close(disc_image image);
