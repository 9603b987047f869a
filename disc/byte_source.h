// What holds an image's bytes: a plain file, the parts of a split image, a compressed container
// (CSO, ZSO, CHD with its parents), an ECM or gzip stream. Everything from layout detection up
// reads the image through one of these and never asks which kind it is; a holder that wraps
// another (a container's compressed bytes in a plain file or in joined parts) reads its inner
// bytes through an inner source, which it owns.
//
// A source is one record of state and its kind's operations. It is read on one thread at a
// time: a container's cache changes with every read.
#pragma once

#include "platform/host_file.h"

#include <cstddef>
#include <cstdint>

// Receives a source's description, one field at a time, in the order a report shows them:
// "kind" first ("file", "parts", "cso", "zso", "chd", "ecm", "gzip"), then what that kind knows
// (a version, "block_bytes", "codecs", ...). Keys and texts are ASCII and valid until the call
// returns.
struct byte_source_fields {
    void* context;
    void (*text)(void* context, const char* key, const char* value);
    void (*number)(void* context, const char* key, std::uint64_t value);
};

// What a holder's read cost so far: bytes read from the files under it and the read calls that
// fetched them (headers and indexes included), and blocks decoded (stored ones too).
struct byte_source_stats {
    std::uint64_t bytes_read;
    std::uint64_t reads;
    std::uint64_t blocks_decoded;
};

// Where a range of a source's bytes lies as it is in one host file, for a copy that the kernel
// may make without passing the bytes through this process.
struct byte_source_file_range {
    host_file file;
    std::uint64_t offset;  // of the range's first byte in `file`
};

struct byte_source_ops {
    // Reads up to `size` bytes at `offset`, as a file read would: fewer arrive only at the end
    // of the source, and `*out_read` says how many. A block that cannot be read, does not
    // decode to its size or fails its check is HOST_READ_FAILED.
    host_read_result (*read_at)(void* state, std::uint64_t offset, void* buffer, std::uint32_t size,
                                std::uint32_t* out_read);
    // Releases the state and every inner source; false when the platform refused to close a file.
    bool (*close)(void* state);
    void (*describe)(const void* state, const byte_source_fields* fields);
    byte_source_stats (*statistics)(const void* state);
    // True, with `*out` filled, when the `size` bytes at `offset` are stored as they are in one
    // host file; null for kinds whose bytes are never stored as they are.
    bool (*file_range)(const void* state, std::uint64_t offset, std::uint64_t size, byte_source_file_range* out);
};

struct byte_source {
    const byte_source_ops* ops;  // null: no source
    void* state;
    std::uint64_t size;          // the bytes the source presents, fixed when it opens
};

// What opening a holder gave. A holder that wraps another (the containers) takes its inner
// source only on BYTE_SOURCE_OPENED; on any other result the inner source stays the caller's.
enum byte_source_open_result : std::int32_t {
    BYTE_SOURCE_OPENED = 0,
    BYTE_SOURCE_DAMAGED = 1,      // a header field, an index, a map or the metadata are not sound
    BYTE_SOURCE_READ_FAILED = 2,  // the file (or the inner source) could not be read
    BYTE_SOURCE_NO_MEMORY = 3,
    BYTE_SOURCE_REFUSED = 4,      // a sound holder of a kind not read here; the refusal says which
};

// Room for a refusal's text ("This CHD needs its parent file"), its terminating NUL included.
constexpr std::size_t byte_source_refusal_size = 160;

inline host_read_result byte_source_read_at(const byte_source& source, std::uint64_t offset, void* buffer,
                                            std::uint32_t size, std::uint32_t* out_read)
{
    return source.ops->read_at(source.state, offset, buffer, size, out_read);
}

// Closes `*source` and leaves it empty; an empty source is ignored. False when the platform
// refused to close a file.
inline bool byte_source_close(byte_source* source)
{
    if (!source || !source->ops)
        return true;
    const bool closed = source->ops->close(source->state);
    *source = byte_source{};
    return closed;
}

inline byte_source_stats byte_source_statistics(const byte_source& source)
{
    return source.ops ? source.ops->statistics(source.state) : byte_source_stats{};
}

// The plain file at `path`, whose bytes are presented as they are: kind "file", its whole
// range in the file, and statistics of zero (host_file_statistics counts its reads with every
// other file's). Opening allocates nothing. BYTE_SOURCE_READ_FAILED: the file does not open or
// its length cannot be read; nothing stays open.
byte_source_open_result byte_source_open_file(const char* path, byte_source* out);
