// ECM streams: a raw CD image with each data sector's sync, header, EDC and ECC taken out, as
// the ecm tool writes them, read back as the raw image's bytes.
//
// Stream layout: the magic "ECM\0", then records, then the end marker and the EDC of the whole
// raw image (32-bit little-endian). A record opens with its type (bits 0-1 of the first byte)
// and its count less one (bits 2-6 of the first byte, then 7 bits of each further byte while
// bit 7 is set; five bytes at most). Type 0: `count` bytes as they are. Type 1: `count` Mode 1
// sectors of 3 address bytes and 2048 data bytes, each 2352 bytes once rebuilt. Type 2: Mode 2
// Form 1 sectors of 4 subheader bytes and 2048 data bytes; type 3: Form 2 sectors of 4 subheader
// bytes and 2324 data bytes; each rebuilt to 2336 bytes (the sector from its subheader on: the
// sync and header before it are in a type-0 record). A count of 0xFFFFFFFF less one is the end.
#pragma once

#include "disc/byte_source.h"

#include <cstdint>

// Bytes of the magic, which are all that recognition needs.
constexpr std::uint32_t ecm_magic_size = 4;

// True when `head` (`size` bytes from the start of a file) opens with the ECM magic.
bool ecm_magic(const std::uint8_t* head, std::uint32_t size);

// One index entry (16 bytes: where a record starts in the stream and in the raw image) is kept
// for the first record at or after each step of this many stream bytes, so the index of a
// 4.7 GB stream is about 1.1 MB; a read walks at most one step of record headers.
constexpr std::uint64_t ecm_index_step = 64 * 1024;

enum ecm_open_result : std::int32_t {
    ECM_OPENED = 0,
    ECM_NOT_ECM = 1,      // no magic
    ECM_DAMAGED = 2,      // `*out_reason` says what is wrong
    ECM_READ_FAILED = 3,  // the stream under it could not be read
    ECM_NO_MEMORY = 4,
};

// Opens the ECM stream held by `inner`: one pass over every record header builds the index and
// fixes the raw image's size; every record must lie wholly inside the stream and the end marker
// and EDC must follow the last. ECM_OPENED: `*out` is the raw image and owns `inner`. Otherwise
// `inner` stays the caller's, `*out` is untouched and, on ECM_DAMAGED, `*out_reason` (when
// given) points to a static text. Sectors are rebuilt with their EDC and ECC on each read. The
// stream's EDC is compared when the image has been read from its start to its end in order:
// the read that ends it fails on a mismatch, and every read after.
ecm_open_result ecm_source_open(byte_source inner, byte_source* out, const char** out_reason);
