// Boot candidates on discs mastered by genisoimage and xorriso from real MIPS executables
// (tests/fixtures/mips). Every candidate's bytes must equal what 7-Zip extracted from the same
// image; the order is the depth-first search order with the primary swapped to the front.
#include "disc/image_candidates.h"
#include "exec/elf.h"
#include "platform/alloc.h"
#include "platform/alloc_hook.h"
#include "tests/support/candidate_files.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using iso_builder::bytes;
using iso_builder::dir_spec;

namespace {

struct disc_case {
    const char* tree;
    std::vector<std::string> order;  // paths as extracted, primary first
};

const disc_case discs[] = {
    {"boot", {"SLUS_123.45", "ALPHA.ELF", "BIN/FAR.ELF", "BIN/LARGE.ELF", "BIN/DEEP/STRIP.ELF"}},
    {"subdir", {"A/MAIN.ELF", "OTHER.ELF", "Z/MAIN.ELF"}},
    // SYSTEM.CNF and the primary sort behind 58, 148 and 398 other entries of the root.
    {"root60", {"SLUS_123.45"}},
    {"root150", {"SLUS_123.45"}},
    {"root400", {"SLUS_123.45"}},
    {"sub1000", {"SLUS_123.45", "DATA/ZZ_LAST.ELF"}},
    // The empty files share the primary's extent (genisoimage) or another one (xorriso).
    {"empty", {"SLUS_123.45", "ZZ.ELF"}},
    {"bootpath", {"DATA/MAIN.ELF", "MAIN.ELF", "A.ELF"}},
    {"cut", {"SLUS_123.45", "B.ELF", "ZZZ/LAST.ELF"}},
};

const char* const tools[] = {"genisoimage", "genisoimage_joliet_rr", "xorriso"};

std::string fixture(const std::string& name)
{
    return "../fixtures/" + name;
}

// The folder as a tree for the builder, names in the sorted order the tools record them in.
dir_spec tree_of(const fs::path& folder, const std::string& identifier)
{
    dir_spec plan{identifier, {}, {}};
    std::vector<fs::path> items;
    for (const auto& item : fs::directory_iterator(folder))
        items.push_back(item.path());
    std::sort(items.begin(), items.end());
    for (const fs::path& item : items) {
        if (fs::is_directory(item))
            plan.dirs.push_back(tree_of(item, item.filename().string()));
        else
            plan.files.push_back({item.filename().string() + ";1", read_bytes(item.string())});
    }
    return plan;
}

void check_image(const std::string& path, const std::string& extracted, const std::vector<std::string>& order,
                 const std::string& label)
{
    disc_image image{};
    ASSERT_EQ(disc_image_open(path.c_str(), &image), 1) << label;
    std::int64_t live = alloc_hook_live();
    {
        const candidate_files got = stream_candidates(image);
        ASSERT_EQ(got.code, 0) << label;
        ASSERT_EQ(got.files.size(), order.size()) << label;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const bytes want = read_bytes(extracted + "/" + order[i]);
            const std::string leaf = fs::path(order[i]).filename().string();
            const candidate_file& file = got.files[i];
            EXPECT_EQ(file.name, leaf) << label << ", candidate " << i;
            EXPECT_EQ(file.size, want.size()) << label << ", candidate " << i;
            ASSERT_EQ(file.bytes.size(), want.size()) << label << ", candidate " << i;
            EXPECT_EQ(std::memcmp(file.bytes.data(), want.data(), want.size()), 0)
                << label << ", candidate " << i << " (" << order[i] << ") differs from the extraction";
            // What was saved is an executable with something to load, as its probe found.
            EXPECT_EQ(elf_validate(file.bytes.data(), static_cast<std::uint32_t>(file.bytes.size()), 1), 0)
                << label << ", candidate " << i;
        }
    }
    EXPECT_EQ(alloc_hook_live(), live) << label;
    EXPECT_EQ(disc_image_close(image), 0);
}

}  // namespace

TEST(RealisticCandidates, MasteredImagesInTheirRawLayouts)
{
    for (const disc_case& disc : discs) {
        for (const char* tool : tools) {
            const std::string name = std::string(disc.tree) + "_" + tool;
            const std::string iso = fixture(name + ".iso");
            const std::string extracted = fixture(name + ".extracted");
            ASSERT_TRUE(file_exists(iso)) << iso;
            check_image(iso, extracted, disc.order, name);
            const iso_builder::volume v = iso_builder::volume_from_iso(read_bytes(iso));
            for (sector_format layout : {SECTOR_FORMAT_MODE1, SECTOR_FORMAT_MODE2_FORM1}) {
                const std::string raw = temp_path("raw.bin");
                iso_builder::write_image(v, layout, raw);
                check_image(raw, extracted, disc.order, name + " as layout " + std::to_string(layout));
                remove_file(raw);
            }
        }
    }
}

// A dump cut short half way into the last file on the disc, ZZZ/LAST.ELF: it is left out, and
// everything before it is read as 7-Zip reads it from the whole image.
TEST(RealisticCandidates, ADumpCutShortLosesOnlyTheFileItCuts)
{
    for (const char* tool : tools) {
        const std::string name = std::string("cut_") + tool;
        const std::string cut = fixture(name + ".cut.iso");
        ASSERT_TRUE(file_exists(cut)) << cut;
        check_image(cut, fixture(name + ".extracted"), {"SLUS_123.45", "B.ELF"}, name + " cut short");
        const iso_builder::volume v = iso_builder::volume_from_iso(read_bytes(cut));
        const std::string raw = temp_path("raw.bin");
        iso_builder::write_image(v, SECTOR_FORMAT_MODE2_FORM1, raw);
        check_image(raw, fixture(name + ".extracted"), {"SLUS_123.45", "B.ELF"}, name + " cut short, Mode 2 Form 1");
        remove_file(raw);
    }
}

// The 2336- and 2324-byte layouts cannot be converted from a 2048-byte volume; the same files
// are laid out again by the builder, in the tools' order.
TEST(RealisticCandidates, SameFilesInTheLargerBlockLayouts)
{
    for (const disc_case& disc : discs) {
        const std::string extracted = fixture(std::string(disc.tree) + "_genisoimage.extracted");
        const dir_spec root = tree_of(extracted, "");
        for (std::uint32_t block : {2336u, 2324u}) {
            const std::string raw = temp_path("raw.bin");
            iso_builder::write_image(iso_builder::build_tree(root, block),
                                     block == 2336 ? SECTOR_FORMAT_MODE2 : SECTOR_FORMAT_MODE2_FORM2, raw);
            check_image(raw, extracted, disc.order, std::string(disc.tree) + " in " + std::to_string(block) + "-byte blocks");
            remove_file(raw);
        }
    }
}
