// The results the candidate searches give, the window and the CLI each mapping them to their
// texts. The numbers stay as they are: callers and tests compare them.
#pragma once

#include <cstdint>

enum image_search_result : std::int32_t {
    IMAGE_SEARCH_DONE = 0,
    IMAGE_NOT_A_DISC = -1,   // no SYSTEM.CNF in the root, or no boot name in it
    IMAGE_UNREADABLE = -2,   // the tree, SYSTEM.CNF or the primary cannot be read, or none carries the name
    IMAGE_NO_MEMORY = -3,
};
