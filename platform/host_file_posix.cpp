#include "platform/host_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool host_file_open(const char* path, host_file* out_file)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // Only a file or a disc device holds an image: a folder opens fine on POSIX (CreateFileA
    // refuses it), and a FIFO, a terminal or a socket has no sectors to read at offsets.
    struct stat st{};
    int reason = 0;
    if (fstat(fd, &st) != 0)
        reason = errno;
    else if (S_ISDIR(st.st_mode))
        reason = EISDIR;
    else if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        reason = ENODEV;
    if (reason != 0) {
        close(fd);
        errno = reason;
        return false;
    }
    // Reads of an image wait for their bytes, as on any ordinary handle.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return false;
    }
    *out_file = fd;
    return true;
}

bool host_file_size(host_file file, std::uint64_t* out_size)
{
    struct stat st;
    if (fstat(static_cast<int>(file), &st) != 0)
        return false;
    if (S_ISBLK(st.st_mode)) {
        // A disc device reports its length only through its end position.
        off_t end = lseek(static_cast<int>(file), 0, SEEK_END);
        if (end < 0)
            return false;
        *out_size = static_cast<std::uint64_t>(end);
        return true;
    }
    if (st.st_size < 0)
        return false;
    *out_size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

host_read_result host_file_read_once(host_file file, std::uint64_t offset, void* buffer, std::uint32_t size,
                                     std::uint32_t* out_read)
{
    for (;;) {
        ssize_t got = pread(static_cast<int>(file), buffer, size, static_cast<off_t>(offset));
        if (got >= 0) {
            *out_read = static_cast<std::uint32_t>(got);
            return HOST_READ_DONE;
        }
        if (errno == EINTR)
            continue;
        // The errors lseek() gives for a bad handle or position: callers tell them apart from
        // a failed read.
        if (errno == EBADF || errno == EINVAL || errno == ESPIPE || errno == EOVERFLOW)
            return HOST_READ_BAD_POSITION;
        return HOST_READ_FAILED;
    }
}

bool host_file_close(host_file file)
{
    return close(static_cast<int>(file)) == 0;
}
