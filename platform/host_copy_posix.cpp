#include "platform/host_copy.h"

#include "platform/owned.h"
#include "platform/stop_request.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#endif

namespace {

#if defined(__linux__)
// File systems on which copy_file_range shares the source's extents (a clone: no byte moves) or
// has the server copy them. Anywhere else the kernel copies through the page cache, piece by
// piece, measurably slower than a plain loop from an offset that is not 4 KiB aligned and no
// faster from one that is.
bool shares_extents(int fd)
{
    struct statfs fs{};
    if (fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9123683EUL:  // btrfs
    case 0x58465342UL:  // XFS (with reflink; without, the kernel falls back to its own copy)
    case 0xCA451A4EUL:  // bcachefs
    case 0x2FC12FC1UL:  // ZFS
    case 0x6969UL:      // NFS: the server copies
    case 0xFE534D42UL:  // SMB2/3: the server copies
    case 0xFF534D42UL:  // CIFS
        return true;
    default:
        return false;
    }
}

bool same_file_system(int a, int b)
{
    struct stat sa{};
    struct stat sb{};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev;
}

// copy_file_range in calls of at most 8 MiB, with a look at stop_requested() between them.
host_copy_result copy_in_kernel(int in, std::uint64_t offset, std::uint64_t length, int out,
                                std::uint64_t* out_copied)
{
    off_t from = static_cast<off_t>(offset);
    std::uint64_t copied = 0;
    while (copied < length) {
        if (stop_requested() != 0)
            return HOST_COPY_STOPPED;
        constexpr std::uint64_t most = std::uint64_t{8} << 20;
        const std::uint64_t left = length - copied;
        const std::size_t ask = static_cast<std::size_t>(left > most ? most : left);
        ssize_t done = copy_file_range(in, &from, out, nullptr, ask, 0);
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
}
#endif

bool write_whole(int out, const std::uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t done = write(out, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            return false;
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// Reads into one buffer and writes it out, from `*out_copied` on. 256 KiB a piece, measured on
// ext4 from the page cache: 64 KiB pieces cost up to a tenth more in calls at 64 MiB and more,
// 1 MiB and 4 MiB pieces more in page faults and in caches the buffer no longer fits.
host_copy_result copy_by_reading(int in, std::uint64_t offset, std::uint64_t length, int out,
                                 std::uint64_t* out_copied)
{
    constexpr std::size_t piece_bytes = std::size_t{256} << 10;
    std::uint64_t copied = *out_copied;
    const std::uint64_t left_at_start = length - copied;
    const std::size_t room = left_at_start < piece_bytes ? static_cast<std::size_t>(left_at_start) : piece_bytes;
    auto buffer = mem_alloc_owned<std::uint8_t>(room);
    if (!buffer)
        return HOST_COPY_REFUSED;  // the caller's own, smaller buffer may still be had
    while (copied < length) {
        if (stop_requested() != 0)
            return HOST_COPY_STOPPED;
        const std::uint64_t left = length - copied;
        const std::size_t ask = left < room ? static_cast<std::size_t>(left) : room;
        const ssize_t got = pread(in, buffer.get(), ask, static_cast<off_t>(offset + copied));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EBADF || errno == ESPIPE || errno == EINVAL))
            return HOST_COPY_REFUSED;  // no positional reads here: the caller's reader decides
        if (got <= 0)
            return HOST_COPY_READ_FAILED;  // an unreadable sector, or the source ends early
        if (!write_whole(out, buffer.get(), static_cast<std::size_t>(got)))
            return HOST_COPY_WRITE_FAILED;  // errno says why
        copied += static_cast<std::uint64_t>(got);
        *out_copied = copied;
    }
    return HOST_COPY_DONE;
}

}  // namespace

host_copy_result host_file_copy_range(host_file source, std::uint64_t offset, std::uint64_t length,
                                      std::FILE* target, std::uint64_t* out_copied)
{
    *out_copied = 0;
    if (std::fflush(target) != 0)
        return HOST_COPY_WRITE_FAILED;
    const int in = static_cast<int>(source);
    const int out = fileno(target);
    if (out < 0)
        return HOST_COPY_REFUSED;
#if defined(__linux__)
    if (shares_extents(in) && same_file_system(in, out)) {
        const host_copy_result kernel = copy_in_kernel(in, offset, length, out, out_copied);
        if (kernel != HOST_COPY_REFUSED)
            return kernel;
    }
#endif
    return copy_by_reading(in, offset, length, out, out_copied);
}
