#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"
#include "tests/support/chd_map_writer.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

using chd_map_writer::append_be;
using chd_map_writer::crc16;

void put_be(bytes& out, std::size_t at, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

bytes deflated(const bytes& plain)
{
    z_stream z{};
    bytes out(compressBound(static_cast<uLong>(plain.size())) + 64);
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return done == Z_STREAM_END ? out : bytes{};
}

// Reads the input from the front: a byte at a time, or a run of bytes (zeros past its end).
struct input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    void take(std::uint8_t* out, std::size_t n)
    {
        const std::size_t have = at < size ? std::min(n, size - at) : 0;
        if (have)
            std::memcpy(out, data + at, have);
        std::memset(out + have, 0, n - have);
        at += have;
    }
};

}  // namespace

int fuzz_chd(const std::uint8_t* data, std::size_t size)
{
    // A header byte each: the hunk's size, the unit's (a DVD's 2048 or a CD frame's 2448) and
    // metadata, the hunk count and how far the logical size falls short of the hunks'; then
    // for every hunk a kind byte (compressed, stored, a copy of the hunk the next byte names,
    // a parent's) and, where it holds bytes, the start of them (each hunk's head is the input's,
    // the rest zeros: a disc's descriptor and directories are what the fuzzer should shape).
    input in{data, size};
    const bool cd = (in.byte() & 1) != 0;
    const std::uint32_t unit = cd ? 2448 : 2048;
    const std::uint32_t hunk = unit * (1u << (in.byte() % 4));  // 1, 2, 4 or 8 units
    const std::uint32_t count = 1 + in.byte() % 48;
    const std::uint64_t short_by = in.byte() % unit;
    const std::uint32_t head = 1 + static_cast<std::uint32_t>(in.byte()) * 16;  // bytes of input a hunk takes

    bytes file(124, 0);
    std::memcpy(file.data(), "MComprHD", 8);
    put_be(file, 8, 124, 4);
    put_be(file, 12, 5, 4);
    put_be(file, 16, 0x7A6C6962, 4);  // zlib
    put_be(file, 32, std::uint64_t{count} * hunk - short_by, 8);
    put_be(file, 56, hunk, 4);
    put_be(file, 60, unit, 4);
    put_be(file, 48, file.size(), 8);
    const std::string tag = cd ? "CHT2" : "DVD ";
    const std::string meta = cd ? "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:" + std::to_string(count * (hunk / unit)) +
                                      " PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"
                                : std::string(1, '\0');
    file.insert(file.end(), tag.begin(), tag.end());
    append_be(file, 0x01000000u | (meta.size() + (cd ? 1 : 0)), 4);
    append_be(file, 0, 8);
    file.insert(file.end(), meta.begin(), meta.end());
    if (cd)
        file.push_back(0);

    std::vector<chd_map_writer::entry> map;
    const std::uint64_t first_offset = file.size();
    bytes plain(hunk);
    for (std::uint32_t h = 0; h < count; ++h) {
        const std::uint8_t kind = in.byte() % 4;
        if (kind == 2) {
            // Any hunk: an earlier one as chdman writes them, or itself or a later one.
            map.push_back({5, 0, in.byte() % (count + 1), 0});
            continue;
        }
        if (kind == 3) {
            map.push_back({6, 0, std::uint64_t{h} * hunk / unit, 0});
            continue;
        }
        std::memset(plain.data(), 0, plain.size());
        in.take(plain.data(), std::min(head, hunk));
        const std::uint16_t crc = crc16(plain.data(), plain.size());
        const bytes coded = kind == 0 ? deflated(plain) : bytes{};
        if (kind == 1 || coded.empty() || coded.size() >= hunk) {
            map.push_back({4, hunk, 0, crc});
            file.insert(file.end(), plain.begin(), plain.end());
        } else {
            map.push_back({0, static_cast<std::uint32_t>(coded.size()), 0, crc});
            file.insert(file.end(), coded.begin(), coded.end());
        }
    }

    // The map as the tests' writer writes it, its CRC over the expanded entries, so the reader
    // takes it.
    chd_map_writer::append_map(file, map, first_offset);

    fuzz_container(file.data(), file.size());
    fuzz_image(file.data(), file.size());
    return 0;
}
