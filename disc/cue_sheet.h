// Cue sheets: the small text files that disc dumps come with, naming the files that hold each
// track. Only the data track matters here: its file is the image to open, and its mode must
// agree with the layout that content detection finds in that file.
#pragma once

#include "disc/disc_image.h"

#include <cstddef>
#include <cstdint>

// A sheet longer than this is no cue sheet (real ones stay below a few KiB).
constexpr std::uint32_t cue_sheet_max_size = 64 * 1024;

// A FILE name of the sheet holds at most this many bytes; longer ones make the sheet invalid.
constexpr std::size_t cue_name_size = 256;

// The path of the data track's file, sheet folder included, holds less than this many bytes.
constexpr std::size_t cue_path_size = 1024;

enum cue_track_mode : std::int32_t {
    CUE_MODE1_2048 = 1,
    CUE_MODE1_2352 = 2,
    CUE_MODE2_2352 = 3,
    CUE_MODE2_2336 = 4,
};

// The first track of a data mode, and the FILE it belongs to.
struct cue_data_track {
    char file[cue_name_size];  // as written in the sheet, quotes removed, NUL-terminated
    cue_track_mode mode;
    std::uint32_t number;      // the TRACK number as written
    bool taken_beside;         // an absolute name, whose file of that name beside the sheet is taken
};

enum cue_result : std::int32_t {
    CUE_OK = 0,
    CUE_UNREADABLE = 1,     // the sheet does not open or cannot be read whole
    CUE_TOO_LARGE = 2,      // longer than cue_sheet_max_size
    CUE_INVALID = 3,        // a TRACK before any FILE, a bad FILE line, a name too long, a path too long
    CUE_NO_DATA_TRACK = 4,  // no TRACK of the four data modes
    CUE_NOT_BINARY = 5,     // the data track's FILE is not of type BINARY
    CUE_NOT_AT_START = 6,   // the data track's INDEX 01 is not at 00:00:00 of its file
    CUE_OUTSIDE = 7,        // the name is absolute, has a drive or stream colon, or a ".." part
    CUE_FILE_MISSING = 8,   // the data track's file does not open
    CUE_MODE_MISMATCH = 9,  // the file's detected layout disagrees with the track's mode
    CUE_NOT_REGULAR = 10,   // the data track's file is a folder, a FIFO or a device
};

// The text for a result, without a trailing line feed; "" for CUE_OK.
const char* cue_result_message(cue_result result);

// True when `path` ends in ".cue", in any case.
bool cue_sheet_path(const char* path);

// Finds the data track in the `size` bytes of `text` (no terminator needed; zero bytes are
// ordinary characters). Lines end in LF, CR or CRLF; keywords are matched in any case; a FILE
// name is either quoted (up to the next '"' on its line) or the rest of the line before the
// type. Only the bytes given are read. CUE_OK fills `out`; any other result leaves it alone.
cue_result cue_sheet_parse(const char* text, std::size_t size, cue_data_track* out);

// Reads the sheet at `sheet_path` and writes the path of its data track's file, taken
// relative to the sheet's folder, to `out_path` (cue_path_size bytes). CUE_OK fills `track`
// and `out_path`. `track` is also filled when the sheet parsed but its name cannot be used
// (CUE_OUTSIDE, CUE_NOT_REGULAR, or CUE_INVALID for a path too long); `out_path` is written
// only on CUE_OK.
// A sheet in UTF-16 with a byte-order mark (as Notepad saves) is read as its UTF-8. The name is
// looked for as Windows tools leave it: where no file has it, a name that is not valid UTF-8 is
// tried as Windows-1252 turned into UTF-8, and a file whose name differs only in ASCII case is
// taken where exactly one does. An absolute name (C:\Rips\Game.bin, /mnt/rips/game.bin) takes
// the file of its last part beside the sheet (track->taken_beside), or is CUE_OUTSIDE. A file
// that is found must be a regular file (CUE_NOT_REGULAR) whose real path, links resolved, lies
// in the sheet's real folder (CUE_OUTSIDE). Where nothing is found the name is given as
// written, for the opener to find missing. Nothing is opened here.
cue_result cue_sheet_read(const char* sheet_path, cue_data_track* track, char* out_path);

// True when an image whose content showed `format` can hold a track of `mode`.
bool cue_mode_fits(cue_track_mode mode, sector_format format);

// "MODE1/2048" and so on, as written in sheets.
const char* cue_mode_name(cue_track_mode mode);
