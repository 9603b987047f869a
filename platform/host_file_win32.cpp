#include "platform/host_file.h"

#include <windows.h>

bool host_file_open(const char* path, host_file* out_file)
{
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // A pipe, a console or NUL opens too, but has no sectors to read at offsets. A disc drive
    // opened as \\.\D: is of the disk type like any file.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return false;
    }
    *out_file = handle;
    return true;
}

bool host_file_size(host_file file, std::uint64_t* out_size)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return false;
    *out_size = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

host_read_result host_file_read_once(host_file file, std::uint64_t offset, void* buffer, std::uint32_t size,
                                     std::uint32_t* out_read)
{
    // On a handle opened for synchronous access the OVERLAPPED record only carries the offset:
    // the call still waits for the bytes.
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (ReadFile(file, buffer, size, &got, &place)) {
        *out_read = got;
        return HOST_READ_DONE;
    }
    const DWORD error = GetLastError();
    // A positional read at or past the end fails with this instead of delivering nothing.
    if (error == ERROR_HANDLE_EOF) {
        *out_read = 0;
        return HOST_READ_DONE;
    }
    // What SetFilePointerEx would have refused: a bad handle or offset, or a handle that cannot
    // seek at all (a pipe, a console), whatever ReadFile says of it.
    if (error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_PARAMETER || error == ERROR_NEGATIVE_SEEK ||
        GetFileType(file) != FILE_TYPE_DISK)
        return HOST_READ_BAD_POSITION;
    return HOST_READ_FAILED;
}

bool host_file_close(host_file file)
{
    return CloseHandle(file) != 0;
}
