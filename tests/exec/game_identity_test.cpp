// Game identity: serials from boot names of every shape, VER and VMODE lines, and the patch
// file name of a real executable, whose checksum is computed here byte by byte.
#include "exec/elf.h"
#include "exec/game_identity.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

using namespace std::string_literals;

// Accepted names have four capital letters, '_', three digits, '.', and two digits. The serial
// swaps '_' for '-' and drops the dot, so SLUS_209.46 gives SLUS-20946. Near misses in the table
// each break that shape in one way, which shows that the match covers the whole string, with no
// prefix or suffix tolerated.
TEST(GameSerial, BootNamesOfEveryShape)
{
    const struct {
        const char* boot_name;
        // No value means the name must be refused.
        std::optional<std::string> serial;
    } cases[] = {
        {"SLUS_209.46", "SLUS-20946"},
        {"SCES_501.23", "SCES-50123"},
        {"SLPM_000.00", "SLPM-00000"},
        {"slus_209.46", std::nullopt},    // lower-case letters
        {"SLU1_209.46", std::nullopt},    // a digit among the letters
        {"SLUS-209.46", std::nullopt},    // '-' for '_'
        {"SLUS_20946", std::nullopt},     // no dot
        {"SLUS_2094.6", std::nullopt},    // dot one place late
        {"SLUS_209.4", std::nullopt},     // one digit short
        {"SLUS_209.467", std::nullopt},   // one digit more
        {"SLUS_209.4A", std::nullopt},    // a letter among the digits
        {"SLUS_209.46;1", std::nullopt},  // version suffix left on
        {"SLUSA_09.46", std::nullopt},
        {"SLUS_209.46 ", std::nullopt},
        {"MAIN.ELF", std::nullopt},
        {"DATA\\SLUS_209.46", std::nullopt},  // a path from the root
        {"", std::nullopt},
        {"SL", std::nullopt},
    };
    for (const auto& c : cases) {
        char out[game_serial_size];
        // The fill lets a refusal prove that it left the first byte alone. It also keeps stray
        // zeros out of the buffer, so a serial written without its terminator would not compare
        // equal by luck.
        std::memset(out, 'k', sizeof out);
        const bool got = game_serial(c.boot_name, out);
        EXPECT_EQ(got, c.serial.has_value()) << c.boot_name;
        // Both conditions are needed: without an expected serial there is nothing to dereference,
        // and after a refusal the buffer holds no terminated string.
        if (c.serial && got) {
            EXPECT_EQ(std::string(out), *c.serial) << c.boot_name;
        }
        if (!c.serial) {
            EXPECT_EQ(out[0], 'k') << c.boot_name << ": written on failure";
        }
    }
    // A null name must be refused as a malformed one is; here only the return value is checked.
    char out[game_serial_size];
    EXPECT_FALSE(game_serial(nullptr, out));
}

// Each text is searched for both keys, so a row also checks that a line for one key is not taken
// for the other. Blanks around the key and the value are dropped, while blanks inside a value
// stay, as in "1.00 rev B".
TEST(CnfValue, VerAndVmodePresentAbsentAndOdd)
{
    const struct {
        const char* name;
        std::string text;
        // An empty string and no value differ: "VER =" is found with the value "", while a text
        // without a VER line makes the lookup return false.
        std::optional<std::string> version;
        std::optional<std::string> video_mode;
    } cases[] = {
        {"typical", "BOOT2 = cdrom0:\\SLUS_209.46;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n", "1.00", "NTSC"},
        {"both absent", "BOOT2 = cdrom0:\\SLUS_209.46;1\r\n", std::nullopt, std::nullopt},
        {"empty text", "", std::nullopt, std::nullopt},
        {"no blanks", "VER=1.01\nVMODE=PAL\n", "1.01", "PAL"},
        {"tabs and trailing blanks", "\tVER\t=\t 1.02 \t\r\nVMODE =  PAL  ", "1.02", "PAL"},
        {"empty values", "VER =\nVMODE = \r\n", "", ""},
        {"value with inner spaces", "VER = 1.00 rev B\n", "1.00 rev B", std::nullopt},
        {"first line of a key wins", "VER = 1.00\nVER = 2.00\n", "1.00", std::nullopt},
        {"keys are exact", "VERSION = 9\nVMODES = X\nXVER = 3\nver = 4\n", std::nullopt, std::nullopt},
        {"key without '='", "VER 1.00\nVMODE : NTSC\n", std::nullopt, std::nullopt},
        {"CR only", "VER = 1.10\rVMODE = NTSC\r", "1.10", "NTSC"},
        {"no line end at the end", "VMODE = NTSC", std::nullopt, "NTSC"},
        {"a zero byte ends the text", "VER = 1.00\n\0VMODE = NTSC\n"s, "1.00", std::nullopt},
        {"a zero byte inside a value", "VER = 1.0\0 0\n"s, "1.0", std::nullopt},
        {"value of 64 bytes", "VER = " + std::string(64, '9') + "\n", std::string(64, '9'), std::nullopt},
        {"value of 65 bytes", "VER = " + std::string(65, '9') + "\n", std::nullopt, std::nullopt},
        {"a long line before", std::string(5000, 'x') + "\nVMODE = PAL\n", std::nullopt, "PAL"},
    };
    for (const auto& c : cases) {
        // An exact-size copy: the sanitizers catch a read past its end.
        std::vector<char> text(c.text.begin(), c.text.end());
        const struct {
            const char* key;
            // A reference is enough because it binds to a member of the table row, which outlives
            // this array.
            const std::optional<std::string>& want;
        } keys[] = {{"VER", c.version}, {"VMODE", c.video_mode}};
        for (const auto& k : keys) {
            // The buffer must hold the 64-byte value and its terminator. A value of 65 bytes is
            // refused, not cut to fit.
            char out[cnf_value_size];
            std::memset(out, 'k', sizeof out);
            // The copy has no terminator, so the size passed here is the only bound on the search.
            // For the empty text that size is 0 and the pointer may be null.
            const bool got = cnf_value(text.data(), text.size(), k.key, out);
            EXPECT_EQ(got, k.want.has_value()) << c.name << ", " << k.key;
            if (got && k.want) {
                EXPECT_EQ(std::string(out), *k.want) << c.name << ", " << k.key;
            }
            if (!k.want) {
                EXPECT_EQ(out[0], 'k') << c.name << ", " << k.key << ": written on failure";
            }
        }
    }
}

// The serial must already be in its dashed form: the boot name form with '_' and '.' is refused.
// The checksum is padded to eight digits, so 0 becomes 00000000.
TEST(PatchFileName, SerialAndCapitalHexChecksum)
{
    const struct {
        const char* serial;
        std::uint32_t checksum;
        const char* name;  // null: refused
    } cases[] = {
        {"SLUS-20946", 0x1a2b3c4d, "SLUS-20946_1A2B3C4D.pnach"},
        {"SCES-50123", 0, "SCES-50123_00000000.pnach"},
        {"SCES-50123", 0xffffffff, "SCES-50123_FFFFFFFF.pnach"},
        {"SLUS_209.46", 1, nullptr},
        {"SLUS-2094", 1, nullptr},
        {"", 1, nullptr},
    };
    for (const auto& c : cases) {
        char out[patch_file_size];
        std::memset(out, 'k', sizeof out);
        const bool got = patch_file_name(c.serial, c.checksum, out);
        EXPECT_EQ(got, c.name != nullptr) << c.serial;
        if (c.name && got) {
            EXPECT_STREQ(out, c.name);
        }
        if (!c.name) {
            EXPECT_EQ(out[0], 'k') << c.serial;
        }
    }
}

namespace {

// The XOR of the file's little-endian words, a trailing partial word left out, computed one
// byte at a time into its lane.
std::uint32_t xor_of_words(const std::vector<std::uint8_t>& file)
{
    std::uint32_t lanes = 0;
    // Integer division rounds down to a multiple of four: a file of 10 bytes gives 8, and its last
    // two bytes are not counted.
    const std::size_t whole = file.size() / 4 * 4;
    // Byte i lands in lane i % 4, so byte 5 is shifted by 8 bits. The bytes 01 02 03 04 05 06 07
    // 08 give 0x04030201 ^ 0x08070605 = 0x0C040404. The cast comes before the shift because a byte
    // would otherwise be promoted to signed int, where a shift by 24 can reach the sign bit.
    for (std::size_t i = 0; i < whole; ++i)
        lanes ^= static_cast<std::uint32_t>(file[i]) << (8 * (i % 4));
    return lanes;
}

}  // namespace

// The checksum that the loader records is compared with one computed from the raw file bytes, then
// passed on to build the identity.
TEST(GameIdentity, PatchFileOfARealExecutable)
{
    const char* const executables[] = {"two_load", "one_load", "large", "stripped"};
    for (const char* name : executables) {
        // The path is relative, so the test depends on the working directory it is started in.
        const std::string path = "../fixtures/elf/" + std::string(name) + ".elf";
        const std::vector<std::uint8_t> file = read_bytes(path);
        ASSERT_GT(file.size(), 52u) << path;
        elf_record* record = elf_load_file(path.c_str(), 0);
        // This must stop the test on failure, since the record is dereferenced below.
        ASSERT_NE(record, nullptr) << path;
        const std::uint32_t expected = xor_of_words(file);
        EXPECT_EQ(record->checksum, expected) << path;

        const std::string cnf = "BOOT2 = cdrom0:\\SLES_512.34;1\r\nVER = 1.01\r\nVMODE = PAL\r\n";
        // The boot name is the same for each executable, so only the checksum part of the patch
        // file name varies between rounds.
        game_identity id = game_identity_make("SLES_512.34", cnf.data(), cnf.size(), true, record->checksum);
        // Eight hex digits and the terminator.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", expected);
        // The expected name uses the checksum computed in this test, not the loader's.
        EXPECT_EQ(std::string(id.patch_file), "SLES-51234_" + std::string(hex) + ".pnach") << path;
        EXPECT_STREQ(id.serial, "SLES-51234");
        EXPECT_TRUE(id.has_version && id.has_video_mode);
        EXPECT_STREQ(id.version, "1.01");
        EXPECT_STREQ(id.video_mode, "PAL");
        // The checks since the load are non-fatal, so a mismatch still reaches this release.
        elf_record_free(record);
    }
}

TEST(GameIdentity, AbsentPartsGiveAbsentFields)
{
    // The table keeps pointers into this string, so it must outlive the loop. It has neither a VER
    // nor a VMODE line, which is why both flags are expected false in each row.
    const std::string cnf = "BOOT2 = cdrom0:\\MAIN.ELF;1\n";
    const struct {
        const char* name;
        const char* boot_name;
        const char* cnf;
        // When false, the patch file name stays empty even if the boot name gives a serial, as the
        // "no primary" row shows.
        bool has_primary;
        const char* serial;
        const char* patch_file;
    } cases[] = {
        {"no serial shape", "MAIN.ELF", cnf.c_str(), true, "", ""},
        {"no primary", "SLUS_209.46", cnf.c_str(), false, "SLUS-20946", ""},
        {"no boot name", nullptr, nullptr, false, "", ""},
        {"no SYSTEM.CNF text", "SLUS_209.46", nullptr, true, "SLUS-20946", "SLUS-20946_0BADF00D.pnach"},
    };
    for (const auto& c : cases) {
        game_identity id =
            game_identity_make(c.boot_name, c.cnf, c.cnf ? std::strlen(c.cnf) : 0, c.has_primary, 0x0badf00d);
        EXPECT_STREQ(id.serial, c.serial) << c.name;
        EXPECT_STREQ(id.patch_file, c.patch_file) << c.name;
        EXPECT_FALSE(id.has_version || id.has_video_mode) << c.name;
    }
}
