#include "fuzz/fuzz_file.h"

#include <filesystem>
#include <fstream>
#include <map>

#if defined(_WIN32)
#include <process.h>
#define fuzz_getpid _getpid
#else
#include <unistd.h>
#define fuzz_getpid getpid
#endif

const char* fuzz_file_write(const char* name, const std::uint8_t* data, std::size_t size)
{
    // Parallel fuzzing workers are processes of their own: the pid keeps their files apart.
    static std::map<std::string, std::string> paths;
    std::string& path = paths[name];
    if (path.empty())
        path = (std::filesystem::temp_directory_path() /
                ("quorvane_fuzz_" + std::to_string(fuzz_getpid()) + "_" + name))
                   .string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return out.good() ? path.c_str() : nullptr;
}
