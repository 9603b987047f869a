// Inputs that the code under test reads as host files: one scratch file per process and name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the input as the scratch file `name` (on /dev/shm where it exists, else in the
// temporary folder), replacing the last one; null when it cannot be written. The files are
// removed when the process exits.
const char* fuzz_file_write(const char* name, const std::uint8_t* data, std::size_t size);

// Writes the input as the file `name` inside this process's scratch folder `folder` (made on
// the first call, beside the scratch files, removed with everything in it when the process
// exits), replacing one of that name; null when it cannot be written. For inputs that name each
// other, as a cue sheet names its data file.
const char* fuzz_folder_write(const char* folder, const std::string& name, const std::uint8_t* data, std::size_t size);
