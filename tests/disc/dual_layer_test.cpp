// The window's candidates of DVD-9 images (two volumes mastered by genisoimage and joined, see
// tests/fixtures/make_dual_layer.py): the second layer's executables after the first's, read
// whole with the bytes pycdlib reads from each layer, and a damaged second layer left out.
#include "disc/image_candidates.h"
#include "platform/alloc.h"
#include "platform/alloc_hook.h"
#include "tests/support/container_writer.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string dual(const std::string& name)
{
    return "../fixtures/dual_layer/" + name;
}

}  // namespace

TEST(DualLayerCandidates, TheWindowGetsBothLayersInOrder)
{
    const struct {
        const char* image;
        std::vector<std::string> expected;  // pycdlib's files, in the order offered
    } cases[] = {
        {"dual.iso", {"dual.layer0/SLUS_209.46", "dual.layer0/DATA/A.ELF", "dual.layer1/DATA/A.ELF", "dual.layer1/MOVIE/M.ELF"}},
        {"dual_jr.iso",
         {"dual_jr.layer0/SLUS_209.46", "dual_jr.layer0/DATA/A.ELF", "dual_jr.layer1/DATA/A.ELF", "dual_jr.layer1/MOVIE/M.ELF"}},
        {"dual_sparse.iso",
         {"dual_sparse.layer0/SLUS_209.46", "dual_sparse.layer0/DATA/A.ELF", "dual_sparse.layer1/DATA/A.ELF",
          "dual_sparse.layer1/MOVIE/M.ELF"}},
        // A second layer whose root lies back in the first, or past the image's end: the first
        // layer's executables as on any disc.
        {"back.iso", {"dual.layer0/SLUS_209.46", "dual.layer0/DATA/A.ELF"}},
        {"past.iso", {"dual.layer0/SLUS_209.46", "dual.layer0/DATA/A.ELF"}},
        {"cut.iso", {"dual.layer0/SLUS_209.46", "dual.layer0/DATA/A.ELF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        disc_image image{};
        ASSERT_EQ(disc_image_open(dual(c.image).c_str(), &image), 1);
        const std::int64_t live = alloc_hook_live();
        elf_record** records = nullptr;
        iso_file_entry* entries = nullptr;
        std::uint32_t count = 0;
        stdout_capture_start();
        const int rc = image_collect_executables(image, &records, &entries, &count);
        stdout_capture_stop();
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(count, c.expected.size());
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::vector<std::uint8_t> want = read_bytes(dual(c.expected[i]));
            ASSERT_EQ(records[i]->size, want.size()) << i;
            EXPECT_EQ(std::memcmp(records[i]->buffer, want.data(), want.size()), 0) << i;
            EXPECT_EQ(std::string(entries[i].name), c.expected[i].substr(c.expected[i].rfind('/') + 1)) << i;
            elf_record_free(records[i]);
        }
        mem_free(records);
        mem_free(entries);
        EXPECT_EQ(alloc_hook_live(), live);

        // The primary alone comes from the first layer, whatever the second holds.
        image_candidate_list primary{};
        ASSERT_EQ(image_find_primary(image, &primary), 0);
        EXPECT_EQ(primary.count, 1u);
        EXPECT_STREQ(primary.items[0].path, "SLUS_209.46");
        EXPECT_EQ(primary.items[0].layer, 0u);
        EXPECT_FALSE(primary.second_layer || primary.second_layer_lost);
        image_candidate_list_free(&primary);
        EXPECT_EQ(disc_image_close(image), 0);
    }
}

// The second layer lies above the sector reader: a raw layout or a container of the same image
// offers the same executables.
TEST(DualLayerCandidates, EveryHolderOfTheImage)
{
    const std::vector<std::uint8_t> iso = read_bytes(dual("dual.iso"));
    const std::string raw = temp_path("dual_raw.bin");
    iso_builder::write_image(iso_builder::volume_from_iso(iso), SECTOR_FORMAT_MODE2_FORM1, raw);
    const std::string cso = temp_path("dual.cso");
    container_writer::write_container(iso, {}, cso);
    container_writer::options zso_kind;
    zso_kind.kind = COMPRESSED_ZSO;
    const std::string zso = temp_path("dual.zso");
    container_writer::write_container(iso, zso_kind, zso);
    const std::vector<std::uint8_t> second_m = read_bytes(dual("dual.layer1/MOVIE/M.ELF"));
    for (const std::string& path : {raw, cso, zso}) {
        SCOPED_TRACE(path);
        disc_image image{};
        ASSERT_EQ(disc_image_open(path.c_str(), &image), 1);
        elf_record** records = nullptr;
        iso_file_entry* entries = nullptr;
        std::uint32_t count = 0;
        ASSERT_EQ(image_collect_executables(image, &records, &entries, &count), 0);
        ASSERT_EQ(count, 4u);
        EXPECT_STREQ(entries[3].name, "M.ELF");
        ASSERT_EQ(records[3]->size, second_m.size());
        EXPECT_EQ(std::memcmp(records[3]->buffer, second_m.data(), second_m.size()), 0);
        for (std::uint32_t i = 0; i < count; ++i)
            elf_record_free(records[i]);
        mem_free(records);
        mem_free(entries);
        EXPECT_EQ(disc_image_close(image), 0);
        remove_file(path);
    }
}
