// A source path opened as a disc image: a cue sheet's data file, or the file itself. What
// the window and quorvane-cli both do before the candidate search.
#pragma once

#include "disc/disc_image.h"

#include <cstddef>

// Room for any message image_source_open writes, a file name from a cue sheet included.
constexpr std::size_t image_source_message_size = 512;

// Opens `path` as an image. A path ending in ".cue" (any case) is read as a cue sheet and its
// data track's file is opened instead, and must show a layout that the track's mode allows.
// 0: `image` is open (close it with disc_image_close). Otherwise nothing is held and `message`
// (image_source_message_size bytes) receives the text to show, without a trailing line feed:
// "File is not a valid CD/DVD image" for a file that does not open or shows no layout (or is a
// container whose index is damaged or cannot be read), the reason a CHD is not read ("CHD
// version 4 is not supported"), "Error allocating memory" when a container's state cannot be
// had, or a cue sheet's own message; where the sheet names the file, its name follows the
// message.
// With `warning` (image_source_message_size bytes), it receives on 0 what the caller should
// tell of how the file was found (a sheet's absolute name taken from beside it), or "".
int image_source_open(const char* path, disc_image* image, char* message, char* warning = nullptr);
