// The folders a save goes into, made as needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Makes the folder `path` and whatever of its parents is missing. 0 when `path` is a folder
// now, made or found; otherwise the errno of the failure (ENOTDIR or EEXIST when a file stands
// where a folder should be). Each folder made is appended to `made`, parents first, so that a
// run can take back what it made.
int folder_make_with_parents(const std::string& path, std::vector<std::string>* made);

// The bytes this user may still write on the file system that holds the folder `path`, or, while
// it is not made yet, its nearest parent that exists. False when the system cannot tell.
bool folder_free_bytes(const std::string& path, std::uint64_t* out);

// How many leading characters of `path` are its root, which is never made: on Windows a drive
// (C: or C:\), a share (\\server\share\), their long forms (\\?\C:\, \\?\UNC\server\share\) or a
// leading separator; elsewhere a leading '/'. 0 for a relative path.
std::size_t folder_root_length(const std::string& path);
