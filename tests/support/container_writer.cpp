/*
 * Builds a whole container in memory in one forward pass: container_bytes reserves the header and
 * index, then writes each block's index entry just before appending that block's data. A block
 * goes through lz4_compress or deflate_raw, and the result is kept only when it is shorter than
 * the plain bytes. lz4_compress calls liblz4 when it is built in and lz4_greedy otherwise. The
 * index helpers work on a finished container through the same offsets, so a test can read an
 * entry, patch it, or find a block's data.
 */
#include "tests/support/container_writer.h"

#include "platform/byte_order.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#if defined(QUORVANE_HAVE_LZ4)
#include <lz4.h>
#endif

namespace container_writer {

namespace {

// Overwrites four existing bytes and never grows the buffer, so the caller must have sized it to
// at least at + 4.
void put_le32(bytes& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

#if !defined(QUORVANE_HAVE_LZ4)
// Greedy LZ4 compression with a hash of four bytes, keeping the format's end rules (the last
// five bytes are literals, no match starts in the last twelve), so any decoder accepts it.
void put_length(bytes& out, std::size_t extra)
{
    // A run of 255s ends with a byte below 255, even when that byte is 0: 300 becomes 255, 45 and
    // 255 becomes 255, 0.
    for (; extra >= 255; extra -= 255)
        out.push_back(255);
    out.push_back(static_cast<std::uint8_t>(extra));
}

void put_sequence(bytes& out, const std::uint8_t* literals, std::size_t literal_count, std::size_t offset,
                  std::size_t match)
{
    // The token holds the literal count in its high half and the match length minus 4 in its low
    // half, with 15 meaning that more length bytes follow. 20 literals and a match of 10 give
    // 0xF6, then a length byte of 5, the literals and the offset.
    const std::size_t match_code = match ? match - 4 : 0;
    out.push_back(static_cast<std::uint8_t>((literal_count < 15 ? literal_count : 15) << 4 |
                                            (match_code < 15 ? match_code : 15)));
    if (literal_count >= 15)
        put_length(out, literal_count - 15);
    out.insert(out.end(), literals, literals + literal_count);
    // A match of 0 marks the closing sequence, which ends after its literals and carries no
    // offset.
    if (!match)
        return;
    out.push_back(static_cast<std::uint8_t>(offset));
    out.push_back(static_cast<std::uint8_t>(offset >> 8));
    if (match_code >= 15)
        put_length(out, match_code - 15);
}

bytes lz4_greedy(const bytes& plain)
{
    bytes out;
    // Remembers the latest position seen for each hash slot; SIZE_MAX means none yet.
    std::vector<std::size_t> last(4096, SIZE_MAX);
    const std::size_t n = plain.size();
    auto word = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, plain.data() + at, 4);
        return v;
    };
    std::size_t anchor = 0;
    // Inputs shorter than twelve bytes skip the loop and come out as literals only.
    for (std::size_t i = 0; n >= 12 && i + 12 <= n;) {
        const std::size_t slot = (word(i) * 2654435761u) >> 20 & 4095;
        const std::size_t candidate = last[slot];
        last[slot] = i;
        // Different words can share a slot, so the four bytes are compared again; 65535 is the
        // largest distance the two offset bytes can hold.
        if (candidate == SIZE_MAX || i - candidate > 65535 || word(candidate) != word(i)) {
            ++i;
            continue;
        }
        std::size_t match = 4;
        // The source may run into the bytes being matched, which encodes repeats. For 100 equal
        // bytes, position 1 matches position 0 at offset 1 for 94 bytes, leaving the last five as
        // literals.
        while (i + match < n - 5 && plain[candidate + match] == plain[i + match])
            ++match;
        put_sequence(out, plain.data() + anchor, i - anchor, i - candidate, match);
        i += match;
        anchor = i;
    }
    put_sequence(out, plain.data() + anchor, n - anchor, 0, 0);
    return out;
}
#endif

}  // namespace

bytes deflate_raw(const bytes& plain)
{
    z_stream stream{};
    // Negative window bits select raw deflate, without the zlib header and checksum.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound leaves room for the whole output, so one deflate call with Z_FINISH can reach
    // Z_STREAM_END.
    bytes out(deflateBound(&stream, static_cast<uLong>(plain.size())) + 16);
    stream.next_in = const_cast<Bytef*>(plain.data());
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

bytes lz4_compress(const bytes& plain)
{
#if defined(QUORVANE_HAVE_LZ4)
    bytes out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(plain.size()))));
    int size = LZ4_compress_default(reinterpret_cast<const char*>(plain.data()), reinterpret_cast<char*>(out.data()),
                                    static_cast<int>(plain.size()), static_cast<int>(out.size()));
    EXPECT_GT(size, 0);
    out.resize(static_cast<std::size_t>(size));
    return out;
#else
    return lz4_greedy(plain);
#endif
}

bytes container_bytes(const bytes& plain, const options& how)
{
    const std::uint32_t block = how.block_size;
    // Rounds up, so a short tail gets its own block: 5000 bytes in blocks of 2048 make 3 blocks,
    // the last of 904 bytes. The index then has 4 entries and ends at 24 + 16 = 40.
    const std::uint32_t count = static_cast<std::uint32_t>((plain.size() + block - 1) / block);
    bytes out(index_at + (static_cast<std::size_t>(count) + 1) * 4, 0);
    std::memcpy(out.data(), how.kind == COMPRESSED_ZSO ? "ZISO" : "CISO", 4);
    put_le32(out, header_size_at, 24);
    put_le32(out, total_at, static_cast<std::uint32_t>(plain.size()));
    put_le32(out, total_at + 4, static_cast<std::uint32_t>(static_cast<std::uint64_t>(plain.size()) >> 32));
    put_le32(out, block_size_at, block);
    out[version_at] = 1;
    out[align_at] = static_cast<std::uint8_t>(how.align);
    const std::size_t unit = std::size_t{1} << how.align;
    // Index entries drop the low align bits of an offset, so each block must start on a multiple
    // of the unit. With align 4, the 40 bytes above grow to 48 and the first entry holds 3.
    auto pad = [&] { out.resize((out.size() + unit - 1) / unit * unit, 0); };
    pad();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t start = static_cast<std::size_t>(i) * block;
        const std::size_t size = plain.size() - start < block ? plain.size() - start : block;
        const bytes raw(plain.begin() + static_cast<std::ptrdiff_t>(start),
                        plain.begin() + static_cast<std::ptrdiff_t>(start + size));
        bytes stored = raw;
        bool compressed = false;
        // A given payload wins over store_every and skips the size comparison, so it may be longer
        // than the block.
        if (auto given = how.payloads.find(i); given != how.payloads.end()) {
            stored = given->second;
            compressed = true;
        } else if (how.store_every == 0 || i % how.store_every != 0) {
            bytes packed = how.kind == COMPRESSED_ZSO ? lz4_compress(raw) : deflate_raw(raw);
            if (packed.size() < raw.size()) {
                stored = packed;
                compressed = true;
            }
        }
        // The size of the output so far is the block's offset, so the entry has to be written
        // before the data is appended. The top bit marks a block stored uncompressed.
        put_le32(out, index_at + static_cast<std::size_t>(i) * 4,
                 static_cast<std::uint32_t>(out.size() >> how.align) | (compressed ? 0u : 0x80000000u));
        out.insert(out.end(), stored.begin(), stored.end());
        pad();
    }
    // The extra entry gives the end of the last block, so the stored length of any block, padding
    // included, is the distance to the next entry.
    put_le32(out, index_at + static_cast<std::size_t>(count) * 4, static_cast<std::uint32_t>(out.size() >> how.align));
    return out;
}

void write_container(const bytes& plain, const options& how, const std::string& path)
{
    write_bytes(path, container_bytes(plain, how));
}

std::uint32_t index_entry(const bytes& container, std::uint32_t block)
{
    return read_le32(container.data(), container.size(), index_at + static_cast<std::size_t>(block) * 4);
}

void set_index_entry(bytes& container, std::uint32_t block, std::uint32_t entry)
{
    put_le32(container, index_at + static_cast<std::size_t>(block) * 4, entry);
}

std::uint64_t block_offset(const bytes& container, std::uint32_t block)
{
    // The top bit is a flag, not part of the offset, and widening before the shift keeps offsets
    // beyond 4 GiB intact.
    return static_cast<std::uint64_t>(index_entry(container, block) & 0x7FFFFFFFu) << container[align_at];
}

}  // namespace container_writer
