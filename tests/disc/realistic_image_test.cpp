// Images mastered by genisoimage and xorriso, read back and compared file by file with what
// 7-Zip extracted from the same image. The raw layouts are made from the same images.
#include "disc/iso_tree.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;
using iso_builder::bytes;

namespace {

const char* const fixture_images[] = {"data_genisoimage", "data_genisoimage_joliet_rr", "data_xorriso"};

std::string fixture(const std::string& name)
{
    return "../fixtures/" + name;
}

void collect(const iso_dir* dir, const std::string& prefix, std::map<std::string, const iso_file_entry*>& out)
{
    for (std::uint32_t i = 0; i < dir->file_count; ++i)
        out[prefix + dir->files[i].name] = &dir->files[i];
    for (std::uint32_t i = 0; i < dir->subdir_count; ++i)
        collect(dir->subdirs[i], prefix + dir->subdirs[i]->name + "/", out);
}

std::set<std::string> extracted_files(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file())
            names.insert(fs::relative(item.path(), folder).generic_string());
    return names;
}

// Reads the image's whole tree and compares it with 7-Zip's extraction: the same paths, and
// every file's size and bytes.
void expect_tree_matches(const std::string& path, const std::string& extracted, sector_format layout)
{
    const std::set<std::string> expected = extracted_files(extracted);
    disc_image image{};
    ASSERT_EQ(disc_image_open(path.c_str(), &image), 1);
    EXPECT_EQ(image.format, layout);
    iso_dir* tree = iso_read_root(image);
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(tree->name, "/");

    std::map<std::string, const iso_file_entry*> listed;
    collect(tree, "", listed);
    for (const auto& [file, entry] : listed) {
        ASSERT_TRUE(expected.count(file)) << file << " is not on the image";
        bytes want = read_bytes(extracted + "/" + file);
        ASSERT_EQ(entry->size, want.size()) << file;
        bytes got(want.size());
        ASSERT_EQ(iso_read_file(image, entry, got.data()), 1) << file;
        EXPECT_TRUE(got == want) << file << " differs from the extraction";
    }
    // Directories whose records run on over several sectors, each ending in zero padding, are
    // seen whole, like every other.
    for (const std::string& file : expected)
        EXPECT_TRUE(listed.count(file)) << file << " missing from the tree";
    EXPECT_EQ(listed.size(), expected.size());
    iso_dir_free(tree);
    EXPECT_EQ(disc_image_close(image), 0);
}

void expect_every_layout_matches(const std::string& name)
{
    const std::string iso = fixture(name + ".iso");
    const std::string extracted = fixture(name + ".extracted");
    ASSERT_TRUE(file_exists(iso)) << iso;
    const bytes plain = read_bytes(iso);
    for (sector_format layout : {SECTOR_FORMAT_ISO, SECTOR_FORMAT_MODE1, SECTOR_FORMAT_MODE2_FORM1}) {
        SCOPED_TRACE(name + " as layout " + std::to_string(layout));
        std::string path = iso;
        if (layout != SECTOR_FORMAT_ISO) {
            path = temp_path("raw.bin");
            iso_builder::write_image(iso_builder::volume_from_iso(plain), layout, path);
        }
        expect_tree_matches(path, extracted, layout);
        if (layout != SECTOR_FORMAT_ISO)
            remove_file(path);
    }
}

}  // namespace

TEST(RealisticImage, EveryFileMatchesTheIndependentExtraction)
{
    for (const char* name : fixture_images) {
        const std::set<std::string> expected = extracted_files(fixture(std::string(name) + ".extracted"));
        ASSERT_GT(expected.size(), 150u) << name;
        ASSERT_TRUE(expected.count("SYSTEM.CNF") && expected.count("SLUS_209.46")) << name;
        expect_every_layout_matches(name);
    }
}

// Roots of 400 entries and a folder of 1,000 files (some 20 sectors of records each), and
// empty files, as genisoimage and xorriso master them.
TEST(RealisticImage, LongDirectoriesAndEmptyFilesMatchTheIndependentExtraction)
{
    for (const char* tree : {"root400", "sub1000", "empty"})
        for (const char* tool : {"genisoimage", "genisoimage_joliet_rr", "xorriso"})
            expect_every_layout_matches(std::string(tree) + "_" + tool);
}
