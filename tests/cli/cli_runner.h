// quorvane-cli run in-process for tests, and the executables they put on discs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct cli_output {
    int code;
    std::string out;
    std::string err;
};

// Runs quorvane-cli with `arguments` (the program name is added) and collects what it wrote,
// checking that nothing went to the process's standard output behind the streams' back.
cli_output cli_invoke(std::vector<std::string> arguments);

// The same with standard output going to `out`, which the caller owns (a stream whose writes
// fail, say); `out` in the result stays empty.
cli_output cli_invoke_into(std::FILE* out, std::vector<std::string> arguments);

// `line` without its "container" member (a JSON object, the member after "kind"), which the
// caller checks on its own; `*found` says whether there was one.
std::string without_container(const std::string& line, bool* found);

// A PS2-like executable of exactly `size` bytes with entry point `entry`; `seed` makes its
// bytes, and so its checksum, its own.
std::vector<std::uint8_t> test_executable(std::uint32_t size, std::uint32_t entry, unsigned seed);

// The XOR of the file's little-endian 32-bit words, a trailing partial word left out: the
// listing's checksum, computed here on its own.
std::uint32_t checksum_of(const std::vector<std::uint8_t>& file);

// `json` with every primary's achievements hash (32 lowercase hex digits) shown as "#", for
// comparing a whole line whose other fields a test knows; the hashes' values are checked
// against hashlib apart. A value of any other shape is left as it is, and fails the comparison.
std::string achievements_masked(std::string json);

// The listing's patch file name of an executable: "SERIAL_CHECKSUM.pnach".
std::string patch_name(const char* serial, const std::vector<std::uint8_t>& file);
