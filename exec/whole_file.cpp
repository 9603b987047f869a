#include "exec/whole_file.h"

#include "exec/stream_size.h"
#include "platform/file_replace.h"
#include "platform/owned.h"
#include "platform/stop_request.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Names tried for the temporary file before giving up: another process's leftovers may hold
// some of them.
constexpr std::uint32_t temporary_attempts = 16;

// Bytes written between two looks at a stop request: an executable of hundreds of MB still
// stops within a few milliseconds of Ctrl-C.
constexpr std::uint32_t write_piece = 1u << 20;

// Has the producer write the file's bytes and closes the stream in every case, first pushing
// them through to the disk when `sync` is set. 0 only when all of it, the close included,
// succeeded (the stream buffers, so an error may show only at the end); otherwise the
// producer's failure (-2 write, -3 stop, -4 read), or -2 for a failed flush, sync or close,
// with errno kept.
int produce_whole(std::FILE* stream, file_producer produce, void* context, bool sync)
{
    int result = produce(context, stream);
    if (result == 0 && (std::fflush(stream) != 0 || (sync && !file_sync(stream))))
        result = file_producer_write_failed;
    const int reason = errno;
    if (std::fclose(stream) != 0 && result == 0)
        return file_producer_write_failed;
    errno = reason;
    return result;
}

struct buffer_bytes {
    const void* buffer;
    std::uint32_t size;
};

int write_buffer(void* context, std::FILE* stream)
{
    const auto* whole = static_cast<const buffer_bytes*>(context);
    const auto* bytes = static_cast<const unsigned char*>(whole->buffer);
    for (std::uint32_t done = 0; done < whole->size;) {
        if (stop_requested() != 0) {
            errno = EINTR;
            return file_producer_stopped;
        }
        const std::uint32_t piece = whole->size - done < write_piece ? whole->size - done : write_piece;
        if (std::fwrite(bytes + done, 1, piece, stream) != piece)
            return file_producer_write_failed;
        done += piece;
    }
    return 0;
}

// Pushes a closed file's bytes through to the disk.
bool sync_closed(const char* path)
{
    stream_ptr stream(std::fopen(path, "r+b"));
    return stream && file_sync(stream.get());
}

}  // namespace

bool temporary_path_for(const char* target, std::uint32_t serial, char* out, std::size_t out_size)
{
    const std::size_t length = std::strlen(target);
    std::size_t folder = length;
    while (folder > 0 && !path_separator(target[folder - 1]))
        --folder;
    const std::size_t target_leaf = length - folder;
    if (target_leaf == 0)
        return false;
    char leaf[24];
    std::snprintf(leaf, sizeof leaf, "~qv%08lx.tmp", static_cast<unsigned long>(serial));
    std::size_t leaf_length = std::strlen(leaf);
    // Never longer than the target's path, which may sit right at the platform's limit: the
    // short form keeps the mark and as many of the serial's low digits as fit.
    if (leaf_length > target_leaf && target_leaf > 1) {
        leaf_length = target_leaf < 9 ? target_leaf : 9;
        std::snprintf(leaf, sizeof leaf, "~%08lx", static_cast<unsigned long>(serial));
        std::memmove(leaf + 1, leaf + 9 - (leaf_length - 1), leaf_length);
    } else if (leaf_length > target_leaf) {
        // A one-character target has no room for the mark beside a digit: the serial picks one
        // of these characters, so that attempts still differ.
        constexpr char single[] = "~0123456789-_#$%&@!+";
        leaf_length = 1;
        leaf[0] = single[serial % (sizeof single - 1)];
        leaf[1] = '\0';
    }
    // The target itself is never its own temporary file.
    if (leaf_length == target_leaf && std::memcmp(leaf, target + folder, leaf_length) == 0)
        return false;
    if (folder > out_size - 1 - leaf_length)
        return false;
    std::memcpy(out, target, folder);
    std::memcpy(out + folder, leaf, leaf_length);
    out[folder + leaf_length] = '\0';
    return true;
}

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

int file_save_stream(const char* path, bool replace, file_producer produce, void* context)
{
    if (!path || !produce) {
        errno = EINVAL;
        return -1;
    }
    static std::uint32_t serial = 0;
    // The temporary path is never longer than the target's, whatever the platform allows.
    const std::size_t room = std::strlen(path) + 1;
    auto temporary = mem_alloc_owned<char>(room);
    if (!temporary) {
        errno = ENOMEM;
        return -1;
    }
    std::FILE* stream = nullptr;
    errno = ENAMETOOLONG;  // what is left when no attempt even has a name
    for (std::uint32_t attempt = 0; attempt < temporary_attempts && !stream; ++attempt) {
        const std::uint32_t name = process_id() * 0x9E3779B1u + serial++;
        if (temporary_path_for(path, name, temporary.get(), room))
            stream = file_create_new(temporary.get());
    }
    if (!stream)
        return -1;
    // From here a failure removes the temporary file, keeping the error that caused it.
    auto fail = [&](int code) {
        const int reason = errno;
        std::remove(temporary.get());
        errno = reason;
        return code;
    };
    // Only a replaced file's bytes are pushed to the disk before the move: until then the old
    // file is what a crash leaves. A new file needs no such care, since the disc still holds
    // its bytes.
    const bool replacing = replace && path_exists(path);
    if (int rc = produce_whole(stream, produce, context, replacing); rc != 0)
        return fail(rc);
    bool moved = replacing ? file_replace(temporary.get(), path) : file_move_new(temporary.get(), path);
    // A file that appeared at `path` meanwhile is replaced only as carefully as any other.
    if (!moved && replace && !replacing && path_exists(path))
        moved = sync_closed(temporary.get()) && file_replace(temporary.get(), path);
    if (!moved)
        return fail(-1);
    return 0;
}

int file_write_all(const char* path, const void* buffer, std::uint32_t size)
{
    if (!buffer && size != 0) {
        errno = EINVAL;
        return -1;
    }
    buffer_bytes bytes{buffer, size};
    return file_save_stream(path, true, write_buffer, &bytes);
}

int file_write_new(const char* path, const void* buffer, std::uint32_t size)
{
    if (!buffer && size != 0) {
        errno = EINVAL;
        return -1;
    }
    buffer_bytes bytes{buffer, size};
    return file_save_stream(path, false, write_buffer, &bytes);
}
