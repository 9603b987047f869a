#include "platform/file_replace.h"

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

bool file_move_new(const char* source, const char* target)
{
    // link() fails when the target exists, which rename() would replace.
    if (link(source, target) != 0)
        return false;
    unlink(source);
    return true;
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
