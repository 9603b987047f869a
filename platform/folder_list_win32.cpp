#include "platform/folder_list.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

bool folder_list(const char* path, std::uint32_t limit, bool (*visit)(void* context, const char* name), void* context)
{
    char pattern[MAX_PATH];
    const std::size_t length = path ? std::strlen(path) : 0;
    const bool separated = length == 0 || path[length - 1] == '\\' || path[length - 1] == '/' || path[length - 1] == ':';
    const int written = std::snprintf(pattern, sizeof pattern, "%s%s*", length ? path : "", separated ? "" : "\\");
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof pattern)
        return false;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    std::uint32_t given = 0;
    do {
        if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0)
            continue;
        ++given;
        if (!visit(context, found.cFileName))
            break;
    } while (given < limit && FindNextFileA(find, &found));
    FindClose(find);
    return true;
}
