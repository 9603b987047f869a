/*
 * Hands out malloc blocks just past a size header and keeps shared atomic totals of them. mem_free
 * steps back over that header, so it accepts only null or a pointer from mem_alloc. The hooks read
 * the totals, restart the peak or arm one failure.
 */
#include "platform/alloc.h"

#include "platform/alloc_hook.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
std::atomic<std::uint64_t> fail_at{0};
std::atomic<std::uint64_t> calls{0};
std::atomic<std::int64_t> live{0};
std::atomic<std::uint64_t> live_bytes{0};
std::atomic<std::uint64_t> peak_bytes{0};

// Each block carries its size in front, so the bytes held can be counted without help from
// the C library; the header keeps the strictest alignment malloc gives.
constexpr std::size_t header_size = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                                     : sizeof(std::size_t);
}  // namespace

void* mem_alloc(std::size_t size)
{
    std::uint64_t call = ++calls;
    std::uint64_t armed = fail_at.load();
    if (armed != 0 && call == armed) {
        fail_at.store(0);
        return nullptr;
    }
    // Without this the sum would wrap and a huge request would get a tiny block.
    if (size > SIZE_MAX - header_size)
        return nullptr;
    auto* raw = static_cast<unsigned char*>(std::malloc(size + header_size));
    if (!raw)
        return nullptr;
    *reinterpret_cast<std::size_t*>(raw) = size;
    ++live;
    std::uint64_t held = live_bytes += size;
    std::uint64_t peak = peak_bytes.load();
    // A failed exchange reloads peak, so the loop ends once this total is stored or another
    // thread's is at least as high.
    while (held > peak && !peak_bytes.compare_exchange_weak(peak, held)) {
    }
    return raw + header_size;
}

void mem_free(void* block)
{
    if (!block)
        return;
    unsigned char* raw = static_cast<unsigned char*>(block) - header_size;
    --live;
    // The size lies inside the block, so it is read before the free.
    live_bytes -= *reinterpret_cast<std::size_t*>(raw);
    std::free(raw);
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

std::uint64_t alloc_hook_live_bytes()
{
    return live_bytes.load();
}

std::uint64_t alloc_hook_peak_bytes()
{
    return peak_bytes.load();
}

void alloc_hook_reset_peak()
{
    // The new peak starts from the bytes still held, not zero.
    peak_bytes.store(live_bytes.load());
}
