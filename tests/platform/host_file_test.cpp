// Positional reads of the host file layer on real files: far offsets of a sparse file, the end
// of a file, and a handle that is no longer open.
#include "platform/host_file.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using bytes = std::vector<std::uint8_t>;

bytes pattern(std::size_t size, unsigned seed)
{
    bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(i * 29 + seed * 11 + (i >> 9));
    return b;
}

// Writes `data` at each offset of a file that is otherwise a hole, and ends it at `length`.
void write_sparse(const std::string& path, std::uint64_t length,
                  const std::vector<std::pair<std::uint64_t, bytes>>& pieces)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& [offset, data] : pieces) {
        out.seekp(static_cast<std::streamoff>(offset));
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    out.seekp(static_cast<std::streamoff>(length - 1));
    out.put(0);
    ASSERT_TRUE(out.good());
}

}  // namespace

TEST(HostFileReadAt, FarOffsetsShortReadsAndTheEnd)
{
    // Offsets either side of 2^32 (where a 32-bit position wraps) and of 2^31 (where a signed
    // one turns negative); the file ends 1000 bytes past the last piece's start.
    const std::uint64_t four_g = 0x100000000ull;
    const std::uint64_t length = four_g + 9000;
    const bytes low = pattern(4096, 1), below = pattern(5000, 2), beyond = pattern(3000, 3), tail = pattern(1000, 4);
    const std::string path = temp_path("sparse.bin");
    write_sparse(path, length, {{0, low}, {0x80000000ull - 100, below}, {four_g - 2000, below}, {four_g + 5000, beyond},
                                {length - 1000, tail}});
    // The last byte was put as 0 after the pieces: the tail's last byte reads back as 0.
    bytes tail_as_written = tail;
    tail_as_written.back() = 0;

    const struct {
        const char* name;
        std::uint64_t offset;
        std::uint32_t size;
        bytes expected;  // what arrives: shorter than `size` at the end of the file
    } cases[] = {
        {"start", 0, 4096, low},
        {"across 2^31", 0x80000000ull - 100, 5000, below},
        {"across 2^32", four_g - 2000, 5000, below},
        {"past 2^32", four_g + 5000, 3000, beyond},
        {"exactly to the end", length - 1000, 1000, tail_as_written},
        {"past the end: short", length - 1000, 4000, tail_as_written},
        {"at the end: nothing", length, 10, {}},
        {"beyond the end: nothing", length + 12345, 10, {}},
        {"nothing asked", 100, 0, {}},
    };
    host_file file;
    ASSERT_TRUE(host_file_open(path.c_str(), &file));
    std::uint64_t size = 0;
    ASSERT_TRUE(host_file_size(file, &size));
    EXPECT_EQ(size, length);
    for (const auto& c : cases) {
        bytes got(static_cast<std::size_t>(c.size) + 1, 0xC3);
        std::uint32_t arrived = 0xDEAD;
        ASSERT_EQ(host_file_read_at(file, c.offset, got.data(), c.size, &arrived), HOST_READ_DONE) << c.name;
        ASSERT_EQ(arrived, c.expected.size()) << c.name;
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), got.begin())) << c.name;
        EXPECT_EQ(got[arrived], 0xC3) << c.name << ": wrote past what arrived";
    }
    // Reads leave no position behind: the same read twice, in any order, gives the same bytes.
    bytes again(4096);
    std::uint32_t arrived = 0;
    ASSERT_EQ(host_file_read_at(file, 0, again.data(), 4096, &arrived), HOST_READ_DONE);
    EXPECT_EQ(again, low);

    // A position no 64-bit signed file offset can hold is refused, not wrapped.
    arrived = 77;
    EXPECT_EQ(host_file_read_at(file, 0xFFFFFFFFFFFFF000ull, again.data(), 4096, &arrived), HOST_READ_BAD_POSITION);
    EXPECT_EQ(arrived, 77u) << "nothing is written on failure";
    EXPECT_TRUE(host_file_close(file));

    // A closed handle is refused the way a seek on it would be.
    EXPECT_EQ(host_file_read_at(file, 0, again.data(), 16, &arrived), HOST_READ_BAD_POSITION);
    remove_file(path);
}
