// Host files for tests: unique temporary paths, whole-file reads and writes, and stdout capture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A path in the test temporary folder that no other test of this run uses.
std::string temp_path(const std::string& stem);

// A new empty folder at such a path, made now; its path, without a trailing separator.
std::string temp_folder(const std::string& stem);

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& data);
std::vector<std::uint8_t> read_bytes(const std::string& path);
bool file_exists(const std::string& path);
void remove_file(const std::string& path);

// Collects what the code under test prints to standard output between start and stop.
void stdout_capture_start();
std::string stdout_capture_stop();
