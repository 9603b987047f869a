// The window's candidates of DVD-9 images (two volumes mastered by genisoimage and joined, see
// tests/fixtures/make_dual_layer.py): the second layer's executables after the first's, read
// whole with the bytes pycdlib reads from each layer, and a damaged second layer left out.
#include "disc/image_candidates.h"
#include "platform/alloc.h"
#include "platform/alloc_hook.h"
#include "tests/support/candidate_files.h"
#include "tests/support/container_writer.h"
#include "tests/support/elf_builder.h"
#include "tests/support/iso_builder.h"
#include "tests/support/open_image.h"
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

// Points the record named `identifier` in the directory at `dir_extent` at `extent`.
void record_extent_set(iso_builder::volume& v, std::uint32_t dir_extent, const std::string& identifier, std::uint32_t extent)
{
    const std::size_t start = static_cast<std::size_t>(dir_extent) * v.block;
    for (std::size_t at = start; at < start + v.block && v.data[at] != 0; at += v.data[at]) {
        if (std::string(reinterpret_cast<const char*>(&v.data[at + 33]), v.data[at + 32]) != identifier)
            continue;
        for (int i = 0; i < 4; ++i) {
            v.data[at + 2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(extent >> (8 * i));
            v.data[at + 9 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(extent >> (8 * i));
        }
        return;
    }
    ADD_FAILURE() << "no record " << identifier;
}

// The names of a tree's folders, depth first, each after its parent's and a '/'.
void folder_names(const iso_dir* dir, const std::string& at, std::string* out)
{
    for (std::uint32_t i = 0; i < dir->subdir_count; ++i) {
        const std::string path = at + dir->subdirs[i]->name;
        *out += path + " ";
        folder_names(dir->subdirs[i], path + "/", out);
    }
}

}  // namespace

// The second layer's tree keeps the first's rules but two: a folder read already is left out,
// and no directory may lie at or before the volume's descriptor. The first layer keeps failing.
TEST(SecondLayerTree, RepeatedFoldersAreLeftOutAndNothingLiesBeforeTheDescriptor)
{
    using iso_builder::bytes;
    using iso_builder::dir_spec;
    const dir_spec root{"", {{"F;1", bytes(100, 1)}}, {{"A", {{"X;1", bytes(10, 2)}}, {{"AA", {}, {}}}}, {"B", {}, {}}}};
    const iso_builder::volume plain = iso_builder::build_tree(root, 2048);
    const std::uint32_t root_extent = iso_builder::file_extent(plain, "");
    const std::uint32_t a = iso_builder::file_extent(plain, "A/");
    const struct {
        const char* name;
        void (*patch)(iso_builder::volume& v, std::uint32_t root_extent, std::uint32_t a);
        const char* first;   // folders by the first layer's rules ("" for none), or null when the tree fails
        const char* second;  // the same of the second layer's
    } cases[] = {
        {"as mastered", [](iso_builder::volume&, std::uint32_t, std::uint32_t) {}, "A A/AA B ", "A A/AA B "},
        {"B shares the root's extent",
         [](iso_builder::volume& v, std::uint32_t r, std::uint32_t) { record_extent_set(v, r, "B", r); }, nullptr, "A A/AA "},
        {"B shares A's extent",
         [](iso_builder::volume& v, std::uint32_t r, std::uint32_t a_extent) { record_extent_set(v, r, "B", a_extent); }, nullptr,
         "A A/AA "},
        {"AA points back at A",
         [](iso_builder::volume& v, std::uint32_t, std::uint32_t a_extent) { record_extent_set(v, a_extent, "AA", a_extent); },
         nullptr, "A B "},
        {"B at the descriptor",
         [](iso_builder::volume& v, std::uint32_t r, std::uint32_t) { record_extent_set(v, r, "B", 16); }, nullptr, nullptr},
        {"the root at the descriptor",
         [](iso_builder::volume& v, std::uint32_t, std::uint32_t) { iso_builder::volume_put_le32(v, 16, 158, 16); }, nullptr,
         nullptr},
        // The first layer reads the zeros there as an empty directory.
        {"the root before the descriptor",
         [](iso_builder::volume& v, std::uint32_t, std::uint32_t) { iso_builder::volume_put_le32(v, 16, 158, 3); }, "",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        iso_builder::volume v = plain;
        c.patch(v, root_extent, a);
        open_image img(v);
        const std::int64_t live = alloc_hook_live();
        stdout_capture_start();
        iso_dir* first = iso_read_root(img.image);
        iso_dir* second = iso_read_second_layer_root(disc_image_volume_at(img.image, 0));
        stdout_capture_stop();
        for (const auto& [tree, expected] : {std::pair{first, c.first}, std::pair{second, c.second}}) {
            if (!expected) {
                EXPECT_EQ(tree, nullptr);
                continue;
            }
            ASSERT_NE(tree, nullptr);
            std::string names;
            folder_names(tree, "", &names);
            EXPECT_EQ(names, expected);
            if (*expected == '\0')
                continue;
            ASSERT_EQ(tree->file_count, 1u);
            EXPECT_STREQ(tree->files[0].name, "F");
        }
        iso_dir_free(first);
        iso_dir_free(second);
        EXPECT_EQ(alloc_hook_live(), live);
    }
}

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
        stdout_capture_start();
        const candidate_files got = stream_candidates(image);
        stdout_capture_stop();
        ASSERT_EQ(got.code, 0);
        ASSERT_EQ(got.files.size(), c.expected.size());
        for (std::size_t i = 0; i < got.files.size(); ++i) {
            const std::vector<std::uint8_t> want = read_bytes(dual(c.expected[i]));
            EXPECT_EQ(got.files[i].bytes, want) << i;
            EXPECT_EQ(got.files[i].name, c.expected[i].substr(c.expected[i].rfind('/') + 1)) << i;
            EXPECT_EQ(got.files[i].layer, c.expected[i].find(".layer1/") != std::string::npos ? 1u : 0u) << i;
        }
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
        const candidate_files got = stream_candidates(image);
        ASSERT_EQ(got.code, 0);
        ASSERT_EQ(got.files.size(), 4u);
        EXPECT_EQ(got.files[3].name, "M.ELF");
        EXPECT_EQ(got.files[3].bytes, second_m);
        EXPECT_EQ(disc_image_close(image), 0);
        remove_file(path);
    }
}

namespace {

// Two volumes from the builder joined as a DVD-9 holds them: the first cut 16 sectors before
// its end, so that the second's descriptor lands where the first's volume ends.
struct joined_layers {
    iso_builder::volume first;
    iso_builder::volume second;
    std::uint32_t second_start;  // the image sector the second's numbers count from
};

joined_layers layers_built()
{
    using iso_builder::bytes;
    using iso_builder::dir_spec;
    const std::string cnf = "BOOT2 = cdrom0:\\MAIN.ELF;1\r\n";
    const auto exe = [](unsigned seed) { return elf_builder::executable(3000, seed); };
    const dir_spec first{"", {{"SYSTEM.CNF;1", bytes(cnf.begin(), cnf.end())}, {"MAIN.ELF;1", exe(1)}},
                         {{"A", {{"X.ELF;1", exe(2)}}, {}}}};
    const dir_spec second{"", {}, {{"B", {{"Y.ELF;1", exe(3)}}, {}}}};
    joined_layers layers{iso_builder::build_tree(first, 2048), iso_builder::build_tree(second, 2048), 0};
    layers.second_start = static_cast<std::uint32_t>(layers.first.data.size() / 2048) - 16;
    return layers;
}

std::vector<std::uint8_t> layers_joined(const joined_layers& layers)
{
    std::vector<std::uint8_t> image(layers.first.data.begin(),
                                    layers.first.data.begin() + static_cast<std::ptrdiff_t>(std::size_t{layers.second_start} * 2048));
    image.insert(image.end(), layers.second.data.begin(), layers.second.data.end());
    return image;
}

}  // namespace

// The layers never read the same sectors twice: a second volume is one only where the first
// layer's tree lies inside the first volume, and a file of the second layer that starts where
// an executable of the first does is that executable, listed once.
TEST(DualLayerCandidates, LayersThatOverlapAreReadOnce)
{
    const struct {
        const char* name;
        // Patches the joined image; `layers` as built.
        void (*patch)(std::vector<std::uint8_t>& image, const joined_layers& layers);
        const char* expected;  // the candidates' paths with their layers
    } cases[] = {
        {"as mastered", [](std::vector<std::uint8_t>&, const joined_layers&) {}, "MAIN.ELF/0 A\\X.ELF/0 B\\Y.ELF/1"},
        {"the first layer's folder A moved past its volume's end",
         [](std::vector<std::uint8_t>& image, const joined_layers& layers) {
             const std::uint32_t a = iso_builder::file_extent(layers.first, "A/");
             const auto moved = static_cast<std::uint32_t>(image.size() / 2048);
             const auto at = [&](std::uint32_t sector) {
                 return layers.first.data.begin() + static_cast<std::ptrdiff_t>(std::size_t{sector} * 2048);
             };
             image.insert(image.end(), at(a), at(a + 1));
             iso_builder::volume v{2048, std::move(image), {}};
             record_extent_set(v, iso_builder::file_extent(layers.first, ""), "A", moved);
             image = std::move(v.data);
         },
         "MAIN.ELF/0 A\\X.ELF/0"},
        {"the first layer's X.ELF starts at the second's Y.ELF",
         [](std::vector<std::uint8_t>& image, const joined_layers& layers) {
             iso_builder::volume v{2048, std::move(image), {}};
             record_extent_set(v, iso_builder::file_extent(layers.first, "A/"), "X.ELF;1",
                               layers.second_start + iso_builder::file_extent(layers.second, "B/Y.ELF;1"));
             image = std::move(v.data);
         },
         "MAIN.ELF/0 A\\X.ELF/0"},
    };
    const joined_layers layers = layers_built();
    for (const auto& c : cases) {
        std::vector<std::uint8_t> image = layers_joined(layers);
        c.patch(image, layers);
        const std::string path = temp_path("layers.iso");
        write_bytes(path, image);
        disc_image opened{};
        ASSERT_EQ(disc_image_open(path.c_str(), &opened), 1) << c.name;
        image_candidate_list list{};
        ASSERT_EQ(image_find_candidates(opened, &list), 0) << c.name;
        std::string got;
        for (std::uint32_t i = 0; i < list.count; ++i)
            got += std::string(i ? " " : "") + list.items[i].path + "/" + std::to_string(list.items[i].layer);
        EXPECT_EQ(got, c.expected) << c.name;
        image_candidate_list_free(&list);
        disc_image_close(opened);
        remove_file(path);
    }
}
