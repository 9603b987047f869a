// The names in one host folder, for the few readers that look for a file by its content among
// its neighbours (a CHD's parent).
#pragma once

#include <cstdint>

// Calls `visit` with the name of each entry of the folder at `path` ("" is the current folder),
// in the platform's order, "." and ".." left out, until `visit` returns false or `limit` names
// have been given. False when the folder cannot be listed.
bool folder_list(const char* path, std::uint32_t limit, bool (*visit)(void* context, const char* name), void* context);
