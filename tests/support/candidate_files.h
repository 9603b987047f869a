// Every candidate of an image as the window and the CLI save it: found by image_find_candidates,
// then each one's bytes passed through iso_stream_file, held here for a test to compare.
#pragma once

#include "disc/disc_image.h"
#include "disc/image_candidates.h"

#include <cstdint>
#include <string>
#include <vector>

struct candidate_file {
    std::string path;  // the list's: folders joined by '\\', then the name
    std::string name;
    std::uint32_t extent;
    std::uint32_t size;   // as recorded
    std::uint32_t layer;
    std::vector<std::uint8_t> bytes;  // what the stream passed on
};

// `code` is the search's, or IMAGE_NO_MEMORY when a stream found no memory for its buffer, or
// IMAGE_UNREADABLE when the primary (a BOOT2 line's file) cannot be streamed whole; another
// candidate that cannot is left out. `files` is empty unless `code` is 0. The test's own holding
// takes no mem_alloc, so an allocation count or a failed allocation is the product's alone.
struct candidate_files {
    int code;
    std::vector<candidate_file> files;
};

candidate_files stream_candidates(disc_image image, image_search_mode mode = image_search_mode::primary_required);
