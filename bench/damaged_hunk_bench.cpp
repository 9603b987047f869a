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
#include <vector>

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "damaged_hunk_bench.chd";
    constexpr std::uint32_t hunk_bytes = 1u << 20;
    constexpr std::uint32_t sectors_per_hunk = hunk_bytes / 2048;
    constexpr std::uint32_t files = 30000;
    constexpr std::uint32_t damaged_hunk = 2;
    constexpr std::uint32_t config_sector = 3 * sectors_per_hunk;
    const std::string config = "BOOT2 = cdrom0:\\F00000.ELF;1\r\n";
    const auto root_records = [&](std::uint32_t root_bytes) {
        std::vector<iso_builder::bytes> records = {iso_builder::dir_record(18, root_bytes, 2, std::string_view("\0", 1)),
                                                   iso_builder::dir_record(18, root_bytes, 2, std::string_view("\1", 1))};
        records.push_back(
            iso_builder::dir_record(config_sector, static_cast<std::uint32_t>(config.size()), 0, "SYSTEM.CNF;1"));
        for (std::uint32_t i = 0; i < files; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%05u.ELF;1", i);
            records.push_back(iso_builder::dir_record(damaged_hunk * sectors_per_hunk + i % sectors_per_hunk, 100, 0, name));
        }
        return records;
    };
    iso_builder::volume v = iso_builder::volume_new(2048, 4 * sectors_per_hunk);
    const std::uint32_t root_sectors = iso_builder::put_directory(v, 18, root_records(0));
    if (18 + root_sectors >= damaged_hunk * sectors_per_hunk) {
        std::fprintf(stderr, "the root reaches the damaged hunk\n");
        return 1;
    }
    iso_builder::put_directory(v, 18, root_records(root_sectors * 2048));
    iso_builder::put_descriptor(v, 18, root_sectors * 2048, 2048);
    iso_builder::volume_put(v, config_sector, 0, iso_builder::bytes(config.begin(), config.end()));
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
