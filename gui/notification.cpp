// Notifications: no kind is shown yet, so every request is refused without showing anything.
#include "gui/internal.h"
#include "gui/notification.h"

int notification_perform(const char*, const char*, std::int32_t, std::int32_t*, const char* const*, std::uint32_t,
                         std::uint32_t, std::int32_t*)
{
    return GUI_ERR_INIT;
}
