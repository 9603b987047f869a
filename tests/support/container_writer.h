// Writes CSO and ZSO containers of any bytes, as the common compressing tools lay them out:
// header, index, then each block deflated (zlib, raw) or LZ4-compressed (the system's liblz4
// natively; a small greedy compressor of our own where there is none), stored uncompressed
// when that is no longer, each block padded to the index's alignment.
#pragma once

#include "disc/compressed_image.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace container_writer {

using bytes = std::vector<std::uint8_t>;

struct options {
    compressed_kind kind = COMPRESSED_CSO;
    std::uint32_t block_size = 2048;
    std::uint32_t align = 0;
    // Every n-th block (0, n, 2n...) is stored uncompressed whatever it compresses to; 0: none.
    std::uint32_t store_every = 0;
    // Blocks whose bytes in the file are these instead of their compressed data (as given, and
    // marked compressed): hostile blocks with a sound index.
    std::map<std::uint32_t, bytes> payloads;
};

bytes container_bytes(const bytes& plain, const options& how);
void write_container(const bytes& plain, const options& how, const std::string& path);

// One block compressed as a container holds it.
bytes deflate_raw(const bytes& plain);
bytes lz4_compress(const bytes& plain);

// A container's fields, for tests that patch them at their offsets.
constexpr std::size_t header_size_at = 4;
constexpr std::size_t total_at = 8;
constexpr std::size_t block_size_at = 16;
constexpr std::size_t version_at = 20;
constexpr std::size_t align_at = 21;
constexpr std::size_t index_at = 24;

std::uint32_t index_entry(const bytes& container, std::uint32_t block);
void set_index_entry(bytes& container, std::uint32_t block, std::uint32_t entry);
// The file offset of block `block`, from its entry.
std::uint64_t block_offset(const bytes& container, std::uint32_t block);

}  // namespace container_writer
