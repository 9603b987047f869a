// A copy from a host file into a file being saved by the cheapest means the platform has: a
// clone or a server-side copy where the file system shares extents, a plain loop of positional
// reads and writes through one buffer elsewhere.
#pragma once

#include "platform/host_file.h"

#include <cstdint>
#include <cstdio>

enum host_copy_result : std::int32_t {
    HOST_COPY_DONE = 0,          // all `length` bytes were copied
    HOST_COPY_REFUSED = 1,       // the platform cannot copy this way (Windows, a source without
                                 // positional reads, no memory for the buffer): copy the rest by
                                 // reading
    HOST_COPY_READ_FAILED = 2,   // the source could not be read, or ended early
    HOST_COPY_WRITE_FAILED = 3,  // the target could not be written; errno says why (ENOSPC, ...)
    HOST_COPY_STOPPED = 4,       // a stop was requested (platform/stop_request.h) meanwhile
};

// Appends `length` bytes of `source` from `offset` to `target`, at its file position, after
// flushing what the stream holds, in pieces of at most 8 MiB with a look at stop_requested()
// between them. `out_copied` receives how many bytes were copied in every case, so that after
// HOST_COPY_REFUSED a buffered copy can go on from there.
host_copy_result host_file_copy_range(host_file source, std::uint64_t offset, std::uint64_t length,
                                      std::FILE* target, std::uint64_t* out_copied);
