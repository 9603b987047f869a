// CHD children made by chdman with -op read through their parents as the plain images they
// were made from; parents found by the SHA-1 in their headers, beside the child or among named
// files, at the cost of one header read each; the parent-not-found message with the SHA-1 that
// chdman prints; chains as deep as allowed and one deeper, loops, and parents of another disc.
#include "disc/chd_image.h"
#include "disc/chd_parent.h"
#include "disc/disc_image.h"
#include "platform/alloc_hook.h"
#include "platform/host_file_stats.h"
#include "tests/support/open_image.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

namespace {

const std::string children = "../fixtures/chd_children/";

// The user data of every sector of the image at `path` (its parents found beside it or among
// `parents`); empty when it does not open or a read fails, `*result` and `refusal` saying why.
bytes read_image(const std::string& path, int* result, std::string* refusal = nullptr,
                 const std::vector<const char*>& parents = {})
{
    disc_image image{};
    char text[disc_image_refusal_size] = "";
    *result = disc_image_open(path.c_str(), &image, text, parents.data(), static_cast<std::uint32_t>(parents.size()));
    if (refusal)
        *refusal = text;
    if (*result != DISC_IMAGE_OPENED)
        return {};
    const std::uint64_t count = disc_image_sector_count(image);
    bytes out(static_cast<std::size_t>(count) * 2048);
    for (std::uint64_t s = 0; s < count; s += 64) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(64, count - s));
        if (disc_image_read_sectors(image, static_cast<std::uint32_t>(s), n, out.data() + s * 2048) != 1) {
            out.clear();
            break;
        }
    }
    disc_image_close(image);
    return out;
}

std::string text_of(const std::string& path)
{
    const bytes b = read_bytes(path);
    std::string s(b.begin(), b.end());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Header fields patched in a copy: its own SHA-1 (84) and its parent's (104).
void patch_sha1(const std::string& path, std::size_t at, std::uint8_t value)
{
    bytes file = read_bytes(path);
    for (std::size_t i = 0; i < 20; ++i)
        file[at + i] = value == 0 ? 0 : static_cast<std::uint8_t>(value + i);
    write_bytes(path, file);
}

void copy_sha1(const std::string& path, std::size_t at, const bytes& sha1)
{
    bytes file = read_bytes(path);
    std::copy(sha1.begin(), sha1.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    write_bytes(path, file);
}

bytes sha1_of(const std::string& path)
{
    const bytes file = read_bytes(path);
    return bytes(file.begin() + 84, file.begin() + 104);
}

}  // namespace

TEST(ChdParents, ChildrenReadAsThePlainImagesTheyWereMadeFrom)
{
    const struct {
        const char* child;
        const char* image;
        std::uint32_t parents;
        const char* parent_sha1;  // as chdman info prints it
    } cases[] = {
        {"dvd/mod.chd", "mod.iso", 1, "dvd/mod.sha1"},     {"dvd/mod2.chd", "mod2.iso", 2, "dvd/mod2.sha1"},
        {"cd/mod.chd", "mod.iso", 1, "cd/mod.sha1"},       {"cd/mod2.chd", "mod2.iso", 2, "cd/mod2.sha1"},
        {"dvd-copy/mod.chd", "mod.iso", 1, "dvd/mod.sha1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child);
        int result = 0;
        const bytes got = read_image(children + c.child, &result);
        ASSERT_EQ(result, DISC_IMAGE_OPENED);
        EXPECT_TRUE(got == read_bytes(children + c.image));
        // The parents used, nearest first.
        disc_image image{};
        ASSERT_EQ(disc_image_open((children + c.child).c_str(), &image), DISC_IMAGE_OPENED);
        const std::string described = source_description(image.source);
        std::size_t count = 0;
        for (std::size_t at = described.find("parent="); at != std::string::npos; at = described.find("parent=", at + 1))
            ++count;
        EXPECT_EQ(count, c.parents) << described;
        EXPECT_NE(described.find("parent_sha1=" + text_of(children + c.parent_sha1)), std::string::npos) << described;
        disc_image_close(image);
    }
    // chdman's own extraction of the DVD child is the byte oracle.
    int result = 0;
    EXPECT_TRUE(read_image(children + "dvd/mod.chd", &result) == read_bytes(children + "dvd/mod.extracted.iso"));
}

TEST(ChdParents, AChildAloneNamesTheParentItNeedsUnlessOneIsGiven)
{
    for (const char* kind : {"dvd", "cd"}) {
        SCOPED_TRACE(kind);
        const std::string folder = temp_folder("alone");
        const std::string child = folder + "/mod.chd";
        fs::copy_file(children + kind + "/mod.chd", child);
        int result = 0;
        std::string refusal;
        EXPECT_TRUE(read_image(child, &result, &refusal).empty());
        EXPECT_EQ(result, DISC_IMAGE_UNRECOGNISED);
        EXPECT_EQ(refusal, "This CHD needs its parent file (SHA-1 " + text_of(children + kind + "/mod.sha1") +
                               "), which is not in its folder");
        // Named as the CLI's --parent names it, among files that are no parent.
        const std::string parent = children + kind + "/original.chd";
        const std::string other = children + kind + "/mod.sha1";
        EXPECT_TRUE(read_image(child, &result, nullptr, {other.c_str(), parent.c_str()}) ==
                    read_bytes(children + "mod.iso"));
        EXPECT_EQ(result, DISC_IMAGE_OPENED);
        fs::remove_all(folder);
    }
}

TEST(ChdParents, AFolderOfUnrelatedFilesCostsOneHeaderReadEach)
{
    const std::string folder = temp_folder("crowd");
    const std::string child = folder + "/mod.chd";
    fs::copy_file(children + "dvd/mod.chd", child);
    // 200 CHD files of another disc, and files that are no CHD by their names, which are not read.
    for (int i = 0; i < 200; ++i)
        fs::copy_file(children + "cd/original.chd", folder + "/other" + std::to_string(i) + ".chd");
    for (int i = 0; i < 50; ++i)
        write_bytes(folder + "/notes" + std::to_string(i) + ".txt", bytes(200, 1));
    const bytes wanted = read_bytes(children + "dvd/mod.sha1");
    char path[chd_parent_path_size];
    std::uint8_t sha1[20];
    for (int i = 0; i < 20; ++i)
        sha1[i] = static_cast<std::uint8_t>(std::stoi(std::string(wanted.begin() + 2 * i, wanted.begin() + 2 * i + 2), nullptr, 16));
    const host_file_stats before = host_file_statistics();
    EXPECT_FALSE(chd_parent_find({child.c_str(), nullptr, 0}, sha1, path));
    const host_file_stats after = host_file_statistics();
    EXPECT_EQ(after.reads - before.reads, 200u);
    EXPECT_EQ(after.bytes_read - before.bytes_read, 200u * 124);

    fs::copy_file(children + "dvd/original.chd", folder + "/the parent.chd");
    ASSERT_TRUE(chd_parent_find({child.c_str(), nullptr, 0}, sha1, path));
    EXPECT_EQ(std::string(path), folder + "/the parent.chd");
    int result = 0;
    EXPECT_TRUE(read_image(child, &result) == read_bytes(children + "mod.iso"));
    fs::remove_all(folder);
}

// Chains made of the DVD child's copies, each given its own SHA-1 and naming the next as its
// parent, the last naming the original: every hunk the child takes from its parent is read
// through the whole chain.
TEST(ChdParents, ChainsUpToSixteenParentsReadAndDeeperOnesAreDamage)
{
    const struct {
        std::uint32_t parents;
        int result;
    } cases[] = {{1, DISC_IMAGE_OPENED}, {2, DISC_IMAGE_OPENED}, {16, DISC_IMAGE_OPENED}, {17, DISC_IMAGE_UNRECOGNISED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parents);
        const std::string folder = temp_folder("chain");
        fs::copy_file(children + "dvd/original.chd", folder + "/original.chd");
        const bytes original = sha1_of(folder + "/original.chd");
        // Link k (0 the child) has SHA-1 k + 1 and names link k + 1, the last the original.
        for (std::uint32_t k = 0; k < c.parents; ++k) {
            const std::string link = folder + "/link" + std::to_string(k) + ".chd";
            fs::copy_file(children + "dvd/mod.chd", link);
            patch_sha1(link, 84, static_cast<std::uint8_t>(0x10 + k));
            if (k + 1 < c.parents)
                patch_sha1(link, 104, static_cast<std::uint8_t>(0x10 + k + 1));
            else
                copy_sha1(link, 104, original);
        }
        int result = 0;
        const bytes got = read_image(folder + "/link0.chd", &result);
        EXPECT_EQ(result, c.result);
        if (c.result == DISC_IMAGE_OPENED) {
            EXPECT_TRUE(got == read_bytes(children + "mod.iso"));
        }
        fs::remove_all(folder);
    }
}

TEST(ChdParents, LoopsAndParentsOfAnotherDiscAreDamage)
{
    const std::string folder = temp_folder("bad");
    struct bad_case {
        const char* name;
        const char* parent_file;  // copied beside the child and given the SHA-1 the child names
        bool loop;                // the parent names the child as its own parent
    };
    const bad_case cases[] = {
        {"a parent of CD units", "cd/original.chd", false},
        {"a parent of another size", "../boot_xorriso.dvd-zlib.chd", false},
        {"a loop", "dvd/original.chd", true},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string here = temp_folder("bad");
        const std::string child = here + "/mod.chd";
        fs::copy_file(children + "dvd/mod.chd", child);
        const std::string parent = here + "/parent.chd";
        fs::copy_file(children + c.parent_file, parent);
        const bytes child_file = read_bytes(child);
        copy_sha1(parent, 84, bytes(child_file.begin() + 104, child_file.begin() + 124));
        if (c.loop)
            copy_sha1(parent, 104, sha1_of(child));
        int result = 0;
        std::string refusal;
        EXPECT_TRUE(read_image(child, &result, &refusal).empty());
        EXPECT_EQ(result, DISC_IMAGE_UNRECOGNISED);
        EXPECT_EQ(refusal, "");
        fs::remove_all(here);
    }
    fs::remove_all(folder);
}

TEST(ChdParents, EveryAllocationFailureOfAChainIsReleased)
{
    const std::string child = children + "dvd/mod2.chd";
    for (std::uint64_t nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        const std::int64_t live = alloc_hook_live();
        alloc_hook_fail_nth(nth);
        disc_image image{};
        const int result = disc_image_open(child.c_str(), &image);
        alloc_hook_fail_nth(0);
        if (result == DISC_IMAGE_OPENED) {
            disc_image_close(image);
            EXPECT_EQ(alloc_hook_live(), live);
            break;
        }
        EXPECT_EQ(result, DISC_IMAGE_NO_MEMORY);
        EXPECT_EQ(alloc_hook_live(), live);
        ASSERT_LT(nth, 200u);
    }
}
