#include "platform/host_copy.h"

// Windows has no copy between two open handles that stays in the kernel without a further
// dependency, so saves read and write through a buffer there.
host_copy_result host_file_copy_range(host_file, std::uint64_t, std::uint64_t, std::FILE*, std::uint64_t* out_copied)
{
    *out_copied = 0;
    return HOST_COPY_REFUSED;
}
