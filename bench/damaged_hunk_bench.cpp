// The time of the whole candidate search on a CHD whose root lists 30,000 files that all lie in
// one damaged 1 MiB hunk: an 80 KB file that would cost a decode and a CRC check of the hunk for
// every file if a failed hunk were not remembered. Prints the time, the file's size and the
// reads of the file; with an argument, the CHD is written there and kept.
#include "disc/image_candidates.h"
#include "platform/host_file_stats.h"
#include "tests/support/chd_writer.h"
#include "tests/support/iso_builder.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "damaged_hunk_bench.chd";
    constexpr std::uint32_t hunk_bytes = 1u << 20;
    constexpr std::uint32_t sectors_per_hunk = hunk_bytes / 2048;
    constexpr std::uint32_t files = 30000;
    constexpr std::uint32_t damaged_hunk = 2;
    constexpr std::uint32_t config_sector = 3 * sectors_per_hunk;
    const iso_builder::volume v = iso_builder::files_sharing_sectors(
        files, damaged_hunk * sectors_per_hunk, sectors_per_hunk, config_sector, 4 * sectors_per_hunk);
    if (v.data.empty()) {
        std::fprintf(stderr, "the root reaches the damaged hunk\n");
        return 1;
    }
    chd_writer::options how;
    how.hunk_bytes = hunk_bytes;
    how.bad_crc = {damaged_hunk};
    const chd_writer::bytes file = chd_writer::chd_bytes(v.data, how);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }

    const host_file_stats before = host_file_statistics();
    const auto start = std::chrono::steady_clock::now();
    disc_image image{};
    if (disc_image_open(path.c_str(), &image) != 1) {
        std::fprintf(stderr, "%s does not open\n", path.c_str());
        return 1;
    }
    image_candidate_list found{};
    const int code = image_find_candidates(image, &found);
    image_candidate_list_free(&found);
    disc_image_close(image);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const host_file_stats after = host_file_statistics();
    std::printf("%u files in one damaged hunk of a %zu-byte CHD: search result %d in %.3f s, %llu reads of %llu bytes\n",
                files, file.size(), code, seconds, static_cast<unsigned long long>(after.reads - before.reads),
                static_cast<unsigned long long>(after.bytes_read - before.bytes_read));
    if (argc <= 1)
        std::remove(path.c_str());
    return 0;
}
