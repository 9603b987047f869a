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

}  // namespace

TEST(RealisticImage, EveryFileMatchesTheIndependentExtraction)
{
    const sector_format layouts[] = {SECTOR_FORMAT_ISO, SECTOR_FORMAT_MODE1, SECTOR_FORMAT_MODE2_FORM1};
    for (const char* name : fixture_images) {
        const std::string iso = fixture(std::string(name) + ".iso");
        const std::string extracted = fixture(std::string(name) + ".extracted");
        ASSERT_TRUE(file_exists(iso)) << iso;
        const std::set<std::string> expected = extracted_files(extracted);
        ASSERT_GT(expected.size(), 150u) << name;
        const bytes plain = read_bytes(iso);

        for (sector_format layout : layouts) {
            SCOPED_TRACE(std::string(name) + " as layout " + std::to_string(layout));
            std::string path = iso;
            if (layout != SECTOR_FORMAT_ISO) {
                path = temp_path("raw.bin");
                iso_builder::write_image(iso_builder::volume_from_iso(plain), layout, path);
            }
            disc_image image{};
            ASSERT_EQ(disc_image_open(path.c_str(), &image), 1);
            EXPECT_EQ(image.format, layout);
            iso_dir* tree = iso_read_root(image);
            ASSERT_NE(tree, nullptr);
            EXPECT_STREQ(tree->name, "/");

            std::map<std::string, const iso_file_entry*> listed;
            collect(tree, "", listed);
            ASSERT_TRUE(listed.count("SYSTEM.CNF"));
            ASSERT_TRUE(listed.count("SLUS_209.46"));
            for (const auto& [file, entry] : listed) {
                ASSERT_TRUE(expected.count(file)) << file << " is not on the image";
                bytes want = read_bytes(extracted + "/" + file);
                ASSERT_EQ(entry->size, want.size()) << file;
                bytes got(want.size());
                ASSERT_EQ(iso_read_file(image, entry, got.data()), 1) << file;
                EXPECT_TRUE(got == want) << file << " differs from the extraction";
            }
            // BIG/'s records run on over several sectors, each ending in zero padding: all of
            // them are seen, like every other file.
            for (const std::string& file : expected)
                EXPECT_TRUE(listed.count(file)) << file << " missing from the tree";
            EXPECT_EQ(listed.size(), expected.size());

            iso_dir_free(tree);
            EXPECT_EQ(disc_image_close(image), 0);
            if (layout != SECTOR_FORMAT_ISO)
                remove_file(path);
        }
    }
}
