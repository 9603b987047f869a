// SYSTEM.CNF texts and the boot names each lookup must take from them, shared by the tests of
// the drive variant (exec/) and the image variant (disc/). The drive variant's ';' search ends
// at the text's first zero byte, the image variant's at the file's recorded size.
#pragma once

#include <optional>
#include <string>

struct boot_name_case {
    const char* name;
    std::string text;  // the file's bytes, zero bytes included
    std::optional<std::string> drive;  // the name drive_find_boot_name takes, or none (-1)
    std::optional<std::string> image;  // the name image_find_boot_name takes, or none (-1)
};

using namespace std::string_literals;

inline const boot_name_case boot_name_cases[] = {
    {"typical", "BOOT2 = cdrom0:\\ABCD_123.45;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n", "ABCD_123.45", "ABCD_123.45"},
    {"12 characters", "BOOT2 = cdrom0:\\ABCDEFGH.IJK;1\n", "ABCDEFGH.IJK", "ABCDEFGH.IJK"},
    {"13 characters", "BOOT2 = cdrom0:\\ABCDEFGH.IJKL;1\n", std::nullopt, std::nullopt},
    {"';' right after the device", "BOOT2 = cdrom0:\\;1\n", "", ""},
    {"no ';' after the name", "BOOT2 = cdrom0:\\SLUS_200.01\r\nVER = 1.00\r\n", std::nullopt, std::nullopt},
    {"missing version suffix, ';' ends the text", "BOOT2 = cdrom0:\\SLUS_200.01;", "SLUS_200.01", "SLUS_200.01"},
    {"missing version suffix and ';'", "BOOT2 = cdrom0:\\SLUS_200.01", std::nullopt, std::nullopt},
    {"boot2 in lower case", "boot2 = cdrom0:\\SLUS_200.01;1\n", std::nullopt, std::nullopt},
    {"device in capitals", "BOOT2 = CDROM0:\\SLUS_200.01;1\n", std::nullopt, std::nullopt},
    {"no '='", "BOOT2 cdrom0:\\SLUS_200.01;1\n", std::nullopt, std::nullopt},
    {"'=' only before BOOT2", "X = cdrom0:\\A;1\nBOOT2 cdrom0:\\SLUS_200.01;1\n", std::nullopt, std::nullopt},
    {"no device", "BOOT2 = SLUS_200.01;1\n", std::nullopt, std::nullopt},
    {"device with a forward slash", "BOOT2 = cdrom0:/SLUS_200.01;1\n", std::nullopt, std::nullopt},
    {"';' on an earlier line does not end the name", "VER = 1;0\nBOOT2 = cdrom0:\\SLUS_200.01;1\n", "SLUS_200.01", "SLUS_200.01"},
    {"';' before the device", "BOOT2 = ;cdrom0:\\SLUS_200.01;1\n", "SLUS_200.01", "SLUS_200.01"},
    {"subfolder path", "BOOT2 = cdrom0:\\DIR\\MAIN.ELF;1\n", "DIR\\MAIN.ELF", "DIR\\MAIN.ELF"},
    // A name with a backslash is a path from the root and may be longer than a bare name.
    {"subfolder path of 13 characters", "BOOT2 = cdrom0:\\GAME\\MAIN.ELF;1\n", "GAME\\MAIN.ELF", "GAME\\MAIN.ELF"},
    {"path of 255 characters", "BOOT2 = cdrom0:\\" + std::string(246, 'D') + "\\MAIN.ELF;1\n",
     std::string(246, 'D') + "\\MAIN.ELF", std::string(246, 'D') + "\\MAIN.ELF"},
    {"path of 256 characters", "BOOT2 = cdrom0:\\" + std::string(247, 'D') + "\\MAIN.ELF;1\n", std::nullopt,
     std::nullopt},
    {"tabs", "BOOT2\t=\tcdrom0:\\SLES_500.03;1\n", "SLES_500.03", "SLES_500.03"},
    {"CRLF line ends", "VER = 1.00\r\nBOOT2 = cdrom0:\\SCES_501.23;1\r\nVMODE = PAL\r\n", "SCES_501.23", "SCES_501.23"},
    {"'=' and device on later lines", "BOOT2\r\n=\r\n  cdrom0:\\X.ELF;1\r\n", "X.ELF", "X.ELF"},
    {"text between '=' and the device", "BOOT2 = junk cdrom0:\\Y.ELF;1\n", "Y.ELF", "Y.ELF"},
    {"spaces and a line break become part of the name", "BOOT2 = cdrom0:\\A B\r\nC;1\n", "A B\r\nC", "A B\r\nC"},
    {"first BOOT2 decides", "BOOT2X\nBOOT2 = cdrom0:\\FIRST;1\n", "FIRST", "FIRST"},
    {"no BOOT2 at all", "VER = 1.00\nVMODE = NTSC\n", std::nullopt, std::nullopt},
    {"cdrom (not cdrom0)", "BOOT = cdrom:\\SLUS_200.01;1\n", std::nullopt, std::nullopt},
    // Zero bytes: they end the keyword searches for both variants, the ';' search only on a drive.
    {"zero byte inside the name", "BOOT2 = cdrom0:\\AB\0CD;1\n"s, std::nullopt, "AB\0CD"s},
    {"zero byte before the ';'", "BOOT2 = cdrom0:\\SLUS_200.01\0;1\n"s, std::nullopt, "SLUS_200.01\0"s},
    {"zero byte after the ';'", "BOOT2 = cdrom0:\\SLUS_200.01;1\0junk"s, "SLUS_200.01", "SLUS_200.01"},
    {"zero byte before BOOT2", "\0BOOT2 = cdrom0:\\SLUS_200.01;1\n"s, std::nullopt, std::nullopt},
    {"zero byte between BOOT2 and '='", "BOOT2\0 = cdrom0:\\SLUS_200.01;1\n"s, std::nullopt, std::nullopt},
    {"zero byte between '=' and the device", "BOOT2 =\0cdrom0:\\SLUS_200.01;1\n"s, std::nullopt, std::nullopt},
    {"zero byte inside the device", "BOOT2 = cdr\0om0:\\SLUS_200.01;1\n"s, std::nullopt, std::nullopt},
};
