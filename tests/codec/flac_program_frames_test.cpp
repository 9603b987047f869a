// The FLAC frame decoder on frames the flac program wrote at build time (tests/codec/
// make_flac_frames.py): the boot image's bytes in DVD and CD hunk sizes, noise, tones at the
// smallest and largest block sizes, silence. These need no libFLAC in the test, so the Windows
// build runs them too.
#include "codec/flac_decoder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

struct program_case {
    std::string name;
    bool big_endian;
};

std::vector<program_case> cases()
{
    std::vector<program_case> all;
    std::ifstream list("flac_frames/cases.txt");
    std::string name, order;
    while (list >> name >> order)
        all.push_back({name, order == "big"});
    return all;
}

}  // namespace

TEST(FlacProgramFrames, EachStreamDecodesToItsSamples)
{
    const std::vector<program_case> all = cases();
    ASSERT_GE(all.size(), 7u) << "flac_frames/cases.txt is missing or short";
    for (const program_case& c : all) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> frames = read_bytes("flac_frames/" + c.name + ".frames");
        const std::vector<std::uint8_t> pcm = read_bytes("flac_frames/" + c.name + ".pcm");
        ASSERT_FALSE(pcm.empty());
        std::vector<std::uint8_t> out(pcm.size() + 4, 0x5A);
        std::size_t consumed = 0;
        EXPECT_TRUE(flac_decode_frames(frames.data(), frames.size(), out.data(), pcm.size(), c.big_endian, &consumed));
        EXPECT_EQ(consumed, frames.size());
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), out.begin()));
        EXPECT_EQ(out[pcm.size()], 0x5A) << "written past dst";
        // In the other byte order every sample comes out swapped.
        std::vector<std::uint8_t> swapped(pcm.size());
        EXPECT_TRUE(flac_decode_frames(frames.data(), frames.size(), swapped.data(), swapped.size(), !c.big_endian,
                                       &consumed));
        for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
            ASSERT_TRUE(swapped[i] == pcm[i + 1] && swapped[i + 1] == pcm[i]) << "at byte " << i;
    }
}
