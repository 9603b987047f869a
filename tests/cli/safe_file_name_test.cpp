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
        {".", "_", true},
        {"..", "__", true},
        {"NAME. ", "NAME__", true},
        {"", "_", true},
        {"caf\xe9", "caf\xe9", false},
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
