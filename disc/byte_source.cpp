#include "disc/byte_source.h"

#include "platform/owned.h"

namespace {

// The plain file: its bytes as they are, each read one platform read. Its state is the handle
// itself, so that opening a plain image allocates nothing.
host_file file_of(const void* state)
{
    return reinterpret_cast<host_file>(const_cast<void*>(state));
}

host_read_result file_read_at(void* state, std::uint64_t offset, void* buffer, std::uint32_t size,
                              std::uint32_t* out_read)
{
    return host_file_read_at(file_of(state), offset, buffer, size, out_read);
}

bool file_close(void* state)
{
    return host_file_close(file_of(state));
}

void file_describe(const void*, const byte_source_fields* fields)
{
    fields->text(fields->context, "kind", "file");
}

// A plain file's reads are counted, with every other file's, by host_file_statistics.
byte_source_stats file_statistics(const void*)
{
    return {};
}

bool file_range(const void* state, std::uint64_t offset, std::uint64_t, byte_source_file_range* out)
{
    *out = {file_of(state), offset};
    return true;
}

constexpr byte_source_ops file_ops = {file_read_at, file_close, file_describe, file_statistics, file_range};

}  // namespace

byte_source_open_result byte_source_open_file(const char* path, byte_source* out)
{
    host_file opened;
    std::uint64_t size = 0;
    if (!path || !out || !host_file_open(path, &opened))
        return BYTE_SOURCE_READ_FAILED;
    owned_value<host_file, host_file_close> file(opened);
    if (!host_file_size(opened, &size))
        return BYTE_SOURCE_READ_FAILED;
    *out = {&file_ops, reinterpret_cast<void*>(file.release()), size};
    return BYTE_SOURCE_OPENED;
}
