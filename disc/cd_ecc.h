// The error-correction parity of a CD-ROM data sector (Mode 1, or Mode 2 Form 1): the P and Q
// Reed-Solomon product code that follows the user data and EDC in the 2352 raw bytes.
#pragma once

#include <cstdint>

constexpr std::uint32_t cd_raw_sector_size = 2352;

// The 12-byte sync pattern that opens every data sector: 00, ten FF, 00.
extern const std::uint8_t cd_sync_pattern[12];

// Writes the P parity (172 bytes at 0x81C) and then the Q parity (104 bytes at 0x8C8) of the
// raw sector `sector` (cd_raw_sector_size bytes) from its header, data and EDC. In a Mode 2
// sector (byte 15 is 2) the four header bytes count as zero, as the standard has it for Form 1.
void cd_ecc_generate(std::uint8_t* sector);
