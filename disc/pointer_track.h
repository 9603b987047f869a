// What a pointer file (an Alcohol descriptor, a CloneCD control file, a Nero footer) says of the
// first data track: which file holds it, where in that file its first sector starts, and how
// its sectors are laid out. The layout found by content in the data there must agree.
#pragma once

#include "disc/disc_image.h"

#include <cstddef>
#include <cstdint>

// A data file's name from a descriptor holds fewer bytes than this.
constexpr std::size_t pointer_name_size = 256;

enum pointer_mode : std::int32_t {
    POINTER_MODE1 = 1,        // Mode 1: 2048 bytes of user data
    POINTER_MODE2 = 2,        // Mode 2 of either form, or formless: as content shows
    POINTER_MODE2_FORM1 = 3,
    POINTER_MODE2_FORM2 = 4,
};

struct pointer_track {
    // The data file's name as the descriptor gives it, relative to the descriptor's folder; empty
    // when it is the descriptor's own file (a Nero image, `extension` empty too) or its own base
    // name with the extension in `extension` (".mdf", ".img").
    char file[pointer_name_size];
    char extension[16];
    std::uint64_t offset;       // of the track's first sector in the data file
    std::uint32_t sector_size;  // 2048, 2336, 2352 or 2448 bytes a sector in the file
    pointer_mode mode;
    std::uint32_t number;       // the track's number
};

// True when content detection's `format` in the data at the track's offset is a layout of the
// track's sector size and mode.
bool pointer_track_fits(const pointer_track& track, sector_format format);

enum data_path_result : std::int32_t {
    DATA_PATH_OK = 0,
    DATA_PATH_OUTSIDE = 1,   // absolute, with a drive or stream colon, or with a ".." part
    DATA_PATH_TOO_LONG = 2,  // the joined path would not fit
};

// True when `name`, as a pointer file writes it, would reach outside the pointer's folder:
// absolute, with a drive or stream colon, or with a ".." part.
bool pointer_name_leaves_folder(const char* name);

// Bytes of `path` up to and including its last separator: the folder a pointer file lies in.
std::size_t pointer_folder_length(const char* path);

// The path of the file `name` (as a pointer file writes it, '/' or '\' between its parts) in
// the folder of `pointer_path`, with the host's separators, in `out` (`out_size` bytes). The
// name stays inside that folder or below it, never outside. `out` is written only on
// DATA_PATH_OK.
data_path_result data_file_path(const char* pointer_path, const char* name, char* out, std::size_t out_size);

// The path of the file with the same base name as `pointer_path` and the extension
// `extension` (".mdf"): the pointer's own extension replaced, or added when it has none.
data_path_result sibling_file_path(const char* pointer_path, const char* extension, char* out, std::size_t out_size);

// True when `path` ends in `extension` (".mds", lower case), in any case.
bool path_has_extension(const char* path, const char* extension);

// True when the real path of `path` (links and ".." resolved) lies in the real folder of
// `pointer_path` or below it: a link beside a pointer file may point anywhere, and what counts
// is where the file really is. False when either cannot be resolved.
bool path_inside_folder_of(const char* pointer_path, const char* path);
