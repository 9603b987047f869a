// Whole host files: SYSTEM.CNF read in one piece, and a saved executable written in one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads the file at `path` whole. 0: `out_text` receives a new buffer (mem_alloc) of the
// file's size + 1 bytes, the file followed by a zero byte; the caller frees it with mem_free.
// -1: the file does not open. -2: no memory for it, also when its size + 1 does not fit 32 bits.
// -3: it was not read whole: an empty file, or one whose length cannot be queried (a folder,
// a device). Nothing is written to `out_text` on failure.
int file_read_all(const char* path, char** out_text);

// Writes `size` bytes of `buffer` as the file at `path`, creating or replacing it. The bytes go
// to a new temporary file in the same folder, which is moved over `path` only once it is
// complete, so `path` ends up either as the whole new file or as it was; the temporary file is
// removed on every failure. When a file is replaced, its successor's bytes are on the disk
// before the move, so the old file survives a crash at any moment; a new file is not synced.
// 0: done. -1: the file could not be created (no such folder, no rights) or not moved into place
// (a folder of that name). -2: the bytes were not written whole. -3: a stop was requested
// (platform/stop_request.h) while the bytes were being written. On failure errno holds the
// system's reason (ENOSPC, EACCES, EROFS, ...; EINTR for a stop), also after the temporary file
// is removed.
int file_write_all(const char* path, const void* buffer, std::uint32_t size);

// As file_write_all, but `path` is never replaced: -1 also when something of that name exists
// (checked in the same step as the move, so a file that appears meanwhile survives too).
int file_write_new(const char* path, const void* buffer, std::uint32_t size);

// What a streamed save calls to have the file's bytes written: it writes them all to `stream`,
// the temporary file, and gives 0, or one of the failures below (errno says why). A producer
// that runs long looks at stop_requested() between pieces.
constexpr int file_producer_write_failed = -2;  // writing to `stream` failed
constexpr int file_producer_stopped = -3;       // a stop was requested (errno EINTR)
constexpr int file_producer_read_failed = -4;   // the bytes themselves could not be had
using file_producer = int (*)(void* context, std::FILE* stream);

// The save of file_write_all (`replace` set) or file_write_new, its bytes written by `produce`
// rather than taken from one buffer, so that a file of any size passes through a little memory.
// The codes are theirs, and -4 when the producer could not read its bytes; the temporary file
// is gone after every failure, and `path` is as it was.
int file_save_stream(const char* path, bool replace, file_producer produce, void* context);

// The temporary file's path for saving to `target`, with `serial` telling attempts apart:
// "~qvXXXXXXXX.tmp" in the target's folder, or, where that path would be longer than the
// target's, a name of the target's own length (at most 9 characters, "~" and the serial's low
// hexadecimal digits; for a one-character target one character that the serial picks), so a
// target that can be opened never fails for its temporary file. False when no such name fits
// `out_size`, the target names no file, or the name would be the target's own.
bool temporary_path_for(const char* target, std::uint32_t serial, char* out, std::size_t out_size);
