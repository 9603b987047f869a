#include "cli/source_check.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr char folder_problem[] = "is a folder";
constexpr char kind_problem[] = "is not a file or a disc device";

}  // namespace

const char* source_open_problem(const char* path)
{
    struct stat st{};
#if defined(_WIN32)
    // NUL and CON have no status, but open; a folder has one, but does not open.
    const int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        const int reason = errno;
        return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? folder_problem : std::strerror(reason);
    }
    // NUL, CON and pipes open like files; only a disk file has sectors at offsets.
    const bool disk = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK;
    _close(fd);
    return disk ? nullptr : kind_problem;
#else
    if (stat(path, &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return folder_problem;
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        return kind_problem;
    // Opening is what tells of the rights; O_NONBLOCK in case the path changed into a FIFO.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    close(fd);
    return nullptr;
#endif
}
