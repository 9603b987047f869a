/*
 * Answers two kinds of question about pointer files: whether a track's stated layout agrees with
 * the format detected in its data, and which path its data file has. The path functions build on
 * pointer_folder_length, which splits a path into folder and file name. data_file_path judges a
 * name by its text alone and never touches the disk, while path_inside_folder_of asks the host for
 * real paths and so also sees through links.
 */
#include "disc/pointer_track.h"

#include "platform/host_path.h"

#include <cstring>

bool pointer_track_fits(const pointer_track& track, sector_format format)
{
    struct layout {
        sector_format format;
        std::uint32_t stride;
        pointer_mode mode;     // the mode that the layout shows
        bool form_in_mode2;    // a Mode 2 track may show it
    };
    static const layout layouts[] = {
        {SECTOR_FORMAT_ISO, 2048, POINTER_MODE1, true},
        {SECTOR_FORMAT_MODE1, 2352, POINTER_MODE1, false},
        {SECTOR_FORMAT_MODE2, 2352, POINTER_MODE2, true},
        {SECTOR_FORMAT_MODE2_FORM1, 2352, POINTER_MODE2_FORM1, true},
        {SECTOR_FORMAT_MODE2_FORM2, 2352, POINTER_MODE2_FORM2, true},
        {SECTOR_FORMAT_MODE1_SUB, 2448, POINTER_MODE1, false},
        {SECTOR_FORMAT_MODE2_SUB, 2448, POINTER_MODE2, true},
        {SECTOR_FORMAT_MODE2_FORM1_SUB, 2448, POINTER_MODE2_FORM1, true},
        {SECTOR_FORMAT_MODE2_FORM2_SUB, 2448, POINTER_MODE2_FORM2, true},
    };
    // Each format has one row, so the first match decides. No row has a stride of 2336, so a track
    // with that sector size fits no format.
    for (const layout& l : layouts) {
        if (l.format != format)
            continue;
        if (l.stride != track.sector_size)
            return false;
        // 2048-byte sectors hold user data alone, whichever mode the disc used: a Mode 2 Form 1
        // track stored cooked looks like a Mode 1 one.
        if (track.sector_size == 2048)
            return track.mode == POINTER_MODE1 || track.mode == POINTER_MODE2_FORM1 || track.mode == POINTER_MODE2;
        if (track.mode == l.mode)
            return true;
        // A plain Mode 2 track accepts either form: POINTER_MODE2 at 2352 bytes fits
        // SECTOR_FORMAT_MODE2_FORM1. The reverse fails: a track stated as Form 1 does not fit
        // SECTOR_FORMAT_MODE2.
        return track.mode == POINTER_MODE2 && l.form_in_mode2;
    }
    return false;
}

namespace {

// Takes both slashes on every host, since a name inside a pointer file may have been written on
// another system.
bool separator(char c)
{
    return c == '/' || c == '\\';
}

#if defined(_WIN32)
constexpr char native_separator = '\\';
#else
constexpr char native_separator = '/';
#endif

}  // namespace

bool pointer_name_leaves_folder(const char* name)
{
    if (separator(name[0]) || std::strchr(name, ':'))
        return true;
    for (const char* part = name; *part != '\0';) {
        std::size_t length = 0;
        while (part[length] != '\0' && !separator(part[length]))
            ++length;
        // Only a part that is exactly ".." counts: "sub\..\x.img" is refused, "a..b.img" is not.
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return true;
        part += length;
        if (*part != '\0')
            ++part;
    }
    return false;
}

// "games/a.mds" gives 6, and a bare file name gives 0. Outside Windows a backslash is an ordinary
// character of a file name, so separator() is not used there.
std::size_t pointer_folder_length(const char* path)
{
    std::size_t length = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
#if defined(_WIN32)
        if (separator(path[i]) || path[i] == ':')
            length = i + 1;
#else
        if (path[i] == '/')
            length = i + 1;
#endif
    }
    return length;
}

data_path_result data_file_path(const char* pointer_path, const char* name, char* out, std::size_t out_size)
{
    if (pointer_name_leaves_folder(name))
        return DATA_PATH_OUTSIDE;
    const std::size_t folder = pointer_folder_length(pointer_path);
    const std::size_t length = std::strlen(name);
    // The first test keeps the subtraction from wrapping, and `>=` leaves room for the NUL: a
    // folder of 6 and a name of 5 need an `out_size` of 12.
    if (folder >= out_size || length >= out_size - folder)
        return DATA_PATH_TOO_LONG;
    std::memcpy(out, pointer_path, folder);
    // Runs to `length` inclusive to copy the NUL too.
    for (std::size_t i = 0; i <= length; ++i)
        out[folder + i] = separator(name[i]) ? native_separator : name[i];
    return DATA_PATH_OK;
}

data_path_result sibling_file_path(const char* pointer_path, const char* extension, char* out, std::size_t out_size)
{
    const std::size_t folder = pointer_folder_length(pointer_path);
    std::size_t stem = std::strlen(pointer_path);
    // Searches backwards for the last dot but stops at the folder, so "v1.0/disc" gains an
    // extension instead of being cut inside "v1.0". "disc.a.mds" keeps "disc.a".
    for (std::size_t i = stem; i > folder; --i)
        if (pointer_path[i - 1] == '.') {
            stem = i - 1;
            break;
        }
    const std::size_t added = std::strlen(extension);
    if (stem >= out_size || added >= out_size - stem)
        return DATA_PATH_TOO_LONG;
    std::memcpy(out, pointer_path, stem);
    std::memcpy(out + stem, extension, added + 1);
    return DATA_PATH_OK;
}

// Only `path` is lowered, so an `extension` with capitals would never match.
bool path_has_extension(const char* path, const char* extension)
{
    const std::size_t length = std::strlen(path);
    const std::size_t want = std::strlen(extension);
    if (length < want)
        return false;
    for (std::size_t i = 0; i < want; ++i) {
        char c = path[length - want + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != extension[i])
            return false;
    }
    return true;
}

bool path_inside_folder_of(const char* pointer_path, const char* path)
{
    const std::size_t folder = pointer_folder_length(pointer_path);
    char folder_path[1024];
    if (folder >= sizeof folder_path)
        return false;
    // A bare file name lies in the current folder, which needs a name to be resolved.
    if (folder == 0) {
        folder_path[0] = '.';
        folder_path[1] = '\0';
    } else {
        std::memcpy(folder_path, pointer_path, folder);
        folder_path[folder] = '\0';
    }
    char real_folder[4096], real_file[4096];
    if (!host_path_real(folder_path, real_folder, sizeof real_folder) || !host_path_real(path, real_file, sizeof real_file))
        return false;
    std::size_t length = std::strlen(real_folder);
    // Drops trailing separators so that the test below finds one right after the folder. For the
    // root "/" this leaves length 0, and any path starting with a separator matches.
    while (length > 0 && (real_folder[length - 1] == '/' || real_folder[length - 1] == '\\'))
        --length;
    // The separator after the prefix is what keeps "/games2/x" from counting as inside "/games".
    return std::strncmp(real_file, real_folder, length) == 0 && (real_file[length] == '/' || real_file[length] == '\\');
}
