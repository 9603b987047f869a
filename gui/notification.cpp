// gui_notification: the one call that asks or tells the user something. The arguments travel to
// the GUI thread as a notification_request; notification_perform picks the kind's worker there.
#include "gui/internal.h"
#include "gui/notification.h"

#include <cstdarg>

namespace {

// Reads the variable arguments of this kind into the request. False when a required one is
// null or zero: nothing is sent then.
bool request_fill(notification_request* request, std::int32_t kind, va_list arguments)
{
    switch (kind) {
    case GUI_NOTIFY_OK:
    case GUI_INFORMATION:
        return true;
    case GUI_NOTIFY_YES_NO:
    case GUI_NOTIFY_YES_NO_CANCEL:
    case GUI_NOTIFY_OK_CANCEL:
    case GUI_NOTIFY_RETRY_CANCEL:
    case GUI_NOTIFY_ABORT_RETRY_IGNORE:
    case GUI_NOTIFY_CANCEL_TRY_CONTINUE:
        request->answer = va_arg(arguments, std::int32_t*);
        return request->answer != nullptr;
    case GUI_SELECT_ONE:
        request->items = va_arg(arguments, const char* const*);
        request->count = va_arg(arguments, std::uint32_t);
        // Not checked: an index at or above count just leaves every item unchecked.
        request->initial_index = va_arg(arguments, std::uint32_t);
        request->answer = va_arg(arguments, std::int32_t*);
        return request->items && request->count != 0 && request->answer;
    case GUI_SELECT_MULTIPLE:
        request->items = va_arg(arguments, const char* const*);
        request->count = va_arg(arguments, std::uint32_t);
        request->flags = va_arg(arguments, std::int32_t*);
        request->answer = va_arg(arguments, std::int32_t*);
        return request->items && request->count != 0 && request->flags && request->answer;
    default:
        // An unknown kind still takes one argument, so that the GUI thread is the one to refuse it.
        request->answer = va_arg(arguments, std::int32_t*);
        return request->answer != nullptr;
    }
}

}  // namespace

int gui_notification(const char* message, const char* title, std::int32_t kind, ...)
{
    trace_enter("gui_notification", &gui_module_table);
    if (!message || !title)
        return GUI_ERR_NULL_POINTER;
    notification_request request = {};
    request.message = message;
    request.title = title;
    request.kind = kind;
    va_list arguments;
    va_start(arguments, kind);
    bool complete = request_fill(&request, kind, arguments);
    va_end(arguments);
    if (!complete)
        return GUI_ERR_NULL_POINTER;
    // The semaphore starts unsignalled, as for control creation: the wait then really waits for
    // the GUI thread's release instead of resting on the synchronous send alone.
    return gui_request_send(GUI_MSG_NOTIFY, &request, &request.done, &request.result);
}

int gui_select_multiple_or(const char* prompt, const char* title, const char* const* items, std::uint32_t count,
                           std::int32_t* flags, const char* extra, std::int32_t* answer)
{
    trace_enter("gui_select_multiple_or", &gui_module_table);
    if (!prompt || !title || !items || count == 0 || !flags || !extra || !answer)
        return GUI_ERR_NULL_POINTER;
    notification_request request = {};
    request.message = prompt;
    request.title = title;
    request.kind = GUI_SELECT_MULTIPLE;
    request.items = items;
    request.count = count;
    request.flags = flags;
    request.answer = answer;
    request.extra = extra;
    return gui_request_send(GUI_MSG_NOTIFY, &request, &request.done, &request.result);
}

int notification_perform(const char* message, const char* title, std::int32_t kind, std::int32_t* answer,
                         const char* const* items, std::uint32_t initial_index, std::uint32_t count,
                         std::int32_t* flags, const char* extra)
{
    // Compared unsigned, so a negative kind is unknown as well.
    if (static_cast<std::uint32_t>(kind) > static_cast<std::uint32_t>(GUI_SELECT_MULTIPLE))
        return GUI_ERR_INIT;
    switch (kind) {
    case GUI_INFORMATION:
        return notification_information(message, title);
    case GUI_SELECT_ONE:
        return notification_select_one(message, title, items, count, initial_index, answer);
    case GUI_SELECT_MULTIPLE:
        return notification_select_multiple(message, title, items, count, flags, answer, extra);
    default:
        return notification_message_box(message, title, kind, answer);
    }
}
