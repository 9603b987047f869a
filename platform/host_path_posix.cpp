/*
 * Answers each question afresh from the file system through stat, realpath or one directory scan,
 * keeping nothing between calls, so an answer can be out of date by the time the path is opened.
 */
#include "platform/host_path.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

host_path_kind host_path_kind_of(const char* path)
{
    struct stat st{};
    if (!path || stat(path, &st) != 0)
        return HOST_PATH_MISSING;
    if (S_ISREG(st.st_mode))
        return HOST_PATH_FILE;
    return S_ISDIR(st.st_mode) ? HOST_PATH_FOLDER : HOST_PATH_OTHER;
}

bool host_path_real(const char* path, char* out, std::size_t size)
{
    char resolved[PATH_MAX];
    if (!path || !realpath(path, resolved))
        return false;
    const std::size_t length = std::strlen(resolved);
    // The terminator needs a byte too: a path of 10 characters fits from size 11 on.
    if (length >= size)
        return false;
    std::memcpy(out, resolved, length + 1);
    return true;
}

namespace {

bool same_but_case(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    // At least one string has ended here, and they match only if both have: "ab" against "ABC"
    // compares 0 with 'C'.
    return *a == *b;
}

}  // namespace

bool host_folder_find_case_blind(const char* folder, const char* name, char* out, std::size_t size)
{
    DIR* dir = opendir(folder && *folder ? folder : ".");
    if (!dir)
        return false;
    int matches = 0;
    bool fits = false;
    // A folder of a library holds some thousands of files: one pass, no sorting.
    while (const dirent* entry = readdir(dir)) {
        if (!same_but_case(entry->d_name, name))
            continue;
        // A second match settles the answer as false, though out may already hold the first name.
        if (++matches > 1)
            break;
        const std::size_t length = std::strlen(entry->d_name);
        fits = length < size;
        if (fits)
            std::memcpy(out, entry->d_name, length + 1);
    }
    closedir(dir);
    return matches == 1 && fits;
}
