// The image target on inputs shaped like the known dangerous classes of directory data, in
// every layout and as a CSO container, and what reading their trees costs: never more bytes
// than the image holds, never more memory than the longest directory and a little.
// With QUORVANE_WRITE_SEEDS=FOLDER set, the inputs are also written there as fuzzing seeds.
#include "disc/iso_tree.h"
#include "fuzz/targets.h"
#include "platform/alloc_hook.h"
#include "platform/host_file_stats.h"
#include "tests/support/container_writer.h"
#include "tests/support/elf_builder.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

using iso_builder::bytes;
using iso_builder::dir_spec;
using iso_builder::record_offset;
using iso_builder::volume;

namespace {

dir_spec small_tree()
{
    return dir_spec{"",
                    {{"SYSTEM.CNF;1", bytes{'B', 'O', 'O', 'T', '2', '='}}, {"MAIN.ELF;1", bytes(3000, 7)}},
                    {{"A", {{"A.BIN;1", bytes(10, 1)}}, {{"B", {{"B.BIN;1", bytes(20, 2)}}, {}}}}}};
}

void put_le32_at(volume& v, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        v.data[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An 80 KB image of 20 files, each an executable's header in one sector whose program header
// table is said to end near 2 GiB, inside the recorded size of the file but far past the image.
volume far_program_tables()
{
    const std::string cnf = "BOOT2 = cdrom0:\\F10.ELF;1\r\n";
    dir_spec root{"", {{"SYSTEM.CNF;1", bytes(cnf.begin(), cnf.end())}}, {}};
    for (int i = 0; i < 20; ++i) {
        bytes header = elf_builder::executable(0, static_cast<unsigned>(i + 1));
        header.resize(2048);
        elf_builder::put_le32(header, 28, 0x7FFF0000u);  // e_phoff
        root.files.push_back({"F" + std::to_string(10 + i) + ".ELF;1", header});
    }
    volume v = iso_builder::build_tree(root, 2048);
    for (int i = 0; i < 20; ++i)
        put_le32_at(v, record_offset(v, 18, "F" + std::to_string(10 + i) + ".ELF;1") + 10, 0x7FFFFFFFu);
    // Without the builder's padding: the image ends with the last file's sector.
    v.data.resize((iso_builder::file_extent(v, "F29.ELF;1") + 1) * std::size_t{v.block});
    return v;
}

struct dangerous_case {
    const char* name;
    std::function<volume()> make;
};

volume patched(const std::function<void(volume&)>& patch)
{
    volume v = iso_builder::build_tree(small_tree(), 2048);
    patch(v);
    return v;
}

const dangerous_case cases[] = {
    {"cycle_to_root",
     [] {
         return patched([](volume& v) {
             put_le32_at(v, record_offset(v, iso_builder::file_extent(v, "A/"), "B") + 2, 18);
         });
     }},
    {"self_reference",
     [] {
         return patched([](volume& v) {
             // A's file record becomes a directory that points at A itself.
             std::uint32_t a = iso_builder::file_extent(v, "A/");
             std::size_t at = record_offset(v, a, "A.BIN;1");
             put_le32_at(v, at + 2, a);
             v.data[at + 25] = 2;
         });
     }},
    {"extent_zero_subdirectory",
     [] { return patched([](volume& v) { put_le32_at(v, record_offset(v, 18, "A") + 2, 0); }); }},
    {"deep_nesting",
     [] {
         dir_spec root;
         dir_spec* at = &root;
         for (int i = 0; i < 120; ++i) {
             at->dirs.push_back({"D" + std::to_string(i), {}, {}});
             at = &at->dirs.back();
         }
         return iso_builder::build_tree(root, 2048);
     }},
    {"record_crossing_buffer_end",
     [] {
         return patched([](volume& v) {
             // The root's length claims all eight sectors; a record starts 10 bytes before their end.
             iso_builder::volume_put_le32(v, 18, 10, 8 * 2048);
             v.data[18 * 2048 + 8 * 2048 - 10] = 200;
         });
     }},
    {"size_near_4gib",
     [] { return patched([](volume& v) { put_le32_at(v, record_offset(v, 18, "SYSTEM.CNF;1") + 10, 0xFFFFFFFFu); }); }},
    {"extent_beyond_end",
     [] { return patched([](volume& v) { put_le32_at(v, record_offset(v, 18, "MAIN.ELF;1") + 2, 0x7FFFFFF0u); }); }},
    {"shared_directory_chain", [] { return iso_builder::shared_directory_chain(40); }},
    {"directory_longer_than_image",
     [] { return patched([](volume& v) { iso_builder::volume_put_le32(v, 18, 10, 0x7FFFF000u); }); }},
    {"empty_file_on_an_executable",
     [] {
         return patched([](volume& v) {
             // genisoimage gives an empty file the next file's extent: here MAIN.ELF's.
             std::size_t at = record_offset(v, 18, "SYSTEM.CNF;1");
             put_le32_at(v, at + 2, iso_builder::file_extent(v, "MAIN.ELF;1"));
             put_le32_at(v, at + 10, 0);
         });
     }},
    {"candidate_past_end",
     [] { return patched([](volume& v) { put_le32_at(v, record_offset(v, 18, "MAIN.ELF;1") + 10, 0x7FFFFFF0u); }); }},
    {"program_tables_near_2_gib", far_program_tables},
    {"identifier_past_record",
     [] { return patched([](volume& v) { v.data[record_offset(v, 18, "MAIN.ELF;1") + 32] = 250; }); }},
    // Every byte after the root's first sector a record of length 1, to 4 MiB.
    {"short_records",
     [] { return iso_builder::with_long_root(iso_builder::build_tree(small_tree(), 2048), iso_max_dir_length, 1); }},
    // 64 nested directories of one sector whose parents' records claim 4 MiB each.
    {"claimed_lengths", [] { return iso_builder::claimed_length_chain(iso_max_depth, iso_max_dir_length); }},
};

// The heap a tree read, or the whole target, may hold at once: the longest directory, and
// room for the nodes, a raw layout's chunk or a container's blocks.
constexpr std::uint64_t heap_bound = iso_max_dir_length + (1u << 20);

struct form {
    const char* name;
    std::function<bytes(const volume&)> make;
    bool container;
};

const form forms[] = {
    {"iso", [](const volume& v) { return iso_builder::image_bytes(v, SECTOR_FORMAT_ISO); }, false},
    {"mode1", [](const volume& v) { return iso_builder::image_bytes(v, SECTOR_FORMAT_MODE1); }, false},
    {"mode2_form1", [](const volume& v) { return iso_builder::image_bytes(v, SECTOR_FORMAT_MODE2_FORM1); }, false},
    {"cso",
     [](const volume& v) { return container_writer::container_bytes(iso_builder::image_bytes(v, SECTOR_FORMAT_ISO), {}); },
     true},
};

// What reading the tree of the image at `path` costs, seen from outside the reader: bytes
// from the file, a container's blocks decoded, and the most heap held at once.
struct tree_cost {
    std::uint64_t bytes_read;
    std::uint64_t blocks_decoded;
    std::uint64_t peak_heap;
};

bool measure_tree_read(const std::string& path, tree_cost* cost)
{
    disc_image image{};
    if (disc_image_open(path.c_str(), &image) != 1)
        return false;
    const std::uint64_t held = alloc_hook_live_bytes();
    const std::uint64_t bytes_before = host_file_statistics().bytes_read;
    const std::uint64_t blocks_before = byte_source_statistics(image.source).blocks_decoded;
    alloc_hook_reset_peak();
    iso_dir_free(iso_read_root(image));
    *cost = {host_file_statistics().bytes_read - bytes_before,
             byte_source_statistics(image.source).blocks_decoded - blocks_before, alloc_hook_peak_bytes() - held};
    disc_image_close(image);
    return true;
}

void write_seed(const std::string& path, const bytes& seed)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
}

class DangerousInput : public testing::TestWithParam<dangerous_case> {};

}  // namespace

TEST_P(DangerousInput, KeepsEveryPropertyInEveryLayoutAtBoundedCost)
{
    const volume v = GetParam().make();
    const char* seeds = std::getenv("QUORVANE_WRITE_SEEDS");
    for (const form& f : forms) {
        SCOPED_TRACE(std::string(GetParam().name) + " as " + f.name);
        const bytes image = f.make(v);
        const std::uint64_t held = alloc_hook_live_bytes();
        alloc_hook_reset_peak();
        EXPECT_EQ(fuzz_image(image.data(), image.size()), 0);
        EXPECT_LE(alloc_hook_peak_bytes() - held, heap_bound) << "the whole target";

        const std::string path = temp_path(std::string(f.name) + ".img");
        write_bytes(path, image);
        tree_cost cost{};
        ASSERT_TRUE(measure_tree_read(path, &cost));
        remove_file(path);
        EXPECT_LE(cost.peak_heap, heap_bound) << "the tree read";
        if (f.container) {
            // Each block holds a sector; a container is read for its data, not its file.
            EXPECT_LE(cost.blocks_decoded, v.data.size() / v.block) << "the tree read";
        } else {
            EXPECT_LE(cost.bytes_read, image.size()) << "the tree read";
        }

        if (!seeds)
            continue;
        const std::string seed_path = std::string(seeds) + "/" + GetParam().name + "_" + f.name + ".img";
        if (f.container) {
            // A container holds a large image in a small seed, the tools' padding included.
            write_seed(seed_path, image);
            continue;
        }
        // Seeds without the tools' long zero padding keep the fuzzer fast; eight sectors stay,
        // so the last directory still reads whole. An image that stays large is left to its
        // container's seed.
        volume trimmed = v;
        std::size_t used = trimmed.data.size();
        while (used > 0 && trimmed.data[used - 1] == 0)
            --used;
        trimmed.data.resize(std::min(trimmed.data.size(), (used / v.block + 9) * v.block));
        if (trimmed.data.size() <= (1u << 20))
            write_seed(seed_path, f.make(trimmed));
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, DangerousInput, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<dangerous_case>& param_info) { return param_info.param.name; });
