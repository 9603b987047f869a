#include "platform/stop_request.h"

#include <atomic>

namespace {

// Lock-free, so that a signal handler may store to it.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void stop_request(int reason)
{
    int none = 0;
    requested.compare_exchange_strong(none, reason);
}

int stop_requested()
{
    return requested.load();
}

void stop_request_clear()
{
    requested.store(0);
}
