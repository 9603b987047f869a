// What a safe save needs from the platform: a new file that is certainly ours, its bytes on
// the disk, and a move that puts it over the target in one step, so that the target is either
// its old self or the whole new file.
#pragma once

#include <cstdint>
#include <cstdio>

// Creates `path` for binary writing; fails (null) when anything of that name already exists,
// so a temporary file never clobbers someone else's.
std::FILE* file_create_new(const char* path);

// Pushes what was written to `stream` through to the disk; false when that failed.
bool file_sync(std::FILE* stream);

// Moves the file `source` to `target`, replacing a file that is there; false when the platform
// refused (a folder at `target`, another volume, no rights). `source` is untouched then.
bool file_replace(const char* source, const char* target);

// Moves the file `source` to `target` only when nothing of that name exists there yet, in one
// step where the file system allows it, so a file that appears meanwhile is not clobbered
// either; on one without hard links or a no-replace rename, after a check. False otherwise.
// The moves set errno on failure (EEXIST when something is at `target`).
bool file_move_new(const char* source, const char* target);

// True when anything (a file, a folder) exists at `path`.
bool path_exists(const char* path);

// This process's id, to keep temporary names of concurrent processes apart.
std::uint32_t process_id();

// True for the characters that end a folder name in a path on this platform.
inline bool path_separator(char c)
{
#if defined(_WIN32)
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '/';
#endif
}
