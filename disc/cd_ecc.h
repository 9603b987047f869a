// The error-correction parity of a CD-ROM data sector (Mode 1, or Mode 2 Form 1): the P and Q
// Reed-Solomon product code that follows the user data and EDC in the 2352 raw bytes; and the
// EDC itself, the sector's 32-bit error-detection code.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t cd_raw_sector_size = 2352;

// The 12-byte sync pattern that opens every data sector: 00, ten FF, 00.
extern const std::uint8_t cd_sync_pattern[12];

// Writes the P parity (172 bytes at 0x81C) and then the Q parity (104 bytes at 0x8C8) of the
// raw sector `sector` (cd_raw_sector_size bytes) from its header, data and EDC. In a Mode 2
// sector (byte 15 is 2) the four header bytes count as zero, as the standard has it for Form 1.
void cd_ecc_generate(std::uint8_t* sector);

// The EDC of `size` more bytes after `edc` (0 to start): the reflected CRC-32 of polynomial
// 0xD8018001, with neither a preset nor a final inversion. Stored little-endian after what it
// covers: bytes 0 to 0x80F of a Mode 1 sector, 0x10 to 0x817 of Form 1, 0x10 to 0x92B of Form 2.
std::uint32_t cd_edc(std::uint32_t edc, const std::uint8_t* data, std::size_t size);
