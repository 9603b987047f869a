#include "cli/output_folder.h"

#include "platform/file_replace.h"

#include <cerrno>
#include <sys/stat.h>

#if defined(_WIN32)
#include <direct.h>
#include <windows.h>
#else
#include <sys/statvfs.h>
#endif

namespace {

bool is_folder(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 0, or errno: EEXIST when anything is there already.
int make_one(const std::string& path)
{
#if defined(_WIN32)
    return _mkdir(path.c_str()) == 0 ? 0 : errno;
#else
    return mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
#endif
}

}  // namespace

int folder_make_with_parents(const std::string& path, std::vector<std::string>* made)
{
    if (path.empty())
        return ENOENT;
    // Each prefix that ends before a separator, then the whole path; a failure on the way
    // (a drive root, a share's name, a folder of no rights that exists) shows at the end.
    int error = 0;
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && !(path_separator(path[end]) && !path_separator(path[end - 1])))
            continue;
        const std::string prefix = path.substr(0, end);
        // A drive ("C:") is no folder to make or to look at.
        if (prefix.back() == ':')
            continue;
        error = make_one(prefix);
        if (error == 0)
            made->push_back(prefix);
        else if (error == EEXIST && !is_folder(prefix))
            return ENOTDIR;  // a file where a folder of the path should be
    }
    if (error == 0 || is_folder(path))
        return 0;
    return error == EEXIST ? ENOTDIR : error;
}

bool folder_free_bytes(const std::string& path, std::uint64_t* out)
{
    // The nearest folder that exists: the one whose file system the new folders will be on.
    std::string at = path.empty() ? "." : path;
    while (!is_folder(at)) {
        const std::size_t cut = at.find_last_of(
#if defined(_WIN32)
            "\\/"
#else
            "/"
#endif
        );
        if (cut == std::string::npos) {
            at = ".";
            break;
        }
        at = cut == 0 ? at.substr(0, 1) : at.substr(0, cut);
    }
#if defined(_WIN32)
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExA(at.c_str(), &available, nullptr, nullptr))
        return false;
    *out = available.QuadPart;
#else
    struct statvfs fs{};
    if (statvfs(at.c_str(), &fs) != 0)
        return false;
    *out = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
#endif
    return true;
}
