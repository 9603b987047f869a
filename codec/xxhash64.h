// xxHash64 of a buffer (the content checksum of zstd frames keeps its low 32 bits).
#pragma once

#include <cstddef>
#include <cstdint>

std::uint64_t xxhash64(const std::uint8_t* data, std::size_t size, std::uint64_t seed);
