#include "disc/chd_format.h"

#include <cstring>

namespace chd {

namespace {

constexpr std::uint32_t max_metadata_entries = 256;
constexpr std::uint32_t max_tracks = 99;

// A CD track type this reader presents, and how many bytes of each frame it gives.
struct track_type {
    const char* name;
    std::uint32_t sector_bytes;  // 0: not a data track read here
};

constexpr track_type track_types[] = {
    {"MODE1", 2048}, {"MODE1_RAW", 2352},   {"MODE2_FORM1", 2048}, {"MODE2_RAW", 2352},
    {"MODE2", 0},    {"MODE2_FORM2", 0},    {"MODE2_FORM_MIX", 0}, {"AUDIO", 0},
};

// One CD track as its metadata gives it.
struct cd_track {
    std::uint32_t sector_bytes;  // 0: not a data track read here
    std::uint64_t frames;        // in the file, the pregap included when it is stored
    std::uint64_t pregap;        // stored frames before the track's first sector
};

// The value of `key` ("TYPE:") in a track's text, copied into `value`; false when absent or
// longer than the room.
bool track_field(const char* text, const char* key, char* value, std::size_t room)
{
    const std::size_t key_length = std::strlen(key);
    for (const char* at = text; (at = std::strstr(at, key)) != nullptr; at += key_length) {
        if (at != text && at[-1] != ' ')
            continue;
        const char* start = at + key_length;
        std::size_t length = 0;
        while (start[length] != '\0' && start[length] != ' ')
            ++length;
        if (length == 0 || length >= room)
            return false;
        std::memcpy(value, start, length);
        value[length] = '\0';
        return true;
    }
    return false;
}

bool track_number(const char* text, const char* key, std::uint64_t* number, bool required)
{
    char value[16];
    if (!track_field(text, key, value, sizeof value)) {
        *number = 0;
        return !required;
    }
    std::uint64_t n = 0;
    for (const char* c = value; *c; ++c) {
        if (*c < '0' || *c > '9' || n > 100000000)
            return false;
        n = n * 10 + static_cast<std::uint64_t>(*c - '0');
    }
    *number = n;
    return true;
}

// Parses a CHT2 or CHTR entry, which must be track `expected`.
bool parse_track(const char* text, bool with_gaps, std::uint64_t expected, cd_track* track)
{
    std::uint64_t number = 0;
    char type[24];
    if (!track_number(text, "TRACK:", &number, true) || number != expected ||
        !track_field(text, "TYPE:", type, sizeof type) || !track_number(text, "FRAMES:", &track->frames, true))
        return false;
    track->sector_bytes = 0;
    bool known = false;
    for (const track_type& t : track_types)
        if (std::strcmp(type, t.name) == 0) {
            track->sector_bytes = t.sector_bytes;
            known = true;
        }
    if (!known)
        return false;
    track->pregap = 0;
    if (with_gaps) {
        std::uint64_t pregap = 0;
        char pregap_type[24] = "";
        if (!track_number(text, "PREGAP:", &pregap, false))
            return false;
        track_field(text, "PGTYPE:", pregap_type, sizeof pregap_type);
        // A pregap type starting with V is kept in the file, inside the track's frames.
        if (pregap_type[0] == 'V') {
            if (pregap > track->frames)
                return false;
            track->pregap = pregap;
        }
    }
    return true;
}

}  // namespace

// Walks the metadata list: a CD's tracks decide what is presented (its first data track), a
// DVD tag or DVD units the logical bytes.
byte_source_open_result read_metadata(chd_image* image, std::uint64_t offset, bool cd_units)
{
    std::uint64_t tracks = 0;
    std::uint64_t frame = 0;  // where the next track starts
    bool found = false;
    bool dvd = false;
    for (std::uint32_t n = 0; offset != 0; ++n) {
        std::uint8_t raw[16];
        if (n == max_metadata_entries || !inside_file(image, offset, sizeof raw))
            return BYTE_SOURCE_DAMAGED;
        if (!read_at(image, offset, raw, sizeof raw))
            return BYTE_SOURCE_READ_FAILED;
        const std::uint32_t tag = read_be32(raw, sizeof raw, 0);
        const std::uint32_t length = static_cast<std::uint32_t>(read_be(raw, sizeof raw, 5, 3));
        const std::uint64_t next = read_be64(raw, sizeof raw, 8);
        if (!inside_file(image, offset + sizeof raw, length))
            return BYTE_SOURCE_DAMAGED;
        if (tag == fourcc("DVD "))
            dvd = image->dvd_tag = true;
        if (tag == fourcc("CHT2") || tag == fourcc("CHTR")) {
            char text[256];
            if (length >= sizeof text || tracks == max_tracks)
                return BYTE_SOURCE_DAMAGED;
            if (!read_at(image, offset + sizeof raw, text, length))
                return BYTE_SOURCE_READ_FAILED;
            text[length] = '\0';
            cd_track track{};
            if (!parse_track(text, tag == fourcc("CHT2"), ++tracks, &track))
                return BYTE_SOURCE_DAMAGED;
            if (!found && track.sector_bytes != 0) {
                found = true;
                image->sector_bytes = track.sector_bytes;
                image->first_frame = frame + track.pregap;
                image->size = (track.frames - track.pregap) * track.sector_bytes;
                if (frame + track.frames > image->logical / cd_frame)
                    return BYTE_SOURCE_DAMAGED;
            }
            frame += (track.frames + cd_track_padding - 1) / cd_track_padding * cd_track_padding;
        }
        offset = next;
    }
    if (!cd_units) {
        image->size = image->logical;
        return BYTE_SOURCE_OPENED;
    }
    // CD frames without tracks, or a DVD tag on CD frames, make no disc this reader knows.
    if (dvd || !found)
        return BYTE_SOURCE_DAMAGED;
    return BYTE_SOURCE_OPENED;
}

}  // namespace chd
