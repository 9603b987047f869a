/*
 * Finds the first data track in an Alcohol descriptor held in memory and reports where its sectors
 * lie: mode, sector size, byte offset and data file name. The parser goes from header to session
 * to track blocks to the chosen track's footer, following offsets counted from the descriptor's
 * start. Each offset comes from the file, so its range is checked before anything behind it is
 * read. The result is built in a local and copied out only on success, so a failed parse leaves
 * the caller's track as it was.
 */
#include "disc/mds_descriptor.h"

#include "platform/byte_order.h"

#include <cstring>

namespace {

constexpr char magic[16] = {'M', 'E', 'D', 'I', 'A', ' ', 'D', 'E', 'S', 'C', 'R', 'I', 'P', 'T', 'O', 'R'};
constexpr std::size_t header_size = 0x58;
constexpr std::size_t session_size = 24;
constexpr std::size_t track_size = 80;
constexpr std::size_t footer_size = 16;

constexpr char damaged_header[] = "The Alcohol descriptor is cut short";
constexpr char damaged_session[] = "The Alcohol descriptor's session table lies outside it";
constexpr char damaged_tracks[] = "The Alcohol descriptor's track table lies outside it";
constexpr char damaged_footer[] = "The Alcohol descriptor's file name lies outside it";
constexpr char damaged_name[] = "The Alcohol descriptor's file name is not usable";
constexpr char damaged_size[] = "The Alcohol descriptor gives a sector size its track cannot have";
constexpr char damaged_no_session[] = "The Alcohol descriptor has no session";

// Compares by subtraction, and only once the offset is known to be within the size, so a huge
// offset or length cannot wrap round. With size 100 and offset 90, a length of 24 fails because 10
// bytes are left.
bool fits(std::size_t size, std::uint64_t offset, std::uint64_t length)
{
    return offset <= size && length <= size - offset;
}

enum name_result { NAME_OK, NAME_OUTSIDE, NAME_UNUSABLE };

// The data file's name at `at`: bytes up to a zero, or 16-bit characters up to a zero one (only
// ASCII spelled: a path is handed to the host as bytes). Outside when it does not end inside
// the descriptor; unusable when it is empty or too long, or holds control or other characters.
name_result read_name(const std::uint8_t* data, std::size_t size, std::size_t at, bool wide, char* out)
{
    const std::size_t step = wide ? 2 : 1;
    std::size_t length = 0;
    for (std::size_t i = at;; i += step) {
        // The terminator has to fit as well, so a name running up to the last byte without one
        // counts as outside.
        if (!fits(size, i, step))
            return NAME_OUTSIDE;
        std::uint32_t c = data[i];
        if (wide)
            c |= static_cast<std::uint32_t>(data[i + 1]) << 8;
        if (c == 0)
            break;
        // The spare place in the length test is kept for the closing NUL.
        if (c < 0x20 || c == 0x7F || (wide && c > 0x7F) || length + 1 >= pointer_name_size)
            return NAME_UNUSABLE;
        out[length++] = static_cast<char>(c);
    }
    out[length] = '\0';
    return length > 0 ? NAME_OK : NAME_UNUSABLE;
}

}  // namespace

bool mds_magic(const std::uint8_t* head, std::size_t size)
{
    return head && size >= sizeof magic && std::memcmp(head, magic, sizeof magic) == 0;
}

// A wrong magic is told apart from damage, so a caller can tell a foreign file from a broken
// descriptor. The reason is set only along with MDS_DAMAGED; other results leave it alone.
mds_result mds_descriptor_parse(const std::uint8_t* data, std::size_t size, pointer_track* out, const char** reason)
{
    const char* ignored = nullptr;
    if (!reason)
        reason = &ignored;
    if (!out || !mds_magic(data, size))
        return MDS_NOT_MDS;
    if (size < header_size) {
        *reason = damaged_header;
        return MDS_DAMAGED;
    }
    if (read_le16(data, size, 0x14) == 0) {
        *reason = damaged_no_session;
        return MDS_DAMAGED;
    }
    const std::uint32_t session = read_le32(data, size, 0x50);
    if (!fits(size, session, session_size)) {
        *reason = damaged_session;
        return MDS_DAMAGED;
    }
    // Both session fields lie in the 24 bytes just checked; the later one ends at 0x14 + 4 = 24.
    const std::uint32_t blocks = data[session + 0x0A];
    const std::uint32_t tracks = read_le32(data, size, session + 0x14);
    // One check covers the whole table, so the loop reads block fields without further tests.
    // Widening to 64 bits comes before the multiplication.
    if (!fits(size, tracks, std::uint64_t{blocks} * track_size)) {
        *reason = damaged_tracks;
        return MDS_DAMAGED;
    }
    // At most 255 blocks, each read once.
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const std::size_t t = tracks + std::size_t{b} * track_size;
        const std::uint32_t point = data[t + 4];
        if (point < 1 || point > 99)
            continue;  // lead-in entries A0, A1, A2
        // The low nibble of the mode: 9 audio, A Mode 1, B Mode 2, C Form 1, D Form 2 (the high
        // nibble differs between writers).
        const std::uint32_t kind = data[t] & 0x0F;
        if (kind < 0x0A || kind > 0x0D)
            continue;
        const pointer_mode modes[4] = {POINTER_MODE1, POINTER_MODE2, POINTER_MODE2_FORM1, POINTER_MODE2_FORM2};
        pointer_track track{};
        // The two tests above keep the index within 0 to 3: a mode byte of 0xAC gives kind 0x0C,
        // index 2, Form 1.
        track.mode = modes[kind - 0x0A];
        track.sector_size = read_le16(data, size, t + 0x10);
        // The high half is widened before the shift; halves 0x800 and 1 make 0x100000800.
        track.offset = read_le32(data, size, t + 0x28) | std::uint64_t{read_le32(data, size, t + 0x2C)} << 32;
        track.number = point;
        // Stands when the track has no footer: the name is then the descriptor's own with this
        // extension.
        std::memcpy(track.extension, ".mdf", 5);
        if (track.sector_size != 2048 && track.sector_size != 2336 && track.sector_size != 2352 &&
            track.sector_size != 2448) {
            *reason = damaged_size;
            return MDS_DAMAGED;
        }
        const std::uint32_t files = read_le32(data, size, t + 0x30);
        const std::uint32_t footer = read_le32(data, size, t + 0x34);
        if (files != 0 && footer != 0) {
            if (!fits(size, footer, footer_size)) {
                *reason = damaged_footer;
                return MDS_DAMAGED;
            }
            const std::uint32_t name_at = read_le32(data, size, footer);
            const bool wide = read_le32(data, size, footer + 4) != 0;
            char name[pointer_name_size];
            if (const name_result n = read_name(data, size, name_at, wide, name); n != NAME_OK) {
                *reason = n == NAME_OUTSIDE ? damaged_footer : damaged_name;
                return MDS_DAMAGED;
            }
            // "*.mdf", or any "*.ext": the descriptor's own base name with that extension.
            if (name[0] != '*') {
                // A full name replaces the extension rule, so the extension is emptied.
                std::memcpy(track.file, name, sizeof name);
                // Separators and further wildcards are refused, so the extension cannot lead into
                // another folder.
                track.extension[0] = '\0';
            } else if (std::strlen(name + 1) < sizeof track.extension && !std::strpbrk(name + 1, "/\\:*")) {
                std::memcpy(track.extension, name + 1, std::strlen(name + 1) + 1);
            } else {
                *reason = damaged_name;
                return MDS_DAMAGED;
            }
        }
        *out = track;
        return MDS_OK;
    }
    return MDS_NO_DATA_TRACK;
}
