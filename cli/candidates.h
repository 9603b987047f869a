// The executables of one source, found by the same core functions as the window's: a disc
// image, or on Windows a drive root. An image's executables are read when they are asked for,
// one at a time and in pieces, so that a command holds a bounded buffer whatever their sizes.
#pragma once

#include "cli/report.h"
#include "disc/image_candidates.h"
#include "disc/ul_cfg.h"

#include <cstdint>
#include <vector>

// What a source is: a disc image (or a cue sheet standing for one), or a drive root on Windows.
enum class cli_source_kind { image, drive };

// The kind as the JSON lines name it: "image" or "drive".
const char* cli_source_kind_name(cli_source_kind kind);

struct cli_image_source;  // an open image with its candidates found
struct cli_drive_source;  // a drive's disc read whole

struct cli_candidates {
    cli_source_kind kind;
    const char* boot_name;        // from SYSTEM.CNF, or null when it was not read
    std::uint32_t count;
    const char* const* names;     // count bare file names, primary first when there is one
    const char* const* paths;     // the same files' paths on the disc, for messages
    const std::uint32_t* sizes;   // the same files' sizes in bytes
    bool first_is_primary;        // the first one is the file the boot name names
    image_boot boot;              // why the first is or is not the primary (playstation: it is,
                                  // a PS-X EXE, the one candidate)
    const char* config_text;      // SYSTEM.CNF followed by a zero byte, or null when not read
                                  // (on a drive: the root's, read for the game's identity)
    std::uint32_t config_size;
    const std::uint32_t* layers;  // a DVD-9 image's: each one's layer (0 or 1); null otherwise
    bool second_layer_lost;       // a DVD-9 image whose second layer cannot be read
    const char* source_warning;   // how a cue sheet's file was found, to be told; or null
    const char* cut_short;        // why an image that ends before its volume does is short; or null
    // What cli_candidates_free releases: the one of the source's kind.
    cli_image_source* image;
    cli_drive_source* drive;
};

// 0: `out` is filled; free it with cli_candidates_free. Otherwise `message` receives the
// text to show (static, or a process-wide buffer valid until the next call) and nothing is
// held: -1 for what the disc is or holds, -2 for why the path itself cannot be read ("is a
// folder", "Permission denied"), to be shown after the source's name. A source ending in ".cue" is read as a cue sheet and its data track's file opened.
// With `primary_only`, an image's search looks for the primary alone and lists just that one
// (a drive's walk reads every file whatever is asked). A disc whose SYSTEM.CNF leads to no
// executable has them all, in disc order, `boot` saying why none is the primary. An image that
// ends before its volume does and yields nothing has that said as its message (image_cut_short). A CHD child's
// parent is looked for among `parents` and beside the child.
int cli_candidates_collect(const char* source, bool primary_only, cli_candidates* out, const char** message,
                           const std::vector<const char*>& parents = {});

// The same for `game`, an entry of the ul.cfg at `cfg`: its parts opened as one image.
int cli_candidates_collect_game(const char* cfg, const ul_game& game, bool primary_only, cli_candidates* out,
                                const char** message, const std::vector<const char*>& parents = {});

// What the listing shows of one executable.
struct cli_executable {
    std::uint32_t size;
    std::uint32_t entry;
    std::uint32_t checksum;
    // The primary's: MD5 of the boot file's name and the first 64 MiB of the executable, as
    // the achievements service identifies a game; empty for any other executable.
    char achievements_hash[33];
};

// Candidate `index` described, for a listing: the checksum (and the primary's achievements
// hash, in the same pass) costs a read of the whole file,
// which an image's executable passes in pieces through one bounded buffer; nothing of it is
// held afterwards. 0: `out` is filled. -2: it cannot be read; -3: no memory for the buffer.
int cli_candidate_describe(cli_candidates* candidates, std::uint32_t index, cli_executable* out);

// Saves candidate `index` byte for byte as `path`, replacing a file there only with `replace`
// (file_write_all and file_write_new). An image's executable goes from the disc to the
// temporary file through one bounded buffer, or inside the kernel from a plain image, so a
// file of any size costs the same little memory. 0: saved. -1, -2, -3: as file_write_new
// (-3: a stop was requested), errno saying why. -4: the executable cannot be read (a read
// failed; nothing is left behind); -5: no memory for the buffer.
int cli_candidate_save(cli_candidates* candidates, std::uint32_t index, const char* path, bool replace);

// What holds an image source's disc, as its byte source describes itself, the plain file's
// kind told as "iso" or "raw" by its layout; nothing for a drive.
void cli_candidates_container(const cli_candidates& candidates, std::vector<container_field>* out);

void cli_candidates_free(cli_candidates* candidates);
