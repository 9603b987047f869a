// A source path opened as a disc image: the data file of a cue sheet, an Alcohol descriptor or
// a CloneCD control file, a Nero image's data track, the game a ul.cfg lists, the set of parts
// a file belongs to, or the file itself. What the window and quorvane-cli both do before the
// candidate search.
#pragma once

#include "disc/disc_image.h"
#include "disc/ul_cfg.h"

#include <cstddef>

// Room for any message image_source_open writes, a file name from a cue sheet included.
constexpr std::size_t image_source_message_size = 512;

// Opens `path` as an image. A path ending in ".cue" (any case) is read as a cue sheet and its
// data track's file is opened instead, and must show a layout that the track's mode allows;
// likewise ".mds" (an Alcohol descriptor and the data file it names) and ".ccd" (a CloneCD
// control file and the ".img" of its base name), whose track is read at its offset with the
// sector size the descriptor gives. Any other file is opened by its content, and one in which
// no layout shows from its start is read as a Nero image when its footer says so.
// 0: `image` is open (close it with disc_image_close). Otherwise nothing is held and `message`
// (image_source_message_size bytes) receives the text to show, without a trailing line feed:
// "File is not a valid CD/DVD image" for a file that does not open or shows no layout (or is a
// container whose index is damaged or cannot be read), the reason a CHD is not read ("CHD
// version 4 is not supported") or a stream is damaged, "Error allocating memory" when a
// holder's state cannot be had, or a pointer file's own message; where it names the file, its
// name follows the message.
// A file that belongs to a set of parts (disc/joined_parts.h) opens the whole set, from its
// first part whichever is given; a set that is incomplete or whose sizes disagree gives the
// message that names the part ("part 3 of 5 is missing: game.iso.2"). A path named "ul.cfg"
// (any case) opens the one game it lists; with several: "ul.cfg lists N games: open the first
// part of one", with none "ul.cfg lists no games", and a file of partial entries "ul.cfg is
// damaged: its size is no whole number of 64-byte entries".
// A CHD child's parent is looked for among `parent_files` (`parent_count` of them) and beside
// the child; one not found: "This CHD needs its parent file (SHA-1 ...), which is not in its
// folder".
// With `warning` (image_source_message_size bytes), it receives on 0 what the caller should
// tell of how the file was found (a sheet's absolute name taken from beside it), or "".
// A file of a kind that is not read (an archive, a hard disk's CHD, CD audio, ...) is named for
// what it is: with `reason` (image_source_message_size bytes) the message stays "File is not a
// valid CD/DVD image" and `reason` gets the name, which is otherwise the message itself;
// `reason` is empty when there is none.
int image_source_open(const char* path, disc_image* image, char* message, char* warning = nullptr,
                      const char* const* parent_files = nullptr, std::uint32_t parent_count = 0,
                      char* reason = nullptr);

// Opens `game`, an entry of the ul.cfg at `cfg_path`, as an image: its parts beside the file.
// Results and messages as image_source_open's.
int image_source_open_game(const char* cfg_path, const ul_game& game, disc_image* image, char* message,
                           const char* const* parent_files = nullptr, std::uint32_t parent_count = 0);
