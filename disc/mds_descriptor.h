// Alcohol media descriptors (.mds): a binary header ("MEDIA DESCRIPTOR", version, medium type,
// session count, and at 0x50 the offset of the session blocks), 24-byte session blocks (the
// count of track blocks at 0x0A and their offset at 0x14), 80-byte track blocks (mode at 0,
// point at 4, sector size at 0x10, start offset in the data file at 0x28 as 64 bits, file count
// at 0x30 and the footer's offset at 0x34) and a footer naming the data file (its name's offset,
// and whether it is in 16-bit characters). The name "*.mdf" is the descriptor's own base name.
// All little-endian; only the first session, where a console disc's data track lies, is read.
#pragma once

#include "disc/pointer_track.h"

#include <cstddef>
#include <cstdint>

// A descriptor longer than this is no descriptor (real ones are a few KiB with a DVD's tables).
constexpr std::uint32_t mds_max_size = 1024 * 1024;

enum mds_result : std::int32_t {
    MDS_OK = 0,
    MDS_NOT_MDS = 1,        // no "MEDIA DESCRIPTOR" magic
    MDS_DAMAGED = 2,        // `*reason` says what is wrong
    MDS_NO_DATA_TRACK = 3,  // audio tracks only
};

// True when `head` opens with the descriptor's magic.
bool mds_magic(const std::uint8_t* head, std::size_t size);

// The first data track of the descriptor's `size` bytes, its data file's name included. MDS_OK
// fills `out`; otherwise `out` is left alone and, on MDS_DAMAGED, `*reason` points to a static
// text.
mds_result mds_descriptor_parse(const std::uint8_t* data, std::size_t size, pointer_track* out, const char** reason);
