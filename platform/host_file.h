// A read-only host file, the one thing the image reader needs from the platform.
// On Windows these are thin wrappers of CreateFileA, GetFileSizeEx, SetFilePointerEx,
// ReadFile and CloseHandle; elsewhere of open, fstat, lseek, read and close.
// Every function returns true on success and writes its outputs only then.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
using host_file = void*;  // a Win32 HANDLE
#else
using host_file = std::intptr_t;  // a file descriptor
#endif

// Opens an existing file for reading; others may read it meanwhile, nobody may write.
bool host_file_open(const char* path, host_file* out_file);

// The file's length in bytes.
bool host_file_size(host_file file, std::uint64_t* out_size);

// Sets the absolute read position.
bool host_file_seek(host_file file, std::uint64_t offset);

// Reads up to `size` bytes at the position and advances it; `out_read` receives how many
// arrived, fewer only at the end of the file.
bool host_file_read(host_file file, void* buffer, std::uint32_t size, std::uint32_t* out_read);

// Releases the file; false when the platform refused.
bool host_file_close(host_file file);
