// A read-only host file, the one thing the image reader needs from the platform.
// On Windows these are thin wrappers of CreateFileA, GetFileSizeEx, ReadFile (with the offset
// in an OVERLAPPED record) and CloseHandle; elsewhere of open, fstat, pread and close.
// Every function writes its outputs only on success.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
using host_file = void*;  // a Win32 HANDLE
#else
using host_file = std::intptr_t;  // a file descriptor
#endif

// Opens an existing file or disc device for reading; others may read it meanwhile, nobody may
// write. Anything else (a folder, a FIFO, a terminal, a socket) is refused at once, without
// waiting for a writer.
bool host_file_open(const char* path, host_file* out_file);

// The file's length in bytes.
bool host_file_size(host_file file, std::uint64_t* out_size);

enum host_read_result : std::int32_t {
    HOST_READ_DONE = 0,          // `out_read` says how many bytes arrived
    HOST_READ_BAD_POSITION = 1,  // the platform refused the handle or the offset, as a seek would
    HOST_READ_FAILED = 2,        // the read itself failed (an unreadable sector, a device error)
};

// Reads up to `size` bytes at absolute `offset` without a file position, so one call costs one
// system call. `out_read` receives how many arrived: fewer than asked only at the end of the
// file, 0 at or past it. On failure the buffer may hold part of the bytes.
host_read_result host_file_read_at(host_file file, std::uint64_t offset, void* buffer, std::uint32_t size,
                                   std::uint32_t* out_read);

// One platform call of the read above, which loops over it: it may deliver fewer bytes than
// asked anywhere, 0 only at or past the end.
host_read_result host_file_read_once(host_file file, std::uint64_t offset, void* buffer, std::uint32_t size,
                                     std::uint32_t* out_read);

// Releases the file; false when the platform refused.
bool host_file_close(host_file file);
