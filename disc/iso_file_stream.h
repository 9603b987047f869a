// The bytes of a file on an image, passed on in pieces through one bounded buffer, or copied
// into a file being saved inside the kernel where the image allows it: a file of any size
// costs the same little memory.
#pragma once

#include "disc/iso_tree.h"

#include <cstdint>
#include <cstdio>

// Sectors read per piece: 256 KiB of 2048-byte sectors, a few hundred KB in every layout.
constexpr std::uint32_t iso_stream_sectors = 128;

enum iso_copy_result : std::int32_t {
    ISO_COPY_DONE = 0,
    ISO_COPY_READ_FAILED = -2,   // the file cannot be read: past the image, or a read failed
    ISO_COPY_NO_MEMORY = -3,     // no buffer for the pieces
    ISO_COPY_WRITE_FAILED = -4,  // writing to the target failed; errno says why
    ISO_COPY_STOPPED = -5,       // a stop was requested (platform/stop_request.h) meanwhile
};

// Receives each piece in order, `size` bytes at `bytes`; a non-zero result stops the stream and
// is handed back.
using iso_piece_sink = int (*)(void* context, const std::uint8_t* bytes, std::uint32_t size);

// Passes the entry's bytes from byte `from` to its end to `sink`, in order, in pieces of at most
// iso_stream_sectors sectors (the first one shorter when `from` is inside a sector). 0 when all
// of them were passed on (also for nothing: an empty file, or `from` at its size).
// ISO_COPY_READ_FAILED when the file cannot be read, after ">>failed reading sectors\n": it
// reaches past the end of the image (checked before anything is allocated), or a read failed;
// the pieces before it were passed on. ISO_COPY_NO_MEMORY: no memory for the buffer. Otherwise
// the sink's non-zero result.
int iso_stream_file(disc_image image, const iso_file_entry* entry, std::uint32_t from, iso_piece_sink sink,
                    void* context);

// Writes the entry's bytes to `target` at its position. A plain 2048-byte image (no layout to
// take apart, no container) hands its file's contiguous bytes from the image straight to the
// target inside the kernel where the platform can; everything else, and a platform that
// refuses, copies through iso_stream_file's buffer. Between pieces it looks at stop_requested().
iso_copy_result iso_copy_file(disc_image image, const iso_file_entry* entry, std::FILE* target);

// One file of an image for a safe save to write (exec/whole_file.h's file_save_stream).
struct iso_copy_job {
    disc_image image;
    const iso_file_entry* entry;
};

// The save's producer for an iso_copy_job: iso_copy_file into the save's temporary file, its
// result as the save's producer codes with the errno they expect (EINTR for a stop, ENOMEM for
// no memory, EIO for an unreadable file).
int iso_copy_producer(void* job, std::FILE* stream);
