#include "fuzz/fuzz_file.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#define fuzz_getpid _getpid
#else
#include <unistd.h>
#define fuzz_getpid getpid
#endif

namespace {

// Where the scratch files live: a memory file system where there is one, since every input is
// written once and read back at once, and the disk would only slow the runs down.
std::filesystem::path scratch_folder()
{
#if !defined(_WIN32)
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error))
        return "/dev/shm";
#endif
    return std::filesystem::temp_directory_path();
}

// The scratch files of this process, removed when it exits normally (the end of a timed run
// included). A crash skips this; scripts/fuzz.sh removes those leftovers by the process's id.
struct scratch_files {
    std::map<std::string, std::string> paths;
    ~scratch_files()
    {
        for (const auto& entry : paths) {
            std::error_code error;
            std::filesystem::remove_all(entry.second, error);
        }
    }
};

std::string scratch_path(const char* name)
{
    // Parallel fuzzing workers are processes of their own: the pid keeps their files apart.
    return (scratch_folder() / ("quorvane_fuzz_" + std::to_string(fuzz_getpid()) + "_" + name)).string();
}

}  // namespace

const char* fuzz_file_write(const char* name, const std::uint8_t* data, std::size_t size)
{
    static scratch_files files;
    std::string& path = files.paths[name];
    if (path.empty())
        path = scratch_path(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return out.good() ? path.c_str() : nullptr;
}

const char* fuzz_folder_write(const char* folder, const std::string& name, const std::uint8_t* data, std::size_t size)
{
    static scratch_files folders;
    static std::string written;
    std::string& place = folders.paths[folder];
    if (place.empty()) {
        place = scratch_path(folder);
        std::error_code error;
        std::filesystem::create_directories(place, error);
    }
    written = (std::filesystem::path(place) / name).string();
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return out.good() ? written.c_str() : nullptr;
}
