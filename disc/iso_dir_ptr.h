// A directory tree from iso_read_root or iso_read_dir, owned: released with iso_dir_free on
// every path that does not hand it on.
#pragma once

#include "disc/iso_tree.h"
#include "platform/owned.h"

using iso_dir_ptr = owned<iso_dir, iso_dir_free>;
