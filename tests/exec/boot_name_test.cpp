// The BOOT2 rule, and the drive variant of the lookup on real folders. Drive roots are stood in
// for by two-character folders beside the test ("b0/" has the three characters of "D:\").
#include "exec/boot_name.h"
#include "platform/alloc.h"
#include "platform/alloc_hook.h"
#include "tests/support/boot_name_cases.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// Copies the full boot_name_size bytes and does not stop at the first zero, so a comparison also
// covers what lies behind the name's terminator.
std::string buffer_text(const char* buffer)
{
    return std::string(buffer, boot_name_size);
}

// The 13 bytes a successful parse leaves: the name, then zeros.
std::string filled(const std::string& name)
{
    // An 11-character name such as "SLUS_200.01" gets two zeros here to make up the 13 bytes.
    std::string out = name;
    out.resize(boot_name_size, '\0');
    return out;
}

// A folder `root` (three characters with its separator) holding SYSTEM.CNF with `text`.
void make_root(const std::string& root, const std::string* text)
{
    // Clears what an earlier case or an aborted run left behind; a stale SYSTEM.CNF would
    // otherwise survive when `text` is null.
    std::filesystem::remove_all(root);
    std::filesystem::create_directory(root);
    // Null leaves the folder without SYSTEM.CNF, while a pointer to an empty string creates a file
    // of zero bytes. The lookup tells the two apart with -1 and -3.
    if (text)
        write_bytes(root + "SYSTEM.CNF", std::vector<std::uint8_t>(text->begin(), text->end()));
}

}  // namespace

TEST(BootNameParse, EachCaseWithEitherBound)
{
    for (std::size_t i = 0; i < std::size(boot_name_cases); ++i) {
        const boot_name_case& c = boot_name_cases[i];
        // The text as a lookup holds it: the bytes, then one zero byte.
        const std::string held = c.text + '\0';
        // The same bytes are parsed under two bounds. They differ only when the text holds a zero
        // byte: strlen then stops early, and the case's `drive` and `image` expectations may
        // differ.
        const struct {
            const char* variant;
            std::uint32_t bound;
            const std::optional<std::string>& expected;
        } runs[] = {
            {"up to the first zero byte", static_cast<std::uint32_t>(std::strlen(held.c_str())), c.drive},
            {"the whole file", static_cast<std::uint32_t>(c.text.size()), c.image},
        };
        for (const auto& run : runs) {
            char name[boot_name_size];
            // The 0xAA fill makes both outcomes visible: success must replace all 13 bytes,
            // padding included, and failure must leave the pattern whole.
            std::memset(name, 0xAA, sizeof name);
            int r = boot_name_parse(held.data(), run.bound, name);
            if (run.expected) {
                EXPECT_EQ(r, 0) << "case " << i << " (" << c.name << "), " << run.variant;
                EXPECT_EQ(buffer_text(name), filled(*run.expected)) << "case " << i << " (" << c.name << "), " << run.variant;
            } else {
                EXPECT_EQ(r, -1) << "case " << i << " (" << c.name << "), " << run.variant;
                EXPECT_EQ(buffer_text(name), std::string(boot_name_size, '\xAA'))
                    << "case " << i << " (" << c.name << "): the buffer is written only on success";
            }
        }
    }
}

TEST(BootNameParse, BoundEndsTheSemicolonSearch)
{
    const char text[] = "BOOT2 = cdrom0:\\SLUS_200.01;1";
    // The semicolon is at index 27. A bound of 27 covers indices 0 to 26 and misses it, so the
    // parse fails; a bound of 28 includes it and succeeds.
    const auto semicolon = static_cast<std::uint32_t>(std::strchr(text, ';') - text);
    char name[boot_name_size];
    EXPECT_EQ(boot_name_parse(text, semicolon, name), -1);
    EXPECT_EQ(boot_name_parse(text, semicolon + 1, name), 0);
    EXPECT_STREQ(name, "SLUS_200.01");
    // A bound before the name's start finds nothing.
    EXPECT_EQ(boot_name_parse(text, 3, name), -1);
    EXPECT_EQ(boot_name_parse(nullptr, 0, name), -1);
}

TEST(DriveFindBootName, EachCaseFromARealFile)
{
    for (std::size_t i = 0; i < std::size(boot_name_cases); ++i) {
        const boot_name_case& c = boot_name_cases[i];
        make_root("b0/", &c.text);
        // Reset for each case, so that a pointer left by the previous successful case cannot hide
        // a write on failure.
        const char* name = nullptr;
        std::int64_t live = alloc_hook_live();
        // Only the three characters "b0/" may be used as the root. If the rest of the argument
        // went into the path, SYSTEM.CNF would not be found.
        int r = drive_find_boot_name("b0/ and whatever follows the root", &name);
        EXPECT_EQ(alloc_hook_live(), live) << "case " << i << ": the text is released";
        if (c.drive) {
            EXPECT_EQ(r, 0) << "case " << i << " (" << c.name << ")";
            // Compares addresses, not text: the result must be the shared buffer boot_name_drive
            // itself, which the next successful lookup overwrites.
            EXPECT_EQ(name, boot_name_drive) << "case " << i;
            EXPECT_EQ(buffer_text(boot_name_drive), filled(*c.drive)) << "case " << i << " (" << c.name << ")";
        } else {
            EXPECT_EQ(r, -1) << "case " << i << " (" << c.name << ")";
            EXPECT_EQ(name, nullptr) << "case " << i;
        }
    }
    std::filesystem::remove_all("b0/");
}

// The caller that keeps SYSTEM.CNF (the CLI, for the game's identity) gets the very text the
// name came from; a lookup that fails hands nothing out and keeps nothing.
TEST(DriveFindBootName, HandsBackTheTextItRead)
{
    // The second row passes its length of 33 because the plain string constructor would stop at
    // the embedded zero and drop "VER = 1.00".
    const struct {
        const char* name;
        std::string cnf;
        int expected;
    } cases[] = {
        {"ordinary", "BOOT2 = cdrom0:\\SLUS_200.01;1\r\nVER = 1.00\r\n", 0},
        {"a zero byte after the name", std::string("BOOT2 = cdrom0:\\AB;1\r\n\0VER = 1.00", 33), 0},
        {"no name", "VER = 1.00\r\n", -1},
        {"empty", "", -3},
    };
    for (const auto& c : cases) {
        make_root("b3/", &c.cnf);
        const std::int64_t live = alloc_hook_live();
        const char* name = nullptr;
        char untouched = 'u';
        // Starts at a local character and not at null, so that a failing lookup which stores null
        // is noticed as well.
        char* text = &untouched;
        EXPECT_EQ(drive_find_boot_name("b3/", &name, &text), c.expected) << c.name;
        if (c.expected == 0) {
            // Compares one byte more than the file holds, since the returned text must end in an
            // added zero. For the row with the embedded zero that is 34 bytes.
            EXPECT_EQ(std::string(text, c.cnf.size() + 1), c.cnf + '\0') << c.name;
            EXPECT_EQ(alloc_hook_live(), live + 1) << c.name << ": the text is the caller's";
            // The three-argument form passes ownership on success, so the live count returns to
            // its starting value only after this call.
            mem_free(text);
        } else {
            EXPECT_EQ(text, &untouched) << c.name;
        }
        EXPECT_EQ(alloc_hook_live(), live) << c.name;
    }
    std::filesystem::remove_all("b3/");
}

TEST(DriveFindBootName, FailuresOfTheFile)
{
    const char* name = nullptr;
    make_root("b1/", nullptr);
    EXPECT_EQ(drive_find_boot_name("b1/", &name), -1) << "no SYSTEM.CNF";
    const std::string empty;
    make_root("b1/", &empty);
    EXPECT_EQ(drive_find_boot_name("b1/", &name), -3) << "an empty SYSTEM.CNF is a read error, not 'no name'";
    EXPECT_EQ(name, nullptr);
    // SYSTEM.CNF in a subfolder is not looked at.
    std::filesystem::remove_all("b1/");
    std::filesystem::create_directories("b1/SUB");
    write_bytes("b1/SUB/SYSTEM.CNF", {'B', 'O', 'O', 'T', '2', '=', 'c', 'd', 'r', 'o', 'm', '0', ':', '\\', 'A', ';'});
    EXPECT_EQ(drive_find_boot_name("b1/", &name), -1);
    std::filesystem::remove_all("b1/");
    EXPECT_EQ(drive_find_boot_name(nullptr, &name), -1);
}

TEST(DriveFindBootName, AllocationFailureReleasesEverything)
{
    const std::string text = "BOOT2 = cdrom0:\\SLUS_200.01;1\n";
    make_root("b2/", &text);
    std::int64_t live = alloc_hook_live();
    // Ten bytes are the nine letters and their zero. Planting them in the shared buffer shows
    // whether the failing lookup writes to it.
    std::memcpy(boot_name_drive, "UNTOUCHED", 10);
    const char* name = nullptr;
    // Makes the next allocation fail; passing 0 afterwards switches this off, so that the later
    // lookup can succeed.
    alloc_hook_fail_nth(1);
    EXPECT_EQ(drive_find_boot_name("b2/", &name), -2);
    alloc_hook_fail_nth(0);
    EXPECT_EQ(alloc_hook_live(), live);
    EXPECT_EQ(name, nullptr);
    EXPECT_STREQ(boot_name_drive, "UNTOUCHED");
    // The same call on the same folder now succeeds, which ties the -2 to the failed allocation
    // and shows that it left no lasting state.
    EXPECT_EQ(drive_find_boot_name("b2/", &name), 0);
    EXPECT_STREQ(name, "SLUS_200.01");
    std::filesystem::remove_all("b2/");
}
