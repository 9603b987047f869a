/*
 * Tells a path's kind from its attributes, then from a briefly opened handle, and makes a path
 * full by its text alone, without looking whether it exists.
 */
#include "platform/host_path.h"

#include <cstring>
#include <windows.h>

host_path_kind host_path_kind_of(const char* path)
{
    if (!path)
        return HOST_PATH_MISSING;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return HOST_PATH_FOLDER;
    // NUL, CON and pipes have no attributes but open; only a disk file has sectors at offsets.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // Something with attributes that will not open is there all the same, so it is not missing.
    if (handle == INVALID_HANDLE_VALUE)
        return attributes == INVALID_FILE_ATTRIBUTES ? HOST_PATH_MISSING : HOST_PATH_OTHER;
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_DISK ? HOST_PATH_FILE : HOST_PATH_OTHER;
}

bool host_path_real(const char* path, char* out, std::size_t size)
{
    if (!path || size == 0 || size > MAXDWORD)
        return false;
    const DWORD length = GetFullPathNameA(path, static_cast<DWORD>(size), out, nullptr);
    // Too small a buffer returns the size needed, terminator included: C:\a gives 5 for size 4,
    // but 4 for size 5.
    return length > 0 && length < size;
}

bool host_folder_find_case_blind(const char*, const char*, char*, std::size_t)
{
    return false;
}
