// zstd frames for the decoder's tests: a builder of hand-made frames (header, blocks, literals,
// sequences with RLE tables and their backward bitstream), and a walker that names the
// features a real encoder's frame uses, so a test can show its frames cover every one.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zstd_frames {

using bytes = std::vector<std::uint8_t>;

bytes concat(std::initializer_list<bytes> parts);

// Magic and frame header. content_size < 0: none. A frame without a single segment gets the
// window descriptor given; dict_bytes (0, 1, 2 or 4) of dictionary id `dict_id`.
struct header_fields {
    long long content_size = -1;
    bool single_segment = true;
    std::uint8_t window_descriptor = 0;
    bool checksum = false;
    unsigned dict_bytes = 0;
    std::uint32_t dict_id = 0;
    bool reserved_bit = false;
};
bytes frame_header(const header_fields& fields);

enum block_type : unsigned { raw_block = 0, rle_block = 1, compressed_block = 2, reserved_block = 3 };
// A block header and its content; size_field: the header's size, which for an RLE block is its
// regenerated size.
bytes block(block_type type, bool last, std::uint32_t size_field, const bytes& content);
bytes raw_block_of(const bytes& content, bool last);

// A raw literals section holding `literals` (claimed_size, when given, in its header instead).
bytes raw_literals(const bytes& literals, long long claimed_size = -1);

// Fields of a backward bitstream in the order the decoder reads them; with end marker.
struct field {
    std::uint64_t value;
    unsigned bits;
};
bytes backward_stream(const std::vector<field>& reads);

// A sequences section whose three tables are RLE (one symbol each, no state bits): then the
// stream holds only each sequence's extra bits, offset's first.
bytes rle_sequences(unsigned count, std::uint8_t ll_code, std::uint8_t of_code, std::uint8_t ml_code,
                    const bytes& stream);

// The features a frame uses: "raw block", "RLE block", "compressed block", "raw literals",
// "RLE literals", "Huffman literals, 1 stream", "Huffman literals, 4 streams",
// "treeless literals", "<LL|OF|ML> <predefined|RLE|FSE|repeat>", "no sequences",
// "window descriptor", "content size", "checksum". Empty when the frame cannot be walked.
std::set<std::string> frame_features(const bytes& frame);

}  // namespace zstd_frames
