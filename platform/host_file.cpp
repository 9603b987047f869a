#include "platform/host_file.h"
#include "platform/host_file_stats.h"

#include <atomic>

namespace {
std::atomic<std::uint64_t> bytes_delivered{0};
std::atomic<std::uint64_t> read_calls{0};
}  // namespace

host_read_result host_file_read_at(host_file file, std::uint64_t offset, void* buffer, std::uint32_t size,
                                   std::uint32_t* out_read)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX) - size)
        return HOST_READ_BAD_POSITION;
    // One call may deliver less than asked before the end (signals, devices); keep going so the
    // result means what it does on a disk file: short only at the end.
    std::uint32_t total = 0;
    read_calls.fetch_add(1, std::memory_order_relaxed);
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (total < size) {
        std::uint32_t got = 0;
        const host_read_result r = host_file_read_once(file, offset + total, bytes + total, size - total, &got);
        if (r != HOST_READ_DONE)
            return r;
        if (got == 0)
            break;
        total += got;
        bytes_delivered.fetch_add(got, std::memory_order_relaxed);
    }
    *out_read = total;
    return HOST_READ_DONE;
}

host_file_stats host_file_statistics()
{
    return {bytes_delivered.load(std::memory_order_relaxed), read_calls.load(std::memory_order_relaxed)};
}
