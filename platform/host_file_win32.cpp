#include "platform/host_file.h"

#include <windows.h>

bool host_file_open(const char* path, host_file* out_file)
{
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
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

bool host_file_seek(host_file file, std::uint64_t offset)
{
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != 0;
}

bool host_file_read(host_file file, void* buffer, std::uint32_t size, std::uint32_t* out_read)
{
    DWORD got = 0;
    if (!ReadFile(file, buffer, size, &got, nullptr))
        return false;
    *out_read = got;
    return true;
}

bool host_file_close(host_file file)
{
    return CloseHandle(file) != 0;
}
