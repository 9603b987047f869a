// Peak heap, bytes read and time of reading the directory tree of a generated image with many
// directories, the case that decides whether a large DVD fits a 32-bit process.
#include "disc/iso_tree.h"
#include "platform/alloc_hook.h"
#include "platform/host_file_stats.h"
#include "tests/support/iso_builder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Builds a spec two levels deep: `top` directories, each with `below` subdirectories. Files go
// only into the second level, so the totals are top * (1 + below) directories and top * below *
// files files, here 50 * 40 = 2,000 and 50 * 39 * 4 = 7,800.
iso_builder::dir_spec tree_with(std::uint32_t top, std::uint32_t below, std::uint32_t files)
{
    iso_builder::dir_spec root;
    for (std::uint32_t i = 0; i < top; ++i) {
        iso_builder::dir_spec dir{"D" + std::to_string(i), {}, {}};
        for (std::uint32_t j = 0; j < below; ++j) {
            iso_builder::dir_spec sub{"S" + std::to_string(j), {}, {}};
            for (std::uint32_t f = 0; f < files; ++f)
                sub.files.push_back({"F" + std::to_string(f) + ".BIN;1", iso_builder::bytes(16, 1)});
            dir.dirs.push_back(std::move(sub));
        }
        root.dirs.push_back(std::move(dir));
    }
    return root;
}

}  // namespace

int main(int argc, char** argv)
{
    // The path is an output: the generated image is written there and removed again at the end.
    const char* path = argc > 1 ? argv[1] : "tree_memory_bench.iso";
    // 50 directories of 39 subdirectories each: 2,000 directories below the root, 4 files each.
    iso_builder::volume v = iso_builder::build_tree(tree_with(50, 39, 4), 2048);
    iso_builder::write_image(v, SECTOR_FORMAT_ISO, path);

    disc_image image{};
    if (disc_image_open(path, &image) != 1) {
        std::printf("cannot open %s\n", path);
        return 1;
    }
    // The peak is reset only once the image is built and opened, so that the generator's own
    // allocations do not hide the reader's peak.
    alloc_hook_reset_peak();
    // Whatever the hook already counts as live here is subtracted from both later figures, which
    // leaves what the tree read added.
    const std::uint64_t before = alloc_hook_live_bytes();
    const host_file_stats read_before = host_file_statistics();
    auto start = std::chrono::steady_clock::now();
    iso_dir* tree = iso_read_root(image);
    auto stop = std::chrono::steady_clock::now();
    const host_file_stats read_after = host_file_statistics();
    if (!tree) {
        std::printf("tree read failed\n");
        return 1;
    }
    // Must be taken while the tree is still allocated.
    const std::uint64_t held = alloc_hook_live_bytes() - before;
    const std::uint64_t peak = alloc_hook_peak_bytes() - before;
    // Counts just the two levels that tree_with makes, each first-level directory plus its
    // children: 50 * (1 + 39) = 2,000.
    std::uint32_t dirs = 0;
    for (std::uint32_t i = 0; i < tree->subdir_count; ++i)
        dirs += 1 + tree->subdirs[i]->subdir_count;
    iso_dir_free(tree);
    disc_image_close(image);
    std::remove(path);

    std::printf("directories below the root: %u\n", dirs);
    std::printf("tree held after the read:   %llu bytes\n", static_cast<unsigned long long>(held));
    std::printf("peak heap during the read:  %llu bytes\n", static_cast<unsigned long long>(peak));
    std::printf("bytes read by the read:     %llu of the image's %llu, in %llu read calls\n",
                static_cast<unsigned long long>(read_after.bytes_read - read_before.bytes_read),
                static_cast<unsigned long long>(v.data.size()),
                static_cast<unsigned long long>(read_after.reads - read_before.reads));
    std::printf("time of the read:           %.1f ms\n",
                std::chrono::duration<double, std::milli>(stop - start).count());
    return 0;
}
