#include "platform/host_copy.h"

#include "platform/stop_request.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

host_copy_result host_file_copy_range(host_file source, std::uint64_t offset, std::uint64_t length,
                                      std::FILE* target, std::uint64_t* out_copied)
{
    *out_copied = 0;
#if defined(__linux__)
    if (std::fflush(target) != 0)
        return HOST_COPY_WRITE_FAILED;
    const int out = fileno(target);
    off_t from = static_cast<off_t>(offset);
    std::uint64_t copied = 0;
    while (copied < length) {
        if (stop_requested() != 0)
            return HOST_COPY_STOPPED;
        // 8 MiB a call: a copy of hundreds of MB still stops within milliseconds of Ctrl-C.
        constexpr std::uint64_t most = std::uint64_t{8} << 20;
        const std::uint64_t left = length - copied;
        const std::size_t ask = static_cast<std::size_t>(left > most ? most : left);
        ssize_t done = copy_file_range(static_cast<int>(source), &from, out, nullptr, ask, 0);
        if (done > 0) {
            copied += static_cast<std::uint64_t>(done);
            *out_copied = copied;
            continue;
        }
        if (done == 0)
            return HOST_COPY_READ_FAILED;  // the source ends before the file does
        if (errno == EINTR)
            continue;
        // Calls the kernel or the file systems do not offer: the bytes can still be read. EINVAL
        // is also what some file systems give for a range they will not copy.
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL || errno == EPERM ||
            errno == ETXTBSY || errno == EBADF)
            return HOST_COPY_REFUSED;
        if (errno == EIO)
            return HOST_COPY_READ_FAILED;
        return HOST_COPY_WRITE_FAILED;  // ENOSPC, EDQUOT, EFBIG, EROFS...: errno stays
    }
    return HOST_COPY_DONE;
#else
    (void)source;
    (void)offset;
    (void)length;
    (void)target;
    return HOST_COPY_REFUSED;
#endif
}
