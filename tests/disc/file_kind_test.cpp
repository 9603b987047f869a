// Files that are no disc image named for what they are, each kind made by its own tool where
// there is one (tests/fixtures/make_named.sh), and the files of kinds that are read, which
// must not be named.
#include "disc/disc_image.h"
#include "disc/file_kind.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using bytes = std::vector<std::uint8_t>;

namespace {

// Checks the message given for files that cannot be opened as a disc image, and that files which
// can be are let through. Both tests pass a name, the first bytes up to disc_image_detect_end and
// the full size, with the message buffer preset to a known word so that a write, or the lack of
// one, shows. Files come from the fixtures or, where a few magic bytes are enough, are made in
// memory.
const std::string fixtures = "../fixtures/";

// A zeroed file with the magic at its start and one version byte. strlen ends the magic at its
// first zero, and size must be greater than version_at and no less than the magic's length.
bytes header(const char* magic, std::size_t size, std::size_t version_at, std::uint8_t version)
{
    bytes b(size, 0);
    std::memcpy(b.data(), magic, std::strlen(magic));
    b[version_at] = version;
    return b;
}

}  // namespace

TEST(FileKind, EachKindThatIsNotReadIsNamedWithWhatToDo)
{
    // In the RAR row, the 1 at byte 6 and the zero after it complete the signature of RAR 5. The
    // DISC.SUB row holds 30 sectors of 96 subchannel bytes.
    const struct {
        const char* name;
        std::string path;
        bytes made;  // empty: the file at `path` as its tool made it
        const char* message;
    } cases[] = {
        {"7z", fixtures + "named/disc.7z", {}, "disc.7z is a 7z archive: extract the disc image from it first"},
        {"zip", fixtures + "named/disc.zip", {}, "disc.zip is a zip archive: extract the disc image from it first"},
        {"xz", fixtures + "named/disc.iso.xz", {}, "disc.iso.xz is an xz-compressed file: extract the disc image from it first"},
        {"bzip2", fixtures + "named/disc.iso.bz2", {},
         "disc.iso.bz2 is a bzip2-compressed file: extract the disc image from it first"},
        {"RAR", "game.rar", header("Rar!\x1A\x07", 64, 6, 1), "game.rar is a RAR archive: extract the disc image from it first"},
        {"hard disk CHD", fixtures + "named/disk.chd", {}, "disk.chd is a CHD of a hard disk, not of a CD or DVD"},
        {"CSO version 2", "game.cso", header("CISO", 64, 20, 2),
         "game.cso is a CSO file of a version that is not read (2 or later): convert it to an ISO or a CSO of version 1"},
        {"ZSO version 2", "game.zso", header("ZISO", 64, 20, 2),
         "game.zso is a ZSO file of a version that is not read: convert it to an ISO first"},
        {"DAX", "game.dax", header("DAX", 64, 4, 0), "game.dax is a DAX file, which is not read: convert it to an ISO or a CSO first"},
        {"WAVE", fixtures + "named/track02.wav", {}, "track02.wav is a WAVE audio file, not a disc image"},
        {"CD audio", fixtures + "named/track02.bin", {},
         "track02.bin holds CD audio, not a data track: open the image of the disc's data track"},
        {"CloneCD subchannel", fixtures + "bootpath_xorriso.sub", {}, "CloneCD subchannel data: open the .ccd or the .img"},
        {"subchannel in capitals", "DISC.SUB", bytes(96 * 30, 0x11), "CloneCD subchannel data: open the .ccd or the .img"},
    };
    for (const auto& c : cases) {
        // The path goes along even with bytes made in memory. Messages that name the file hold
        // only the last part, so ../fixtures/named/disc.7z is reported as disc.7z.
        const bytes file = c.made.empty() ? read_bytes(c.path) : c.made;
        ASSERT_FALSE(file.empty()) << c.name;
        const std::uint32_t head = static_cast<std::uint32_t>(std::min<std::size_t>(file.size(), disc_image_detect_end));
        char message[file_kind_message_size] = "untouched";
        ASSERT_TRUE(file_kind_refusal(c.path.c_str(), file.data(), head, file.size(), message)) << c.name;
        EXPECT_STREQ(message, c.message) << c.name;
    }
}

TEST(FileKind, FilesOfKindsThatAreReadAreNotNamed)
{
    const char* read[] = {
        "bootpath_xorriso.iso",       "bootpath_xorriso.img",  "bootpath_xorriso.mdf",  "bootpath_xorriso-sub.mdf",
        "bootpath_xorriso.nrg",       "bootpath_xorriso.mds",  "bootpath_xorriso.ccd",  "boot_xorriso.cso",
        "boot_xorriso.zso",           "boot_xorriso.dvd-zlib.chd", "boot_xorriso.cd-mode1.chd", "boot_xorriso.iso.gz",
        "bootpath_xorriso.mode2.bin.ecm", "boot_xorriso.bin-mode2.bin",
    };
    for (const char* name : read) {
        const bytes file = read_bytes(fixtures + name);
        // An empty file is no kind at all, so without this check an empty fixture would pass
        // unnoticed.
        ASSERT_FALSE(file.empty()) << name;
        const std::uint32_t head = static_cast<std::uint32_t>(std::min<std::size_t>(file.size(), disc_image_detect_end));
        char message[file_kind_message_size] = "untouched";
        EXPECT_FALSE(file_kind_refusal(name, file.data(), head, file.size(), message)) << name << ": " << message;
        EXPECT_STREQ(message, "untouched") << name;
    }
    // A short file and an empty one are no kind at all.
    char message[file_kind_message_size] = "untouched";
    // Two bytes of zip magic are too few even under a .zip name, so the name does not decide
    // alone. With a head of 0 the data pointer may be null.
    const std::uint8_t two[2] = {'P', 'K'};
    EXPECT_FALSE(file_kind_refusal("a.zip", two, 2, 2, message));
    EXPECT_FALSE(file_kind_refusal("a.bin", nullptr, 0, 0, message));
    EXPECT_STREQ(message, "untouched");
}
