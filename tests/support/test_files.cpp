#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define test_getpid _getpid
#else
#include <unistd.h>
#define test_getpid getpid
#endif

namespace {

// Every path temp_path hands out, removed with what is in it when the test program ends, so that
// run after run does not fill the temporary folder (some tests write images of a gigabyte).
// QUORVANE_KEEP_TEMP in the environment keeps them, to look at after a failure.
struct temp_paths {
    std::mutex lock;
    std::vector<std::string> paths;

    ~temp_paths()
    {
        if (std::getenv("QUORVANE_KEEP_TEMP"))
            return;
        for (const std::string& path : paths) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

std::string remembered(std::string path)
{
    static temp_paths made;
    const std::lock_guard<std::mutex> hold(made.lock);
    made.paths.push_back(path);
    return path;
}

}  // namespace

std::string temp_path(const std::string& stem)
{
    // Wine hands out the same small process ids run after run, so the pid alone would meet a
    // folder that a killed earlier run left behind: a start time of this process goes in too.
    static const unsigned long long started = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^
        std::chrono::system_clock::now().time_since_epoch().count());
    static std::atomic<unsigned> serial{0};
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    for (char& c : test)
        if (c == '/')
            c = '_';
    return remembered(testing::TempDir() + "quorvane_" + std::to_string(test_getpid()) + "_" +
                      std::to_string(started % 1000000007) + "_" + std::to_string(serial++) + "_" + test + "_" + stem);
}

std::string temp_folder(const std::string& stem)
{
    const std::string folder = temp_path(stem);
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    EXPECT_FALSE(failed) << "cannot make " << folder;
    return folder;
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    // One read of the whole file: byte by byte through a stream iterator, the realistic images'
    // megabytes cost the test suites most of their time under the sanitizers.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    if (!in.good())
        return {};
    const std::streamoff size = in.tellg();
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size > 0 ? size : 0));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(data.size())) << "cannot read " << path << " whole";
    return data;
}

bool file_exists(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

void remove_file(const std::string& path)
{
    std::remove(path.c_str());
}

void stdout_capture_start()
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
}

std::string stdout_capture_stop()
{
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
