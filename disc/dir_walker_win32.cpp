#include "disc/dir_walker.h"

#include <cstddef>
#include <cstring>

namespace {

// Length of the zero-terminated text in a buffer of `capacity` bytes; `capacity` when the
// buffer holds no terminator.
std::size_t bounded_length(const char* text, std::size_t capacity)
{
    const void* end = std::memchr(text, 0, capacity);
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : capacity;
}

bool is_dot_entry(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Opens the listing of dir_path, which ends with a backslash, and delivers its first entry into
// find_data. The pattern character is appended for the call and cut again, so dir_path ends with
// the backslash as before. The buffer has room for it: dir_path holds at most
// dir_walker_max_path + 1 characters here.
HANDLE listing_open(dir_walker* walker)
{
    std::size_t length = bounded_length(walker->dir_path, sizeof walker->dir_path);
    if (length > static_cast<std::size_t>(dir_walker_max_path) + 1) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    walker->dir_path[length] = '*';
    walker->dir_path[length + 1] = '\0';
    HANDLE handle = FindFirstFileA(walker->dir_path, &walker->find_data);
    walker->dir_path[length] = '\0';
    return handle;
}

// Fetches the next entry of the innermost level; a failing FindNextFileA ends that level.
void level_advance(dir_walker* walker)
{
    walker->has_entry = FindNextFileA(walker->handles[walker->depth], &walker->find_data) ? 1 : 0;
}

void skip_dot_entries(dir_walker* walker)
{
    while (walker->has_entry && is_dot_entry(walker->find_data.cFileName))
        level_advance(walker);
}

// Closes the innermost listing (depth > 0), goes back to its parent's directory and fetches the
// parent's next entry.
void level_leave(dir_walker* walker)
{
    FindClose(walker->handles[walker->depth]);
    walker->handles[walker->depth] = INVALID_HANDLE_VALUE;
    walker->depth -= 1;

    // dir_path is the parent's path, then the left directory's name and a backslash.
    std::size_t length = bounded_length(walker->dir_path, sizeof walker->dir_path);
    if (length > 0)
        length -= 1;
    while (length > 0 && walker->dir_path[length - 1] != '\\')
        length -= 1;
    walker->dir_path[length] = '\0';

    level_advance(walker);
}

// Writes dir_path, the entry's name and, for a directory, a final backslash into entry_path.
// False, with entry_path unchanged, when the result would be longer than dir_walker_max_path.
bool entry_path_build(dir_walker* walker, bool directory)
{
    const char* name = walker->find_data.cFileName;
    std::size_t name_length = bounded_length(name, sizeof walker->find_data.cFileName);
    if (name_length == sizeof walker->find_data.cFileName)
        return false;
    std::size_t dir_length = bounded_length(walker->dir_path, sizeof walker->dir_path);
    std::size_t limit = static_cast<std::size_t>(dir_walker_max_path);
    if (dir_length > limit || name_length > limit - dir_length)
        return false;
    std::size_t length = dir_length + name_length;
    char last = name_length > 0 ? name[name_length - 1] : (dir_length > 0 ? walker->dir_path[dir_length - 1] : '\0');
    bool add_backslash = directory && last != '\\';
    if (add_backslash && length == limit)
        return false;

    std::memcpy(walker->entry_path, walker->dir_path, dir_length);
    std::memcpy(walker->entry_path + dir_length, name, name_length);
    if (add_backslash)
        walker->entry_path[length++] = '\\';
    walker->entry_path[length] = '\0';
    return true;
}

// Enters the directory just written to entry_path, one level below the current one. When its
// listing cannot be opened the walk stays where it was and goes on with the next entry.
void level_enter(dir_walker* walker)
{
    std::size_t parent_length = bounded_length(walker->dir_path, sizeof walker->dir_path);
    // entry_path holds at most dir_walker_max_path characters: dir_path takes them with the
    // pattern character.
    std::size_t length = bounded_length(walker->entry_path, sizeof walker->entry_path - 1);
    std::memcpy(walker->dir_path, walker->entry_path, length);
    walker->dir_path[length] = '\0';

    walker->depth += 1;
    walker->handles[walker->depth] = listing_open(walker);
    if (walker->handles[walker->depth] == INVALID_HANDLE_VALUE) {
        walker->depth -= 1;
        walker->dir_path[parent_length] = '\0';
        level_advance(walker);
        return;
    }
    walker->has_entry = 1;
}

}  // namespace

std::int32_t dir_walker_open(dir_walker* walker, const char* path)
{
    if (!walker || !path)
        return DIR_WALKER_BAD_ARGUMENT;

    for (HANDLE& handle : walker->handles)
        handle = INVALID_HANDLE_VALUE;
    walker->has_entry = 0;
    walker->depth = -1;
    walker->dir_path[0] = '\0';
    walker->entry_path[0] = '\0';

    // Measured without reading past the limit: the caller's text may be of any length.
    std::size_t limit = static_cast<std::size_t>(dir_walker_max_path);
    std::size_t length = bounded_length(path, limit + 1);
    if (length > limit)
        return DIR_WALKER_FAILED;

    std::memcpy(walker->dir_path, path, length);
    if (length == 0 || walker->dir_path[length - 1] != '\\')
        walker->dir_path[length++] = '\\';
    walker->dir_path[length] = '\0';

    HANDLE handle = listing_open(walker);
    if (handle == INVALID_HANDLE_VALUE) {
        // A drive root has no "." and "..": an empty one is the only directory that lists nothing.
        return GetLastError() == ERROR_FILE_NOT_FOUND ? DIR_WALKER_NOT_FOUND : DIR_WALKER_FAILED;
    }
    walker->handles[0] = handle;
    walker->has_entry = 1;
    walker->depth = 0;
    return DIR_WALKER_NONE;
}

std::int32_t dir_walker_next(dir_walker* walker, std::int32_t max_depth, const char** out_path,
                             std::int32_t* out_kind, std::int32_t* out_depth)
{
    if (!walker || !out_path) {
        if (out_kind)
            *out_kind = DIR_WALKER_BAD_ARGUMENT;
        return 0;
    }
    if (!out_kind)
        return 0;
    // A closed walker, or one whose open failed, has no level to go on from.
    if (walker->depth < 0 || walker->depth >= dir_walker_levels) {
        *out_kind = DIR_WALKER_BAD_ARGUMENT;
        return 0;
    }
    *out_path = walker->entry_path;

    if (walker->handles[0] == INVALID_HANDLE_VALUE) {
        // The walk has ended before; has_entry is 0, so the new listing is closed again below and
        // the end reported once more, unless the directory can no longer be listed at all.
        walker->handles[0] = listing_open(walker);
        if (walker->handles[0] == INVALID_HANDLE_VALUE) {
            *out_kind = DIR_WALKER_FAILED;
            return 0;
        }
    }

    // Every pass hands out an entry, ends the walk, or consumes one entry or one level of the
    // listings, so the loop ends with the platform's listings.
    for (;;) {
        skip_dot_entries(walker);
        while (!walker->has_entry) {
            if (walker->depth == 0) {
                FindClose(walker->handles[0]);
                walker->handles[0] = INVALID_HANDLE_VALUE;
                *out_kind = DIR_WALKER_NONE;
                return 0;
            }
            level_leave(walker);
            skip_dot_entries(walker);
        }

        std::int32_t level = walker->depth;
        bool directory = (walker->find_data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!entry_path_build(walker, directory)) {
            // Its path, and that of anything below it, cannot be handed out whole.
            level_advance(walker);
            continue;
        }

        if (directory) {
            bool below_limit = max_depth < 0 || level < max_depth;
            if (below_limit && level + 1 < dir_walker_levels)
                level_enter(walker);
            else
                level_advance(walker);
            *out_kind = DIR_WALKER_DIRECTORY;
        } else {
            level_advance(walker);
            *out_kind = DIR_WALKER_FILE;
        }
        if (out_depth)
            *out_depth = level;
        return 1;
    }
}

void dir_walker_close(dir_walker* walker)
{
    if (!walker)
        return;
    std::int32_t level = walker->depth < dir_walker_levels ? walker->depth : dir_walker_levels - 1;
    for (; level >= 0; --level) {
        if (walker->handles[level] != INVALID_HANDLE_VALUE) {
            FindClose(walker->handles[level]);
            walker->handles[level] = INVALID_HANDLE_VALUE;
        }
    }
    walker->depth = -1;
}
