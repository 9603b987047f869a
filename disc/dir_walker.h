// A depth-first walk over a directory tree of the host file system, one entry per call, on
// the find functions of Win32. Windows only: the record holds the platform's find handles and
// find data. The walker allocates nothing; the caller provides the record (on its stack).
#pragma once

#include <windows.h>

#include <cstdint>

// One set of numbers is both the result of dir_walker_open and the kind dir_walker_next reports.
enum dir_walker_code : std::int32_t {
    DIR_WALKER_NONE = 0,          // open: the walk has started; next: the walk has ended
    DIR_WALKER_BAD_ARGUMENT = 1,  // the walker, the path or the path output is missing
    DIR_WALKER_NOT_FOUND = 2,     // open only: the starting directory has no entries at all
    DIR_WALKER_FAILED = 3,        // open: the path is too long or cannot be listed;
                                  // next: the ended walk's starting directory cannot be listed again
    DIR_WALKER_FILE = 128,
    DIR_WALKER_DIRECTORY = 256,
};

// Levels of open listings: the starting directory and 129 below it.
constexpr std::int32_t dir_walker_levels = 130;
// Characters of a path the walker accepts or hands out, the terminating zero not counted.
constexpr std::int32_t dir_walker_max_path = MAX_PATH - 1;

struct dir_walker {
    // handles[k] lists the directory k levels below the starting one. INVALID_HANDLE_VALUE marks
    // handles[0] once the walk has ended.
    HANDLE handles[dir_walker_levels];
    WIN32_FIND_DATAA find_data;  // the entry the last find call delivered
    std::int32_t has_entry;      // find_data holds an entry of the innermost level not yet handed out
    std::int32_t depth;          // index of the innermost open level; -1 after dir_walker_close
    // The directory listed at the innermost level, ending with a backslash between calls; room for
    // the pattern character appended during a find call and the terminating zero.
    char dir_path[dir_walker_max_path + 3];
    char entry_path[MAX_PATH];  // the entry last handed out; directories end with a backslash
};

// Starts a walk of the directory `path` (zero-terminated ANSI, with or without a final
// backslash, such as a drive root "D:\"). Returns DIR_WALKER_NONE when the walk has started;
// DIR_WALKER_BAD_ARGUMENT for a missing walker or path; DIR_WALKER_NOT_FOUND when the directory
// has no entries at all (the platform's ERROR_FILE_NOT_FOUND: an empty drive root);
// DIR_WALKER_FAILED when the path is longer than dir_walker_max_path or cannot be listed. After
// any result but DIR_WALKER_NONE the walker holds no open handle and is not to be used.
std::int32_t dir_walker_open(dir_walker* walker, const char* path);

// Hands out the next entry, depth first, pre-order, in the order the platform lists them;
// "." and ".." are never handed out. Returns 1 with *out_kind DIR_WALKER_FILE or
// DIR_WALKER_DIRECTORY, *out_path pointing at walker->entry_path (valid until the next call) and,
// if out_depth is given, the entry's level (0 for entries of the starting directory). Returns 0
// with *out_kind DIR_WALKER_NONE at the end (again on every later call), DIR_WALKER_FAILED when
// the ended walk's starting directory cannot be listed again, DIR_WALKER_BAD_ARGUMENT when the
// walker or out_path is missing or the walker is not walking (its open failed, or it was closed);
// without out_kind it writes nothing.
//
// max_depth < 0 walks the whole tree; otherwise a directory at a level of max_depth or more is
// handed out but not entered. A directory whose listing cannot be opened is handed out and not
// entered. An entry whose full path would not fit entry_path is skipped, and so is everything
// below it; a directory at the last level of the handle stack is handed out but not entered.
// None of these is reported.
std::int32_t dir_walker_next(dir_walker* walker, std::int32_t max_depth, const char** out_path,
                             std::int32_t* out_kind, std::int32_t* out_depth);

// Closes every listing still open, innermost first. Call once after a successful open, whether
// the walk ended or was abandoned. A missing walker is ignored.
void dir_walker_close(dir_walker* walker);
