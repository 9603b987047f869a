// Nero images: the data and, at the file's end, a footer naming the chunks that describe it.
// The footer is "NERO" and a 32-bit offset of the first chunk (the older images) in the last 8
// bytes, or "NER5" and a 64-bit one in the last 12. Chunks are a 4-byte name, a 32-bit length
// and that many bytes, all big-endian, up to "END!". The data track is found in the disc-at-once
// chunk ("DAOI" with 32-bit offsets, "DAOX" with 64-bit ones: per track its sector size, mode
// and where its pregap, data and end lie in the file) or, for images written track at once, in
// the track chunk ("ETNF", "ETN2": per track its offset, length and mode). Cue chunks
// ("CUES", "CUEX") and the rest are passed over.
#pragma once

#include "disc/byte_source.h"
#include "disc/pointer_track.h"

#include <cstddef>
#include <cstdint>

// The chunks lie between the first chunk's offset and the footer; more bytes than this there
// is no Nero image (real ones hold a few hundred).
constexpr std::uint32_t nrg_chunks_max_size = 1024 * 1024;

enum nrg_result : std::int32_t {
    NRG_OK = 0,
    NRG_NONE = 1,           // no footer: not a Nero image, read as any other file
    NRG_DAMAGED = 2,        // `*reason` says what is wrong
    NRG_NO_DATA_TRACK = 3,  // only audio tracks
    NRG_UNREADABLE = 4,
    NRG_NO_MEMORY = 5,
};

// The first data track described by the chunks in `chunks` (`size` bytes that lie at
// `chunks_offset` in a file of `file_size` bytes, the footer after them). Every offset and
// length is checked against the file before use: a track lies wholly before the chunks.
// NRG_OK fills `out` (its file empty: the data is in the image itself); otherwise `out` is left
// alone and, on NRG_DAMAGED, `*reason` points to a static text.
nrg_result nrg_chunks_parse(const std::uint8_t* chunks, std::size_t size, std::uint64_t chunks_offset,
                            std::uint64_t file_size, pointer_track* out, const char** reason);

// Reads the footer at the end of `file` and then its chunks (one read each), and parses them.
nrg_result nrg_footer_read(byte_source file, pointer_track* out, const char** reason);
