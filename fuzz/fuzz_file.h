// Inputs that the code under test reads as host files: one scratch file per process and name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the input as the scratch file `name` (on /dev/shm where it exists, else in the
// temporary folder), replacing the last one; null when it cannot be written. The files are
// removed when the process exits.
const char* fuzz_file_write(const char* name, const std::uint8_t* data, std::size_t size);
