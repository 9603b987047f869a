// The copy from a host file into a file being saved: ranges from any offset, in several pieces of
// the copy's buffer, after what the stream already holds; a source that ends early, a target that
// cannot be written and a stop request each end it with their own result.
#include "platform/host_copy.h"
#include "platform/host_file.h"
#include "platform/stop_request.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

namespace {

using bytes = std::vector<std::uint8_t>;

bytes pattern(std::size_t size)
{
    bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11) + (i >> 19));
    return b;
}

struct source_file {
    std::string path = temp_path("copy-source.bin");
    bytes data;
    host_file file{};
    explicit source_file(std::size_t size) : data(pattern(size))
    {
        write_bytes(path, data);
        EXPECT_TRUE(host_file_open(path.c_str(), &file));
    }
    ~source_file()
    {
        host_file_close(file);
        remove_file(path);
    }
};

}  // namespace

#if defined(_WIN32)
// Windows has no copy of its own: the caller copies through its reader, from byte 0.
TEST(HostCopy, WindowsLeavesTheCopyToTheReader)
{
    source_file source(5000);
    const std::string path = temp_path("copy-target.bin");
    std::FILE* target = std::fopen(path.c_str(), "wb");
    ASSERT_NE(target, nullptr);
    std::uint64_t copied = 99;
    EXPECT_EQ(host_file_copy_range(source.file, 0, 5000, target, &copied), HOST_COPY_REFUSED);
    EXPECT_EQ(copied, 0u);
    std::fclose(target);
    EXPECT_TRUE(read_bytes(path).empty());
    remove_file(path);
}
#else
TEST(HostCopy, RangesFromAnyOffsetLandAfterTheStreamsBytes)
{
    constexpr std::size_t size = 3u << 20;
    source_file source(size);
    struct range_case {
        const char* name;
        std::uint64_t offset;
        std::uint64_t length;
    };
    const range_case cases[] = {
        {"a few bytes from an odd offset", 3, 1000},
        {"one sector past a 4 KiB boundary, several pieces", 6144, (1u << 20) + 12345},
        {"from a 4 KiB boundary, pieces of exactly the buffer", 4096, 1u << 20},
        {"to the very end of the source", size - 5000, 5000},
        {"the whole source", 0, size},
        {"nothing", 777, 0},
    };
    for (const auto& c : cases) {
        const std::string path = temp_path("copy-target.bin");
        std::FILE* target = std::fopen(path.c_str(), "wb");
        ASSERT_NE(target, nullptr) << c.name;
        std::fputs("head", target);  // still in the stream's buffer when the copy starts
        std::uint64_t copied = 99;
        EXPECT_EQ(host_file_copy_range(source.file, c.offset, c.length, target, &copied), HOST_COPY_DONE) << c.name;
        EXPECT_EQ(copied, c.length) << c.name;
        std::fputs("tail", target);  // the stream goes on where the copy ended
        ASSERT_EQ(std::fclose(target), 0) << c.name;
        bytes expected = {'h', 'e', 'a', 'd'};
        expected.insert(expected.end(), source.data.begin() + static_cast<std::ptrdiff_t>(c.offset),
                        source.data.begin() + static_cast<std::ptrdiff_t>(c.offset + c.length));
        expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
        EXPECT_TRUE(read_bytes(path) == expected) << c.name;
        remove_file(path);
    }
}

TEST(HostCopy, FailuresAndStopsSayWhatHappened)
{
    constexpr std::size_t size = 1u << 20;
    source_file source(size);
    const std::string path = temp_path("copy-target.bin");

    // A source that ends before the range does: what it held is copied and counted.
    std::FILE* target = std::fopen(path.c_str(), "wb");
    ASSERT_NE(target, nullptr);
    std::uint64_t copied = 0;
    EXPECT_EQ(host_file_copy_range(source.file, size - 300000, 400000, target, &copied), HOST_COPY_READ_FAILED);
    EXPECT_EQ(copied, 300000u);
    ASSERT_EQ(std::fclose(target), 0);
    EXPECT_EQ(read_bytes(path).size(), 300000u);
    remove_file(path);

    // A full device: the write's own reason is kept.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    errno = 0;
    EXPECT_EQ(host_file_copy_range(source.file, 0, size, full, &copied), HOST_COPY_WRITE_FAILED);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(copied, 0u);
    std::fclose(full);

    // A stop requested before the copy: nothing is written.
    target = std::fopen(path.c_str(), "wb");
    ASSERT_NE(target, nullptr);
    stop_request(2);
    EXPECT_EQ(host_file_copy_range(source.file, 0, size, target, &copied), HOST_COPY_STOPPED);
    stop_request_clear();
    EXPECT_EQ(copied, 0u);
    ASSERT_EQ(std::fclose(target), 0);
    EXPECT_TRUE(read_bytes(path).empty());
    remove_file(path);
}
#endif
