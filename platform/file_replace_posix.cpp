#include "platform/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE* file_create_new(const char* path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = fdopen(fd, "wb");
    if (!stream)
        close(fd);
    return stream;
}

bool file_sync(std::FILE* stream)
{
    return std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
}

bool file_replace(const char* source, const char* target)
{
    // rename() replaces a file atomically, and refuses a folder as the target.
    return std::rename(source, target) == 0;
}

namespace {

// What link() says on a file system that has no hard links (FAT, exFAT, many network shares).
bool hard_links_refused(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

}  // namespace

bool file_move_new(const char* source, const char* target)
{
    // link() fails when the target exists, which rename() would replace.
    if (link(source, target) == 0) {
        unlink(source);
        return true;
    }
    if (!hard_links_refused(errno))
        return false;
#if defined(RENAME_NOREPLACE)
    // The same guarantee in one call, where the file system offers it (FAT and exFAT do).
    if (renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
#endif
    // Neither: a check, then a rename. Only a file made by someone else between the two calls
    // could still be replaced.
    if (path_exists(target)) {
        errno = EEXIST;
        return false;
    }
    return std::rename(source, target) == 0;
}

bool path_exists(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

std::uint32_t process_id()
{
    return static_cast<std::uint32_t>(getpid());
}
