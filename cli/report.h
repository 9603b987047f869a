// What quorvane-cli prints on standard output: each source's listing or saves, plain or as one
// JSON line. A listing is written as it goes, one executable at a time, so that a disc of many
// executables never has its line held whole in memory.
#pragma once

#include "exec/game_identity.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Which of the run's sources is being worked on.
struct source_place {
    const char* source;
    std::uint32_t index;  // from 0
    std::uint32_t count;
    // A game of a USB drive's ul.cfg (the source): its name and ID; both null otherwise.
    const char* game_name = nullptr;
    const char* game_id = nullptr;
};

// The source as messages and headings name it: its path, and a ul.cfg's game after it.
std::string place_name(const source_place& place);

// Control characters (C0, DEL and C1) and each byte that is no part of a UTF-8 character shown
// as '?', so that a message or listing carries no terminal sequences and is valid UTF-8.
std::string printable(const char* text);

// One thing known of what holds a disc: the kind ("iso", "raw", "cso", "zso", "chd", "parts"),
// the sector layout ("2048", "mode2_form1/2352"), then the kind's own fields in the order its
// source describes them. "part" and "parent" may come several times: each is a list.
struct container_field {
    std::string key;
    std::string value;
    bool number;
};

// The JSON object of a container, or null when there is none (a drive).
std::string container_json(const std::vector<container_field>* container);

// The source's line as a listing starts it: its disc's identity, then the executables.
struct list_heading {
    const char* kind;       // cli_source_kind_name
    const char* boot_name;  // or null
    const game_identity* identity;
    const std::vector<container_field>* container = nullptr;  // null for a drive
    bool show_container = false;  // plain listing: a line of it under the serial's (--verbose)
};

// What a listing shows of one executable.
struct listed_executable {
    const char* name;
    const char* path;
    bool primary;
    std::int32_t layer;  // -1 on a disc of one volume
    std::uint32_t size;
    std::uint32_t entry;
    std::uint32_t checksum;
    const char* format;             // "elf" or "ps-x exe"
    const char* patch_file;         // SERIAL_CHECKSUM.pnach, or null without a serial
    const char* achievements_hash;  // the primary's, or null
};

// A listing as it is written: begun, then each executable, then ended with what was left out.
struct list_report {
    std::FILE* out;
    bool json;
    std::uint32_t shown;  // executables written so far
};

list_report list_report_begin(std::FILE* out, bool json, const source_place& place, const list_heading& heading);
void list_report_executable(list_report* report, const listed_executable& x);
// Ends the JSON line with the paths left out, the source's warning when it has one (a
// "warnings" list, there only then) and its exit code; nothing in plain.
void list_report_end(list_report* report, const std::vector<const char*>& left_out, int code,
                     const char* warning = nullptr);

// An executable saved, or refused, by extract.
struct save_outcome {
    const char* name;
    const char* path;  // on the disc
    std::string file;  // written, or where it would have gone
    std::uint32_t size;
    std::string reason;  // empty when saved or skipped
    bool skipped;        // --skip-existing found a file there and left it
};

// An executable that could not be had, and why.
struct left_out_item {
    const char* path;
    const char* reason;
};

// The plain line of a file saved: its path.
void extract_report_saved(std::FILE* out, const std::string& file);

// The JSON line of one source's extract: saved, skipped, refused, left out, its warning as
// list_report_end gives it, and its exit code.
void extract_report_json(std::FILE* out, const source_place& place, const char* kind,
                         const std::vector<container_field>* container, const std::vector<save_outcome>& outcomes,
                         const std::vector<left_out_item>& left_out, int code, const char* warning = nullptr);

// The JSON line of a source that failed as a whole.
void report_error_json(std::FILE* out, const source_place& place, const std::string& message, int code);
