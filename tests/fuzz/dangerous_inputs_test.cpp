// The image target on inputs shaped like the known dangerous classes of directory data.
// With QUORVANE_WRITE_SEEDS=FOLDER set, the inputs are also written there as fuzzing seeds.
#include "fuzz/targets.h"
#include "platform/alloc_hook.h"
#include "tests/support/elf_builder.h"
#include "tests/support/iso_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

using iso_builder::bytes;
using iso_builder::dir_spec;
using iso_builder::volume;

namespace {

dir_spec small_tree()
{
    return dir_spec{"",
                    {{"SYSTEM.CNF;1", bytes{'B', 'O', 'O', 'T', '2', '='}}, {"MAIN.ELF;1", bytes(3000, 7)}},
                    {{"A", {{"A.BIN;1", bytes(10, 1)}}, {{"B", {{"B.BIN;1", bytes(20, 2)}}, {}}}}}};
}

// Byte offset in the volume of the record named `identifier` in the directory at `extent`.
std::size_t record_offset(const volume& v, std::uint32_t extent, const std::string& identifier)
{
    const std::size_t start = static_cast<std::size_t>(extent) * v.block;
    for (std::size_t at = start; at < start + v.block && v.data[at] != 0; at += v.data[at])
        if (std::string(reinterpret_cast<const char*>(&v.data[at + 33]), v.data[at + 32]) == identifier)
            return at;
    ADD_FAILURE() << "no record " << identifier;
    return start;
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
};

// The most that reading one of these images, its tree and its candidates may hold at once.
constexpr std::uint64_t peak_bound = 8u << 20;

class DangerousInput : public testing::TestWithParam<dangerous_case> {};

}  // namespace

TEST_P(DangerousInput, KeepsEveryPropertyInEveryLayout)
{
    const volume v = GetParam().make();
    const char* seeds = std::getenv("QUORVANE_WRITE_SEEDS");
    for (sector_format format : {SECTOR_FORMAT_ISO, SECTOR_FORMAT_MODE1, SECTOR_FORMAT_MODE2_FORM1}) {
        bytes image = iso_builder::image_bytes(v, format);
        alloc_hook_reset_peak();
        const std::uint64_t before = alloc_hook_live_bytes();
        EXPECT_EQ(fuzz_image(image.data(), image.size()), 0) << GetParam().name << " layout " << format;
        // Everything the disc says (extents, lengths, sizes) is checked against the image before
        // memory is taken for it: none of these small images costs more than a few of its sizes.
        EXPECT_LE(alloc_hook_peak_bytes() - before, peak_bound) << GetParam().name << " layout " << format;
        if (seeds) {
            // Seeds without the tools' long zero padding keep the fuzzer fast; eight sectors
            // stay, so the last directory still reads whole.
            volume trimmed = v;
            std::size_t used = trimmed.data.size();
            while (used > 0 && trimmed.data[used - 1] == 0)
                --used;
            trimmed.data.resize(std::min(trimmed.data.size(), (used / v.block + 9) * v.block));
            bytes seed = iso_builder::image_bytes(trimmed, format);
            std::ofstream out(std::string(seeds) + "/" + GetParam().name + "_" + std::to_string(format) + ".img",
                              std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, DangerousInput, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<dangerous_case>& param_info) { return param_info.param.name; });
