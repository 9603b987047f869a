/*
 * Finds a parent by opening candidate files and comparing the SHA-1 in their headers. Named files
 * are tried in order first; only when none matches is the folder part of `beside` walked, with
 * `visit` testing each name through a `folder_search` record. Both routes end in `has_sha1`, and
 * the output path is written only on a match.
 */
#include "disc/chd_parent.h"

#include "platform/folder_list.h"
#include "platform/host_file.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint8_t chd_magic[8] = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'};
constexpr std::uint32_t header_bytes = 124;
constexpr std::size_t at_version = 12;
// Three 20-byte digests fill the header's end, at 64, 84 and 104; the middle one is the file's
// own, the last its parent's.
constexpr std::size_t at_sha1 = 84;

bool separator(char c)
{
#if defined(_WIN32)
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool chd_name(const char* name)
{
    const std::size_t length = std::strlen(name);
    return length > 4 && name[length - 4] == '.' && lower(name[length - 3]) == 'c' && lower(name[length - 2]) == 'h' &&
           lower(name[length - 1]) == 'd';
}

// Whether the file at `path` is a version 5 CHD whose own SHA-1 is `sha1`: one read of its header.
bool has_sha1(const char* path, const std::uint8_t* sha1)
{
    host_file file;
    if (!host_file_open(path, &file))
        return false;
    std::uint8_t head[header_bytes];
    std::uint32_t got = 0;
    // A file shorter than the header gives a short read and counts as no match.
    const bool read = host_file_read_at(file, 0, head, sizeof head, &got) == HOST_READ_DONE && got == sizeof head;
    host_file_close(file);
    return read && std::memcmp(head, chd_magic, sizeof chd_magic) == 0 && head[at_version] == 0 &&
           head[at_version + 1] == 0 && head[at_version + 2] == 0 && head[at_version + 3] == 5 &&
           std::memcmp(head + at_sha1, sha1, 20) == 0;
}

struct folder_search {
    const char* own_name;  // the file whose parent is wanted, which is not read again
    const std::uint8_t* sha1;
    const char* folder;
    std::size_t folder_length;
    char* out_path;
    bool found;
};

bool visit(void* context, const char* name)
{
    auto* search = static_cast<folder_search*>(context);
    // The name test comes first, so other files in the folder are never opened.
    if (!chd_name(name) || std::strcmp(name, search->own_name) == 0)
        return true;
    const std::size_t name_length = std::strlen(name);
    // The sum must stay below 1024, leaving a byte for the terminator.
    if (search->folder_length + name_length >= chd_parent_path_size)
        return true;
    char path[chd_parent_path_size];
    std::memcpy(path, search->folder, search->folder_length);
    std::memcpy(path + search->folder_length, name, name_length + 1);
    if (!has_sha1(path, search->sha1))
        return true;
    std::memcpy(search->out_path, path, search->folder_length + name_length + 1);
    search->found = true;
    return false;
}

}  // namespace

bool chd_parent_find(const chd_parent_search& search, const std::uint8_t* sha1, char* out_path)
{
    for (std::uint32_t i = 0; i < search.file_count; ++i) {
        // Named files need no .chd extension; null or overlong entries are skipped.
        const char* file = search.files[i];
        if (file && std::strlen(file) < chd_parent_path_size && has_sha1(file, sha1)) {
            std::snprintf(out_path, chd_parent_path_size, "%s", file);
            return true;
        }
    }
    if (!search.beside)
        return false;
    // The length keeps the last separator, so names append directly: "games/a.chd" gives 6, folder
    // "games/" and own name "a.chd". Without a separator it is 0 and the folder is empty.
    std::size_t folder_length = 0;
    for (std::size_t i = 0; search.beside[i] != '\0'; ++i)
        if (separator(search.beside[i]))
            folder_length = i + 1;
    if (folder_length >= chd_parent_path_size)
        return false;
    char folder[chd_parent_path_size];
    std::memcpy(folder, search.beside, folder_length);
    folder[folder_length] = '\0';
    folder_search state{search.beside + folder_length, sha1, folder, folder_length, out_path, false};
    folder_list(folder, chd_parent_folder_entries_max, visit, &state);
    return state.found;
}
