/*
 * Matches a file's first bytes, name and length against formats that cannot be opened as a disc
 * image, and writes a message telling the user why. Positive signatures are tried first, then the
 * name, and last the CD audio test, which rests mostly on what is absent. The first test to set
 * the reason switches off those after it, so their order matters. The message buffer is written
 * only when a kind was recognised.
 */
#include "disc/file_kind.h"

#include "disc/cd_ecc.h"
#include "disc/pointer_track.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

bool starts(const std::uint8_t* head, std::uint32_t size, const char* magic, std::uint32_t length, std::uint32_t at = 0)
{
    // Testing at <= size first keeps size - at from wrapping; a head too short for the magic is
    // simply no match.
    return at <= size && length <= size - at && std::memcmp(head + at, magic, length) == 0;
}

std::uint32_t be32(const std::uint8_t* p)
{
    // The casts come before the shifts because a byte promotes to int, where 0x80 << 24 would
    // reach the sign bit. Bytes 00 00 02 00 give 512.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The name after the path's last separator: what the user sees of the file in a message.
const char* base_name(const char* path)
{
    const char* name = path;
    // The colon also counts, so "C:game.7z" gives "game.7z".
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\' || *c == ':')
            name = c + 1;
    return name;
}

struct magic_kind {
    const char* magic;
    std::uint32_t length;
    const char* what;  // the rest of the message after the file's name
};

// Lengths are explicit because some magics contain zero bytes. The xz literal is split so that the
// 7 is not taken into the hex escape.
const magic_kind magic_kinds[] = {
    {"7z\xBC\xAF\x27\x1C", 6, "is a 7z archive: extract the disc image from it first"},
    {"PK\x03\x04", 4, "is a zip archive: extract the disc image from it first"},
    {"PK\x05\x06", 4, "is a zip archive: extract the disc image from it first"},
    {"PK\x07\x08", 4, "is a zip archive: extract the disc image from it first"},
    {"Rar!\x1A\x07", 6, "is a RAR archive: extract the disc image from it first"},
    {"\xFD" "7zXZ\x00", 6, "is an xz-compressed file: extract the disc image from it first"},
    {"DAX\0", 4, "is a DAX file, which is not read: convert it to an ISO or a CSO first"},
    {"MSWIM\0\0\0", 8, "is a Windows image archive: extract the disc image from it first"},
};

// CD audio: whole 2352-byte sectors and no data sector's sync at the start of the first or of
// sector 16 (where a data track's descriptor would be).
bool cd_audio(const std::uint8_t* head, std::uint32_t size, std::uint64_t file_size)
{
    if (file_size < 2352 || file_size % 2352 != 0)
        return false;
    // 49 sectors of 2448 bytes make 119952 bytes, which is also 51 times 2352, so the length alone
    // does not rule out that layout.
    for (std::uint32_t at : {0u, 16u * 2352u, 16u * 2448u})
        if (starts(head, size, reinterpret_cast<const char*>(cd_sync_pattern), sizeof cd_sync_pattern, at))
            return false;
    return true;
}

// A CHD of a hard disk: 512-byte units, or its first metadata entry a hard disk's geometry.
bool hard_disk_chd(const std::uint8_t* head, std::uint32_t size)
{
    constexpr std::uint32_t header = 124;
    if (!starts(head, size, "MComprHD", 8) || size < header || be32(head + 12) != 5)
        return false;
    if (be32(head + 60) == 512)
        return true;
    const std::uint64_t meta = std::uint64_t{be32(head + 48)} << 32 | be32(head + 52);
    // An entry lying beyond the bytes in head cannot be checked and counts as no hard disk.
    return meta <= size && size - meta >= 4 && std::memcmp(head + meta, "GDDD", 4) == 0;
}

}  // namespace

bool file_kind_refusal(const char* path, const std::uint8_t* head, std::uint32_t head_size, std::uint64_t file_size,
                       char* message)
{
    // A null head is accepted with size 0: starts then fails on length before touching it.
    if (!path || !message || (!head && head_size))
        return false;
    const char* what = nullptr;
    for (const magic_kind& k : magic_kinds)
        if (starts(head, head_size, k.magic, k.length))
            what = k.what;
    if (!what && starts(head, head_size, "BZh", 3) && head_size >= 10 && head[3] >= '1' && head[3] <= '9' &&
        std::memcmp(head + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0)
        what = "is a bzip2-compressed file: extract the disc image from it first";
    if (!what && starts(head, head_size, "CISO", 4) && head_size >= 24 && head[20] >= 2)
        what = "is a CSO file of a version that is not read (2 or later): convert it to an ISO or a CSO of version 1";
    if (!what && starts(head, head_size, "ZISO", 4) && head_size >= 24 && head[20] != 1)
        what = "is a ZSO file of a version that is not read: convert it to an ISO first";
    if (!what && hard_disk_chd(head, head_size))
        what = "is a CHD of a hard disk, not of a CD or DVD";
    if (!what && starts(head, head_size, "RIFF", 4) && starts(head, head_size, "WAVE", 4, 8))
        what = "is a WAVE audio file, not a disc image";
    // Must precede the audio test: 49 sectors of 96 subchannel bytes make 4704, twice 2352, and
    // would pass as audio.
    if (!what && path_has_extension(path, ".sub")) {
        std::snprintf(message, file_kind_message_size, "%s", "CloneCD subchannel data: open the .ccd or the .img");
        return true;
    }
    if (!what && cd_audio(head, head_size, file_size))
        what = "holds CD audio, not a data track: open the image of the disc's data track";
    if (!what)
        return false;
    std::snprintf(message, file_kind_message_size, "%s %s", base_name(path), what);
    return true;
}
