// What host_file_read_at has cost this process: bytes delivered and the calls that asked for
// them. The product only counts; benchmarks and tests read the figures to pin what a tree read
// or an extraction costs, on every platform alike.
#pragma once

#include <cstdint>

struct host_file_stats {
    std::uint64_t bytes_read;
    std::uint64_t reads;
};

// Totals since the process started, all files and threads together.
host_file_stats host_file_statistics();
