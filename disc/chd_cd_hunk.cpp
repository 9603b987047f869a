#include "disc/chd_format.h"

#include "codec/flac_decoder.h"
#include "disc/cd_ecc.h"

#include <cstring>

namespace chd {

namespace {

// Interleaves a CD hunk's sectors (frames x 2352 bytes in `scratch`) and subcode (frames x 96
// after them) into frames; with `ecc`, a frame whose bit is set in it gets its sync and parity
// back, which the maker took away because it could make them again.
void assemble_frames(const chd_image* image, const std::uint8_t* ecc, std::uint8_t* dest)
{
    const std::uint32_t frames = image->hunk_bytes / cd_frame;
    const std::size_t sector_bytes = std::size_t{frames} * cd_raw_sector_size;
    for (std::uint32_t f = 0; f < frames; ++f) {
        std::uint8_t* frame = dest + std::size_t{f} * cd_frame;
        std::memcpy(frame, image->scratch + std::size_t{f} * cd_raw_sector_size, cd_raw_sector_size);
        std::memcpy(frame + cd_raw_sector_size, image->scratch + sector_bytes + std::size_t{f} * cd_subcode, cd_subcode);
        if (ecc && (ecc[f / 8] & (1u << (f % 8)))) {
            std::memcpy(frame, cd_sync_pattern, sizeof cd_sync_pattern);
            cd_ecc_generate(frame);
        }
    }
}

}  // namespace

// A cdzl, cdlz or cdzs hunk: the ECC bitmap, the length of the coded sectors (2 bytes, 3 for
// hunks of 64 KiB or more), the sectors (deflate, LZMA or zstd), the subcode (deflate, or zstd
// for cdzs).
bool decode_cd_coded(chd_image* image, codec_kind codec, const std::uint8_t* source, std::uint32_t length,
                     std::uint8_t* dest)
{
    const std::uint32_t frames = image->hunk_bytes / cd_frame;
    const std::size_t sector_bytes = std::size_t{frames} * cd_raw_sector_size;
    const std::uint32_t ecc_bytes = (frames + 7) / 8;
    const std::uint32_t length_bytes = image->hunk_bytes < 65536 ? 2 : 3;
    const std::uint32_t header = ecc_bytes + length_bytes;
    if (length < header)
        return false;
    const std::size_t base = static_cast<std::size_t>(read_be(source, length, ecc_bytes, length_bytes));
    if (base > length - header)
        return false;
    const std::uint8_t* subcode = source + header + base;
    const std::size_t subcode_length = length - header - base;
    const std::size_t subcode_bytes = std::size_t{frames} * cd_subcode;
    bool decoded = false;
    switch (codec) {
    case CODEC_CD_LZMA:
        decoded = decode_lzma(source + header, base, image->scratch, sector_bytes) &&
                  deflate_block_decode(image->inflater, subcode, subcode_length, image->scratch + sector_bytes,
                                       subcode_bytes);
        break;
    case CODEC_CD_ZSTD:
        decoded = decode_zstd(source + header, base, image->scratch, sector_bytes) &&
                  decode_zstd(subcode, subcode_length, image->scratch + sector_bytes, subcode_bytes);
        break;
    default:  // cdzl
        decoded = deflate_block_decode(image->inflater, source + header, base, image->scratch, sector_bytes) &&
                  deflate_block_decode(image->inflater, subcode, subcode_length, image->scratch + sector_bytes,
                                       subcode_bytes);
        break;
    }
    if (!decoded)
        return false;
    assemble_frames(image, source, dest);
    return true;
}

// A cdfl hunk: FLAC frames of big-endian samples (the sectors), then from the byte after the
// last frame the deflated subcode. Its sectors keep their ECC.
bool decode_cd_flac(chd_image* image, const std::uint8_t* source, std::uint32_t length, std::uint8_t* dest)
{
    const std::uint32_t frames = image->hunk_bytes / cd_frame;
    const std::size_t sector_bytes = std::size_t{frames} * cd_raw_sector_size;
    std::size_t consumed = 0;
    if (!flac_decode_frames(source, length, image->scratch, sector_bytes, true, &consumed) || consumed > length ||
        !deflate_block_decode(image->inflater, source + consumed, length - consumed, image->scratch + sector_bytes,
                              std::size_t{frames} * cd_subcode))
        return false;
    assemble_frames(image, nullptr, dest);
    return true;
}

}  // namespace chd
