// What a path names, before anything is opened there: what a cue sheet's FILE line may take.
#pragma once

#include <cstddef>

enum host_path_kind : int {
    HOST_PATH_MISSING = 0,  // nothing there (or it cannot be looked at)
    HOST_PATH_FILE = 1,     // a regular file
    HOST_PATH_FOLDER = 2,
    HOST_PATH_OTHER = 3,    // a FIFO, a device, a socket: nothing to read at offsets
};

// What `path` names, symbolic links followed.
host_path_kind host_path_kind_of(const char* path);

// The path with every symbolic link and "." or ".." resolved, into `out` (`size` bytes). False
// when it cannot be resolved (it does not exist) or does not fit. On Windows, the full path.
bool host_path_real(const char* path, char* out, std::size_t size);

// The one entry of `folder` ("" for the current one) whose name equals `name` when ASCII
// letters are compared without case, into `out` (`size` bytes). False when none or several do,
// or the folder cannot be listed. Windows folders fold case themselves: always false there.
bool host_folder_find_case_blind(const char* folder, const char* name, char* out, std::size_t size);
