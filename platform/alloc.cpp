#include "platform/alloc.h"

#include "platform/alloc_hook.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<std::uint64_t> fail_at{0};
std::atomic<std::uint64_t> calls{0};
std::atomic<std::int64_t> live{0};
}  // namespace

void* mem_alloc(std::size_t size)
{
    std::uint64_t call = ++calls;
    std::uint64_t armed = fail_at.load();
    if (armed != 0 && call == armed) {
        fail_at.store(0);
        return nullptr;
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block)
        ++live;
    return block;
}

void mem_free(void* block)
{
    if (!block)
        return;
    --live;
    std::free(block);
}

void alloc_hook_fail_nth(std::uint64_t n)
{
    fail_at.store(n == 0 ? 0 : calls.load() + n);
}

std::uint64_t alloc_hook_calls()
{
    return calls.load();
}

std::int64_t alloc_hook_live()
{
    return live.load();
}
