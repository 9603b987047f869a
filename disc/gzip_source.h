// gzip streams (one member or several, as gzip and pigz write them, concatenated or not) read
// as the bytes they hold, with random access through inflate checkpoints.
//
// A member's trailer gives its length only modulo 2^32 and only for itself, so the length of
// what a stream holds is known only once it has been decoded: opening decodes the stream once,
// end to end, checking each member's CRC-32 and length as it ends, and places a checkpoint (where
// a deflate block starts, with the 32 KiB of output before it) at least every spacing's worth
// of output. A read then decodes from the nearest checkpoint at or before it, or goes on from
// where the last read stopped, and decodes no further than its own last byte.
#pragma once

#include "disc/byte_source.h"

#include <cstdint>

// True when `head` (`size` bytes from the start of a file) opens with a gzip member's magic and
// its deflate method.
bool gzip_magic(const std::uint8_t* head, std::uint32_t size);

// The checkpoints kept at most: 160 windows of 32 KiB, 5 MiB, whatever the stream's length.
// They start 1 MiB of output apart; when they run out, every other one is dropped and the
// spacing doubles (for a 4.7 GB image: 32 MiB apart, 147 checkpoints, 4.6 MiB).
constexpr std::uint32_t gzip_checkpoints_max = 160;
constexpr std::uint64_t gzip_first_spacing = 1024 * 1024;

// More than this is no disc image (a dual-layer DVD holds 7.97 GiB): a stream that decodes to
// more is refused when opening reaches this far, which bounds the time a few MB can cost.
constexpr std::uint64_t gzip_size_max = std::uint64_t{8} << 30;

enum gzip_open_result : std::int32_t {
    GZIP_OPENED = 0,
    GZIP_NOT_GZIP = 1,      // no magic
    GZIP_DAMAGED = 2,       // `*out_reason` says what is wrong
    GZIP_READ_FAILED = 3,   // the source under it could not be read
    GZIP_NO_MEMORY = 4,
};

// Opens the gzip stream held by `inner` (see above). GZIP_OPENED: `*out` presents the decoded
// bytes and owns `inner`. Otherwise `inner` stays the caller's, `*out` is untouched and, on
// GZIP_DAMAGED, `*out_reason` (when given) points to a static text.
gzip_open_result gzip_source_open(byte_source inner, byte_source* out, const char** out_reason);
