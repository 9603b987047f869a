// What each image given on the command line costs in reads of its file: opening it, reading its
// tree, reading every sector in runs of 16, and the whole candidate search, each as bytes and
// read calls of host_file_read_at. The figures pin the cost of the layer under the sector reader
// (plain files, CSO, ZSO, CHD) so that a change to it can be compared with the one before.
#include "disc/image_candidates.h"
#include "disc/iso_tree.h"
#include "platform/alloc.h"
#include "platform/host_file_stats.h"

#include <cstdio>
#include <vector>

namespace {

struct cost {
    unsigned long long bytes;
    unsigned long long reads;
};

cost since(const host_file_stats& before)
{
    const host_file_stats now = host_file_statistics();
    return {now.bytes_read - before.bytes_read, now.reads - before.reads};
}

void measure(const char* path)
{
    host_file_stats before = host_file_statistics();
    disc_image image{};
    if (disc_image_open(path, &image) != 1) {
        std::printf("%s: does not open\n", path);
        return;
    }
    const cost open = since(before);

    before = host_file_statistics();
    iso_dir_free(iso_read_root(image));
    const cost tree = since(before);

    before = host_file_statistics();
    const std::uint32_t block = disc_image_sector_size(image);
    const std::uint64_t sectors = disc_image_sector_count(image);
    std::vector<std::uint8_t> buffer(std::size_t{16} * block);
    std::uint64_t sector = 0;
    for (; sector < sectors; sector += 16) {
        const auto count = static_cast<std::uint32_t>(sectors - sector < 16 ? sectors - sector : 16);
        if (disc_image_read_sectors(image, static_cast<std::uint32_t>(sector), count, buffer.data()) != 1)
            break;
    }
    const cost all = since(before);

    before = host_file_statistics();
    image_candidate_list found{};
    const int code = image_find_candidates(image, &found);
    image_candidate_list_free(&found);
    const cost search = since(before);
    disc_image_close(image);

    std::printf("%s\n  open %llu B in %llu reads; tree %llu B in %llu; %llu sectors%s %llu B in %llu; "
                "candidates (%d) %llu B in %llu\n",
                path, open.bytes, open.reads, tree.bytes, tree.reads, static_cast<unsigned long long>(sector),
                sector < sectors ? " (stopped)" : "", all.bytes, all.reads, code, search.bytes, search.reads);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: read_cost_bench IMAGE...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i)
        measure(argv[i]);
    return 0;
}
