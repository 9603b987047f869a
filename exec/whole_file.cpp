#include "exec/whole_file.h"

#include "exec/stream_size.h"
#include "platform/file_replace.h"
#include "platform/owned.h"

#include <cstdio>
#include <cstring>

namespace {

// Names tried for the temporary file before giving up: another process's leftovers may hold
// some of them.
constexpr std::uint32_t temporary_attempts = 16;

// "<folder of target>~qvXXXXXXXX.tmp": same folder, so the final move stays on one volume.
bool temporary_name(const char* target, std::uint32_t serial, char* out, std::size_t out_size)
{
    std::size_t folder = std::strlen(target);
    while (folder > 0 && !path_separator(target[folder - 1]))
        --folder;
    char leaf[24];
    std::snprintf(leaf, sizeof leaf, "~qv%08lx.tmp", static_cast<unsigned long>(serial));
    const std::size_t leaf_length = std::strlen(leaf);
    if (folder > out_size - 1 - leaf_length)
        return false;
    std::memcpy(out, target, folder);
    std::memcpy(out + folder, leaf, leaf_length + 1);
    return true;
}

// Writes the bytes, through to the disk, and closes the stream in every case. True only when
// all of it, the close included, succeeded: the stream buffers, so an error may show at the end.
bool write_whole(std::FILE* stream, const void* buffer, std::uint32_t size)
{
    bool whole = size == 0 || std::fwrite(buffer, 1, size, stream) == size;
    whole = whole && file_sync(stream);
    return std::fclose(stream) == 0 && whole;
}

}  // namespace

int file_read_all(const char* path, char** out_text)
{
    if (!path || !out_text)
        return -1;
    stream_ptr file(std::fopen(path, "rb"));
    if (!file)
        return -1;
    std::uint64_t size = 0;
    if (!stream_size(file.get(), &size))
        return -3;
    // size + 1 is allocated; it must not wrap, neither in 32 bits nor in size_t.
    if (size >= UINT32_MAX)
        return -2;
    auto text = mem_alloc_owned<char>(static_cast<std::size_t>(size) + 1);
    if (!text)
        return -2;
    text.get()[size] = '\0';
    // One block of `size` bytes: reading nothing is no whole block, so an empty file fails.
    if (std::fread(text.get(), static_cast<std::size_t>(size), 1, file.get()) != 1)
        return -3;
    *out_text = text.release();
    return 0;
}

namespace {

// Both saves: the bytes go to a temporary file beside `path`, which is then moved into place,
// over an existing file only when `replace` is set.
int write_through_temporary(const char* path, const void* buffer, std::uint32_t size, bool replace)
{
    if (!path || (!buffer && size != 0))
        return -1;
    static std::uint32_t serial = 0;
    char temporary[1024];
    std::FILE* stream = nullptr;
    for (std::uint32_t attempt = 0; attempt < temporary_attempts && !stream; ++attempt) {
        const std::uint32_t name = process_id() * 0x9E3779B1u + serial++;
        if (!temporary_name(path, name, temporary, sizeof temporary))
            return -1;
        stream = file_create_new(temporary);
    }
    if (!stream)
        return -1;
    if (!write_whole(stream, buffer, size)) {
        std::remove(temporary);
        return -2;
    }
    if (!(replace ? file_replace(temporary, path) : file_move_new(temporary, path))) {
        std::remove(temporary);
        return -1;
    }
    return 0;
}

}  // namespace

int file_write_all(const char* path, const void* buffer, std::uint32_t size)
{
    return write_through_temporary(path, buffer, size, true);
}

int file_write_new(const char* path, const void* buffer, std::uint32_t size)
{
    return write_through_temporary(path, buffer, size, false);
}
