// The toolkit's heap blocks, counted, with a switch that lets tests fail one allocation.
#include "gui/internal.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<std::uint32_t> calls{0};
// The absolute number of the call to fail, not a countdown; 0 means disarmed.
std::atomic<std::uint32_t> fail_at{0};
std::atomic<std::int32_t> live{0};
}  // namespace

void* gui_mem_alloc(std::size_t size)
{
    std::uint32_t call = ++calls;
    std::uint32_t armed = fail_at.load();
    if (armed != 0 && call == armed) {
        fail_at.store(0);
        return nullptr;
    }
    // malloc(0) may return null, which a caller could not tell from failure, so an empty request
    // takes one byte.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block)
        ++live;
    return block;
}

void gui_mem_free(void* block)
{
    if (!block)
        return;
    --live;
    std::free(block);
}

void gui_mem_fail_nth(std::uint32_t n)
{
    // With 5 calls made, n = 2 arms call 7.
    fail_at.store(n == 0 ? 0 : calls.load() + n);
}

std::int32_t gui_mem_live()
{
    return live.load();
}
