#include "platform/host_file.h"

#include <windows.h>
#include <winternl.h>

// The native read, which takes the offset in the call like ReadFile with an OVERLAPPED record,
// but without the record's completion value: Wine posts that value to the handle's completion
// port, a round trip to its server on every read even when no port exists.
extern "C" NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                                     PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, PLARGE_INTEGER offset,
                                     PULONG key);

namespace {

constexpr NTSTATUS status_pending = 0x00000103;
constexpr NTSTATUS status_end_of_file = static_cast<NTSTATUS>(0xC0000011);
constexpr NTSTATUS status_invalid_handle = static_cast<NTSTATUS>(0xC0000008);
constexpr NTSTATUS status_invalid_parameter = static_cast<NTSTATUS>(0xC000000D);

}  // namespace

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
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    IO_STATUS_BLOCK io{};
    NTSTATUS status = NtReadFile(file, nullptr, nullptr, nullptr, &io, buffer, size, &at, nullptr);
    // The handle is synchronous, so the call returns with the bytes; should a device still answer
    // later, the handle itself is signalled when the read ends (no event was given).
    if (status == status_pending) {
        if (WaitForSingleObject(file, INFINITE) != WAIT_OBJECT_0)
            return HOST_READ_FAILED;
        status = io.Status;
    }
    if (status >= 0) {
        *out_read = static_cast<std::uint32_t>(io.Information);
        return HOST_READ_DONE;
    }
    // A positional read at or past the end fails with this instead of delivering nothing.
    if (status == status_end_of_file) {
        *out_read = 0;
        return HOST_READ_DONE;
    }
    // What a seek would have refused: a bad handle or offset (past 2^63), or a handle that
    // cannot seek at all (a pipe, a console), whatever the read says of it.
    if (status == status_invalid_handle || status == status_invalid_parameter || GetFileType(file) != FILE_TYPE_DISK)
        return HOST_READ_BAD_POSITION;
    return HOST_READ_FAILED;
}

bool host_file_close(host_file file)
{
    return CloseHandle(file) != 0;
}
