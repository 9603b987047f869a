// Where a CHD child's parent file is found: among the CHD files beside it (or beside the parent
// whose parent is wanted), and the files the user named, by the SHA-1 in each one's header.
// Only headers are read: a folder of N other CHD files costs at most N reads of 124 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// What a search may look at: the folder of `beside` (a path; its folder is the one searched)
// and `files`, which are tried first.
struct chd_parent_search {
    const char* beside;
    const char* const* files;
    std::uint32_t file_count;
};

// Entries of one folder looked at, at most: bounds a search of a huge folder.
constexpr std::uint32_t chd_parent_folder_entries_max = 65536;

// Room for a path the search hands back.
constexpr std::size_t chd_parent_path_size = 1024;

// The path of the first candidate whose header is a version 5 CHD's with the SHA-1 `sha1`
// (20 bytes), into `out_path` (chd_parent_path_size bytes); false when none is.
bool chd_parent_find(const chd_parent_search& search, const std::uint8_t* sha1, char* out_path);
