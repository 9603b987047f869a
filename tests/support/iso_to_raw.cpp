// iso_to_raw LAYOUT IN.iso OUT.bin: a plain 2048-byte image as raw 2352-byte CD sectors, written
// by the test image builder, so that the fuzz seeds and the benchmark's raw images come from
// the same writer as the tests' own. LAYOUT is mode1 (data at byte 16) or mode2_form1 (data at
// byte 24), or mode1_sub or mode2_form1_sub for the same with 96 bytes of subchannel after each
// sector (2448 bytes a sector).
#include "tests/support/iso_builder.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

int main(int argc, char** argv)
{
    struct named_layout {
        const char* name;
        sector_format format;
    };
    static const named_layout layouts[] = {{"mode1", SECTOR_FORMAT_MODE1},
                                           {"mode2_form1", SECTOR_FORMAT_MODE2_FORM1},
                                           {"mode1_sub", SECTOR_FORMAT_MODE1_SUB},
                                           {"mode2_form1_sub", SECTOR_FORMAT_MODE2_FORM1_SUB}};
    sector_format layout = SECTOR_FORMAT_NONE;
    for (const named_layout& l : layouts)
        if (argc == 4 && std::strcmp(argv[1], l.name) == 0)
            layout = l.format;
    if (layout == SECTOR_FORMAT_NONE) {
        std::fprintf(stderr, "usage: iso_to_raw mode1|mode2_form1|mode1_sub|mode2_form1_sub IN.iso OUT.bin\n");
        return 1;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "iso_to_raw: cannot read %s\n", argv[2]);
        return 1;
    }
    const iso_builder::bytes iso((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const iso_builder::bytes raw = iso_builder::image_bytes(iso_builder::volume_from_iso(iso), layout);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "iso_to_raw: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
