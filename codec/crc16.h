// CRC16 with polynomial 0x1021, MSB first, no final XOR (the CCITT one that CHD files carry for
// each hunk and for their map). Start from 0xFFFF.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC of `size` bytes at `data` continued from `crc`.
std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* data, std::size_t size);
