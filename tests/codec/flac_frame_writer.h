// A writer of FLAC frames field by field, for the frames no encoder writes: every subframe type
// and stereo mode on demand, escape-coded partitions, every header code, and fields made wrong
// on purpose with correct CRCs around them.
#pragma once

#include <cstdint>
#include <vector>

namespace flac_writer {

using bytes = std::vector<std::uint8_t>;

enum class kind { constant, verbatim, fixed, lpc };

struct subframe {
    kind type = kind::verbatim;
    unsigned order = 0;                // FIXED 0-4 (5-7 reserved), LPC 1-32
    std::vector<std::int32_t> coefs;   // LPC, newest sample first
    unsigned precision = 15;           // LPC coefficient bits; 16 writes the reserved code 15
    int shift = 0;                     // LPC, written as 5 signed bits
    unsigned wasted = 0;               // low zero bits left out of every sample
    unsigned method = 0;               // 0 Rice (4-bit parameters), 1 Rice2 (5-bit); 2, 3 reserved
    unsigned partition_order = 0;
    int parameter = -1;                // every partition's; -1 picks the cheapest; the escape code escapes
    unsigned escape_bits = 16;         // raw bits of escaped residuals
    int reserved_type = -1;            // when >= 0, this 6-bit type code instead of the type's
    bool padding_bit = false;          // the subframe header's first bit, which must be zero
};

struct frame {
    std::vector<std::int32_t> left, right;  // the samples, one block
    unsigned assignment = 1;                // 1 independent, 8 left/side, 9 right/side, 10 mid/side
    subframe first, second;                 // the two subframes, of the channels the assignment makes
    int size_code = -1;                     // -1: the shortest code for the block size
    unsigned rate_code = 9;                 // 44.1 kHz; 12-14 add their bytes
    unsigned depth_code = 4;                // 16 bits
    std::uint64_t number = 0;               // frame number, or sample number with variable blocks
    bool variable_blocks = false;
    bool reserved_bit = false;              // the header bit after the depth, which must be zero
    unsigned padding_value = 0;             // the bits before the byte boundary, which must be zero
};

// The frame's bytes, CRC-8 and CRC-16 computed over what was written.
bytes write(const frame& f);

// The two channels the assignment codes for left and right (side = left - right, mid = (l + r) >> 1).
void coded_channels(const frame& f, std::vector<std::int32_t>& first, std::vector<std::int32_t>& second);

}  // namespace flac_writer
