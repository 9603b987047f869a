// Helpers of the drive walker tests: trees built on the host side, walks recorded whole, and the
// checks that a recorded walk is the expected set of entries in depth-first pre-order and in the
// order the platform lists each directory. Windows only.
#pragma once

#include "disc/dir_walker.h"

#include <cstdint>
#include <string>
#include <vector>

struct walk_entry {
    std::string path;  // relative to the tree's folder in expectations, full in recorded walks
    std::int32_t kind;
    std::int32_t level;
};

struct walk_result {
    std::int32_t open;                 // dir_walker_open's result
    std::vector<walk_entry> entries;   // in the order handed out
    std::int32_t end_kind;             // the kind of the call that returned 0
    bool path_always_entry_path;       // every out path pointed at the walker's entry_path
    bool path_always_terminated;       // entry_path had its zero within 260 bytes on every entry
};

// One row of the table of trees. The tree is built in a folder; `start` is the walked path
// relative to it ("" for the folder itself); `locked` names a directory that is held open
// without sharing during the walk, so that it cannot be listed.
struct tree_case {
    const char* name;
    std::vector<std::string> tree;  // "DIR\\" for a directory, anything else is a file
    const char* start;
    std::int32_t max_depth;
    const char* locked;
    std::vector<walk_entry> expected;
};

const std::vector<tree_case>& tree_cases();

// Paths through the \\?\ prefix, so that trees may be deeper than the ANSI functions reach.
std::wstring long_path(const std::string& path);
// Creates the entries (relative to `folder`, which exists) in order, parents before children.
void tree_make(const std::string& folder, const std::vector<std::string>& tree);
// Removes everything inside `folder`, at most `max_levels` deep, and keeps the folder.
void tree_clear(const std::string& folder, int max_levels = 300);
// Creates a folder and its missing parents.
void folder_make(const std::string& folder);

// Walks `start` to its end, at most `max_entries` entries.
walk_result walk_record(const char* start, std::int32_t max_depth, std::size_t max_entries = 10000);

// The names FindFirstFileA/FindNextFileA deliver for `dir` (ending with a backslash), in their
// order, without "." and "..".
std::vector<std::string> platform_listing(const std::string& dir);

// Expects `walk` to hand out exactly `expected` (paths relative to `folder`, which ends with a
// backslash), depth first, pre-order, siblings in the platform's order; `label` goes into every
// failure message.
void expect_walk(const walk_result& walk, const std::string& folder, const std::vector<walk_entry>& expected,
                 const std::string& label);

// Builds the case's tree in `folder` (ending with a backslash, empty), walks it and checks the walk.
void run_tree_case(const tree_case& c, const std::string& folder);
