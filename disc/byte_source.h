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
