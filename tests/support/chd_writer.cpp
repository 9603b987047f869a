#include "tests/support/chd_writer.h"

#include "tests/support/chd_map_writer.h"
#include "tests/support/container_writer.h"

#include <algorithm>

namespace chd_writer {

namespace {

using chd_map_writer::append_be;
using chd_map_writer::crc16;

bool listed(const std::vector<std::uint32_t>& hunks, std::uint32_t hunk)
{
    return std::find(hunks.begin(), hunks.end(), hunk) != hunks.end();
}

}  // namespace

// Big-endian read; `at()` throws when the field runs past the end of the file.
std::uint64_t read_field(const bytes& file, std::size_t at, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = value << 8 | file.at(at + i);
    return value;
}

// Overwrites in place and never grows the file, so the bytes must already exist. Bits of `value`
// above `width` bytes are dropped.
void write_field(bytes& file, std::size_t at, std::size_t width, std::uint64_t value)
{
    for (std::size_t i = 0; i < width; ++i)
        file.at(at + i) = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

std::pair<std::string, bytes> cd_track(const char* type, std::uint64_t frames)
{
    const std::string text = std::string("TRACK:1 TYPE:") + type + " SUBTYPE:NONE FRAMES:" + std::to_string(frames) +
                             " PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0";
    bytes data(text.begin(), text.end());
    // The closing NUL is part of the entry's data, so it counts in the metadata length.
    data.push_back(0);
    return {"CHT2", data};
}

// A partial sector at the end of the image is dropped. Five sectors become eight frames, the last
// three all zero; an empty image stays empty.
bytes cd_frames(const bytes& raw_image)
{
    bytes frames;
    for (std::size_t at = 0; at + 2352 <= raw_image.size(); at += 2352) {
        frames.insert(frames.end(), raw_image.begin() + static_cast<std::ptrdiff_t>(at),
                      raw_image.begin() + static_cast<std::ptrdiff_t>(at + 2352));
        frames.insert(frames.end(), 96, 0);
    }
    // Tracks are padded to a multiple of 4 frames.
    while (frames.size() % (4 * 2448) != 0)
        frames.insert(frames.end(), 2448, 0);
    return frames;
}

bytes chd_bytes(const bytes& data, const options& how)
{
    const std::uint32_t hunk = how.hunk_bytes;
    const std::uint32_t count = static_cast<std::uint32_t>((data.size() + hunk - 1) / hunk);
    bytes file(124, 0);
    const char magic[] = "MComprHD";
    std::copy(magic, magic + 8, file.begin());
    write_field(file, header_length_at, 4, 124);
    write_field(file, version_at, 4, 5);
    write_field(file, codecs_at, 4, 0x7A6C6962);  // zlib
    write_field(file, logical_at, 8, data.size());
    write_field(file, hunk_bytes_at, 4, hunk);
    write_field(file, unit_bytes_at, 4, how.unit_bytes);

    if (!how.metadata.empty())
        write_field(file, metadata_offset_at, 8, file.size());
    for (std::size_t i = 0; i < how.metadata.size(); ++i) {
        const auto& [tag, value] = how.metadata[i];
        const std::uint64_t next = i + 1 < how.metadata.size() ? file.size() + 16 + value.size() : 0;
        file.insert(file.end(), tag.begin(), tag.end());
        append_be(file, 0x01000000u | value.size(), 4);  // flags, u24 length
        append_be(file, next, 8);
        file.insert(file.end(), value.begin(), value.end());
    }

    std::vector<chd_map_writer::entry> map;
    const std::uint64_t first_offset = file.size();
    std::map<bytes, std::uint32_t> seen;
    for (std::uint32_t h = 0; h < count; ++h) {
        // The last hunk runs past the logical bytes; its CRC covers what is written there.
        bytes plain(data.begin() + static_cast<std::ptrdiff_t>(std::size_t{h} * hunk),
                    data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(data.size(), std::size_t{h + 1} * hunk)));
        plain.resize(hunk, 0);
        std::uint16_t crc = crc16(plain.data(), plain.size());
        if (listed(how.bad_crc, h))
            crc = static_cast<std::uint16_t>(crc + 1);
        if (listed(how.parent, h)) {
            map.push_back({6, 0, std::uint64_t{h} * hunk / how.unit_bytes, 0});
            continue;
        }
        const auto payload = how.payloads.find(h);
        if (payload == how.payloads.end() && !listed(how.bad_crc, h)) {
            if (auto earlier = seen.find(plain); earlier != seen.end()) {
                map.push_back({5, 0, earlier->second, 0});
                continue;
            }
            seen.emplace(plain, h);
        }
        bytes coded = payload != how.payloads.end() ? payload->second : container_writer::deflate_raw(plain);
        const bool stored = payload == how.payloads.end() &&
                            ((how.store_every != 0 && h % how.store_every == 0) || coded.size() >= hunk);
        if (stored) {
            map.push_back({4, hunk, 0, crc});
            file.insert(file.end(), plain.begin(), plain.end());
        } else {
            map.push_back({0, static_cast<std::uint32_t>(coded.size()), 0, crc});
            file.insert(file.end(), coded.begin(), coded.end());
        }
    }

    // The map: a code of 16 symbols of 4 bits each, so symbol s is sent as s; the kinds; then
    // each hunk's fields, with 24-bit lengths and 32-bit copies and parents.
    chd_map_writer::append_map(file, map, first_offset, how.misplaced_hunks);
    return file;
}

}  // namespace chd_writer
