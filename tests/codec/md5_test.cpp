// MD5 against Python's hashlib (tests/codec/make_md5_cases.py, at build time) over lengths
// around the block and padding edges, fed whole and in pieces of many sizes.
#include "codec/md5.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// The piece size must be above zero or the loop never advances; empty data skips md5_add
// altogether.
std::string digest_hex(const std::vector<std::uint8_t>& data, std::size_t piece)
{
    md5_state state;
    md5_begin(&state);
    for (std::size_t at = 0; at < data.size(); at += piece)
        md5_add(&state, data.data() + at, std::min(piece, data.size() - at));
    std::uint8_t digest[16];
    md5_end(&state, digest);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : digest) {
        // High nibble first, so 0xA5 becomes "a5".
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

}  // namespace

TEST(Md5, AgreesWithHashlibWholeAndInPieces)
{
    std::ifstream list("md5_cases/cases.txt");
    std::string name, want;
    int cases = 0;
    while (list >> name >> want) {
        const std::vector<std::uint8_t> data = read_bytes("md5_cases/" + name + ".bin");
        // 63, 64 and 65 straddle MD5's 64-byte block; size + 1 feeds everything in one call and
        // stays nonzero for an empty file.
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{63}, std::size_t{64},
                                  std::size_t{65}, std::size_t{2048}, data.size() + 1})
            EXPECT_EQ(digest_hex(data, piece), want) << name << " in pieces of " << piece;
        ++cases;
    }
    // An unopened list runs no loop pass, so without this count the test would pass unchecked.
    EXPECT_GE(cases, 21) << "md5_cases/cases.txt is missing or short";
}
