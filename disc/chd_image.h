// A CHD file (compressed hunks of data, version 5), read as the bytes of the disc it holds.
// A DVD's file gives its logical bytes as they are; a CD's gives its first data track as a
// run of sectors, 2352 bytes each for a raw track and 2048 for a cooked one, so that the
// sector layouts are recognised and read on them as on a plain file.
//
// Container layout, big-endian: a 124-byte header (magic "MComprHD", header length, version,
// four codec FourCCs, logical bytes, map offset, metadata offset, hunk bytes, unit bytes, three
// SHA-1s, the last naming a parent); a map with one entry per hunk (for a compressed file, a
// Huffman-coded stream of types, lengths and CRC16s; else one 32-bit hunk position each); a
// linked list of metadata entries (the CD's tracks, or a DVD tag); the hunks, each decoding to
// exactly hunk bytes.
#pragma once

#include "disc/byte_source.h"
#include "disc/chd_parent.h"

#include <cstddef>
#include <cstdint>

// Bytes of the version 5 header, which are also what opening needs from the file's start.
constexpr std::uint32_t chd_header_size = 124;

// True when `head` (`size` bytes from offset 0) starts with the magic "MComprHD".
bool chd_image_magic(const std::uint8_t* head, std::uint32_t size);

// Opens the CHD whose first bytes are `head` (`head_size` of them from offset 0 of `inner`, at
// least chd_header_size for a version 5 file) as a byte source of what it presents. Every
// header field, the whole map (its CRC included) and the metadata are checked before anything
// is allocated from them or used. On BYTE_SOURCE_OPENED `*out` is the new source, which owns
// `inner` from then on; otherwise `inner` stays the caller's. On BYTE_SOURCE_REFUSED `refusal`
// (byte_source_refusal_size bytes) holds the reason: "CHD version 4 is not supported", or for a
// child whose parent is not found "This CHD needs its parent file (SHA-1 <40 hex digits>), which
// is not in its folder". Nothing else is written.
//
// A child (a file whose header names a parent's SHA-1) reads the hunks its map gives to the
// parent from that parent: the CHD file whose own header SHA-1 is the one named, among
// `parents`' files and then the CHD files beside `parents->beside` (only their headers are
// read), opened with its own parents likewise, up to 16 deep. A parent met twice, a chain
// deeper than that, or a parent of another logical size or unit size is damage. Each file of
// the chain keeps its own map and block cache; closing the child closes them all.
//
// A read fails when a hunk in its range cannot be read, does not decode to exactly its size, or
// fails its CRC; a hunk that failed is not decoded again. It describes itself as kind "chd"
// with "version", "media" ("cd" or "dvd"), "dvd_tag" ("yes" when the metadata holds a "DVD "
// entry, else "no"), "codecs" (the FourCCs of its codec slots, comma
// separated, or "none"), "hunk_bytes", "unit_bytes", "sha1", "raw_sha1" and "parent_sha1" (40
// hex digits each), then "parent" for each parent file read, the nearest first.
byte_source_open_result chd_image_open(byte_source inner, const std::uint8_t* head, std::uint32_t head_size,
                                       byte_source* out, char* refusal, const chd_parent_search* parents = nullptr);
