// Names from a disc offered as file names: never more than a bare name in the current folder.
#include "exec/safe_file_name.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SafeFileName, ReplacesWhatCouldLeaveTheFolderOrIsRefused)
{
    const struct {
        const char* name;
        const char* safe;
        bool changed;
    } cases[] = {
        {"SLUS_209.46", "SLUS_209.46", false},
        {"MAIN.ELF", "MAIN.ELF", false},
        {"DIR\\MAIN.ELF", "DIR_MAIN.ELF", true},
        {"..\\..\\WINDOWS\\X.EXE", ".._.._WINDOWS_X.EXE", true},
        {"C:EVIL", "C_EVIL", true},
        {"/etc/passwd", "_etc_passwd", true},
        {"A<B>C\"D|E?F*G", "A_B_C_D_E_F_G", true},
        {"TAB\tNAME", "TAB_NAME", true},
        {"CON", "_CON", true},
        {"nul.txt", "_nul.txt", true},
        {"COM1.ELF", "_COM1.ELF", true},
        {"LPT9", "_LPT9", true},
        {"COM0", "COM0", false},
        {"CONSOLE", "CONSOLE", false},
        // The console's own devices, and the reserved names Windows still finds behind the
        // spaces it drops before an extension or at the end.
        {"CONIN$", "_CONIN$", true},
        {"conout$.elf", "_conout$.elf", true},
        {"CONIN$X", "CONIN$X", false},
        {"CON .ELF", "_CON .ELF", true},
        {"NUL  .ELF", "_NUL  .ELF", true},
        {"prn.tar.gz", "_prn.tar.gz", true},
        {"AUX..ELF", "_AUX..ELF", true},
        {"COM9 .X", "_COM9 .X", true},
        {"LPT1 ", "_LPT1_", true},
        {"COM\xc2\xb9.ELF", "_COM\xc2\xb9.ELF", true},
        {"LPT\xc2\xb3", "_LPT\xc2\xb3", true},
        {"COM\xc2\xb4", "COM\xc2\xb4", false},
        {" CON.ELF", " CON.ELF", false},
        {"CO N.ELF", "CO N.ELF", false},
        {".", "_", true},
        {"..", "__", true},
        {"NAME. ", "NAME__", true},
        {"", "_", true},
        {"caf\xe9", "caf_", true},  // Latin-1, no UTF-8: the byte that is no character goes
    };
    for (const auto& c : cases) {
        char out[256];
        EXPECT_EQ(file_name_make_safe(c.name, out, sizeof out), c.changed) << c.name;
        EXPECT_STREQ(out, c.safe) << c.name;
    }
}

TEST(SafeFileName, CutsToTheBufferAndAlwaysTerminates)
{
    char out[6];
    std::memset(out, 'X', sizeof out);
    EXPECT_TRUE(file_name_make_safe("ABCDEFGHIJ", out, sizeof out));
    EXPECT_STREQ(out, "ABCDE");
    char tiny[2];
    EXPECT_TRUE(file_name_make_safe("CON", tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "_");
    EXPECT_FALSE(file_name_make_safe("A", tiny, 1));
}

// A long UTF-8 name (a source's file name in Japanese, say) is cut between characters, never
// inside one: "ゲーム" is three 3-byte characters, "🎮" one of 4 bytes.
TEST(SafeFileName, CutsAUtf8NameBetweenCharacters)
{
    const struct {
        const char* name;
        std::size_t out_size;
        const char* safe;
    } cases[] = {
        {"\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0", 10, "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0"},  // fits
        {"\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0", 9, "\xe3\x82\xb2\xe3\x83\xbc"},  // 8 bytes: two whole
        {"\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0", 8, "\xe3\x82\xb2\xe3\x83\xbc"},
        {"\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0", 7, "\xe3\x82\xb2\xe3\x83\xbc"},  // 6 bytes exactly
        {"A\xf0\x9f\x8e\xae", 5, "A"},  // the emoji's 4 bytes do not fit after A
        {"A\xf0\x9f\x8e\xae", 6, "A\xf0\x9f\x8e\xae"},
        {"\xd0\x98\xd0\xb3\xd1\x80\xd0\xb0", 4, "\xd0\x98"},  // Cyrillic, 2 bytes each: 3 bytes hold one
        {"ABCDEFGHIJ", 6, "ABCDE"},  // plain ASCII is cut where the buffer ends
    };
    for (const auto& c : cases) {
        char out[16];
        ASSERT_LE(c.out_size, sizeof out);
        file_name_make_safe(c.name, out, c.out_size);
        EXPECT_STREQ(out, c.safe) << c.name << " into " << c.out_size;
    }
}
