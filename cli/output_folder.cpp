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

std::size_t folder_root_length(const std::string& path)
{
#if defined(_WIN32)
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    auto drive = [&](std::size_t at) {
        return at + 1 < path.size() && ((path[at] >= 'A' && path[at] <= 'Z') || (path[at] >= 'a' && path[at] <= 'z')) &&
               path[at + 1] == ':';
    };
    // The end of the component that starts at `from`, with its separator when there is one.
    auto past_component = [&](std::size_t from) {
        std::size_t end = from;
        while (end < path.size() && !separator(path[end]))
            ++end;
        return end < path.size() ? end + 1 : end;
    };
    std::size_t start = 0;
    if (path.size() >= 4 && separator(path[0]) && separator(path[1]) && (path[2] == '?' || path[2] == '.') &&
        separator(path[3])) {
        // \\?\C:\ and \\?\UNC\server\share\: the same roots behind the prefix that turns off
        // the system's parsing.
        start = 4;
        if (path.compare(start, 3, "UNC") == 0 && start + 3 < path.size() && separator(path[start + 3]))
            return past_component(past_component(start + 4));
        if (!drive(start))
            return past_component(start);  // a volume or device name, \\?\Volume{...}\ and the like
    } else if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
        return past_component(past_component(2));  // \\server\share\ and the share's name
    }
    if (drive(start)) {
        std::size_t end = start + 2;
        return end < path.size() && separator(path[end]) ? end + 1 : end;
    }
    return !path.empty() && separator(path[0]) ? 1 : 0;
#else
    return !path.empty() && path[0] == '/' ? 1 : 0;
#endif
}

int folder_make_with_parents(const std::string& path, std::vector<std::string>* made)
{
    if (path.empty())
        return ENOENT;
    // Each prefix past the root that ends before a separator, then the whole path; a failure
    // on the way (a folder of no rights that exists) shows at the end. The root (a drive, a
    // share, the \\?\ forms of both) is no folder to make: taken apart at its ':' or its
    // backslashes it would make folders named after the drive or the server where the
    // program was started.
    const std::size_t root = folder_root_length(path);
    int error = 0;
    for (std::size_t end = root + 1; end <= path.size(); ++end) {
        if (end < path.size() && !(path_separator(path[end]) && !path_separator(path[end - 1])))
            continue;
        const std::string prefix = path.substr(0, end);
        error = make_one(prefix);
        if (error == 0)
            made->push_back(prefix);
        else if (error == EEXIST && !is_folder(prefix))
            return ENOTDIR;  // a file where a folder of the path should be
    }
    if (root >= path.size())
        return is_folder(path) ? 0 : ENOENT;  // only a root: there or not, nothing to make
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
