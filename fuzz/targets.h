// The fuzz targets' bodies, shared by the libFuzzer programs and the regression replay test.
// Each returns 0; a broken property aborts.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes as a disc image file: detection, the tree read and the candidate search.
int fuzz_image(const std::uint8_t* data, std::size_t size);

// The bytes as an executable (every mode of the check, the record) and as SYSTEM.CNF text.
int fuzz_elf(const std::uint8_t* data, std::size_t size);
