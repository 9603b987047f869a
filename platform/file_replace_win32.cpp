#include "platform/file_replace.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// The C runtime's error for what MoveFileEx left in GetLastError, so that a failed move reads
// like a failed write: callers show strerror(errno).
bool moved_or_errno(BOOL moved)
{
    if (moved)
        return true;
    switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: errno = EACCES; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_WRITE_PROTECT: errno = EROFS; break;
    case ERROR_NOT_SAME_DEVICE: errno = EXDEV; break;
    default: errno = EIO; break;
    }
    return false;
}

}  // namespace

std::FILE* file_create_new(const char* path)
{
    int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = _fdopen(fd, "wb");
    if (!stream)
        _close(fd);
    return stream;
}

bool file_sync(std::FILE* stream)
{
    return std::fflush(stream) == 0 && _commit(_fileno(stream)) == 0;
}

bool file_replace(const char* source, const char* target)
{
    // Plain rename() on Windows refuses an existing target; MoveFileEx replaces it in one step.
    // Write-through makes the call return only once the move is on the disk.
    return moved_or_errno(MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

bool file_move_new(const char* source, const char* target)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists. No write-through:
    // a new file protects nothing that a crash could lose.
    return moved_or_errno(MoveFileExA(source, target, 0));
}

bool path_exists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

std::uint32_t process_id()
{
    return GetCurrentProcessId();
}
