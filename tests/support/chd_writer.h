// Writes version 5 CHD files of any bytes, laid out as chdman lays them: header, metadata,
// hunks, then the compressed map. Each hunk is deflated (raw), stored when that is no shorter,
// or a copy of an earlier hunk with the same bytes. The map's Huffman code gives every symbol 4
// bits, which makes the map easy to patch; the reader is checked against chdman's own files
// elsewhere. Hostile files come from the options: a sound map over damaged hunks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace chd_writer {

using bytes = std::vector<std::uint8_t>;

struct options {
    std::uint32_t hunk_bytes = 4096;
    std::uint32_t unit_bytes = 2048;
    // Metadata entries in order: tag and data ("DVD " and one NUL by default).
    std::vector<std::pair<std::string, bytes>> metadata = {{"DVD ", bytes{0}}};
    // Every n-th hunk (0, n, 2n...) is stored whatever it compresses to; 0: none.
    std::uint32_t store_every = 0;
    // Hunks whose CRC in the map is off by one: their bytes decode, but are not what the maker
    // wrote.
    std::vector<std::uint32_t> bad_crc;
    // Hunks whose coded bytes are these instead (with a CRC of what they should decode to).
    std::map<std::uint32_t, bytes> payloads;
    // Hunks the map names as a parent's.
    std::vector<std::uint32_t> parent;
    // Bytes by which the map's offset of the first hunk misses it (the map's CRC agreeing).
    std::uint64_t misplaced_hunks = 0;
};

bytes chd_bytes(const bytes& data, const options& how);

// One CD metadata entry for track 1 of `frames` frames of TYPE `type`.
std::pair<std::string, bytes> cd_track(const char* type, std::uint64_t frames);

// Frames of 2448 bytes (the 2352 of each raw sector, then 96 bytes of zero subcode) of a raw
// image.
bytes cd_frames(const bytes& raw_image);

// Header fields, for tests that patch them.
constexpr std::size_t header_length_at = 8;
constexpr std::size_t version_at = 12;
constexpr std::size_t codecs_at = 16;
constexpr std::size_t logical_at = 32;
constexpr std::size_t map_offset_at = 40;
constexpr std::size_t metadata_offset_at = 48;
constexpr std::size_t hunk_bytes_at = 56;
constexpr std::size_t unit_bytes_at = 60;
constexpr std::size_t parent_sha1_at = 104;

std::uint64_t read_field(const bytes& file, std::size_t at, std::size_t width);
void write_field(bytes& file, std::size_t at, std::size_t width, std::uint64_t value);

}  // namespace chd_writer
