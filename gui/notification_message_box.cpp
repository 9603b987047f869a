// Kinds 0 to 6: the system's message box with the kind's buttons, no icon and no owner, so the
// main window stays usable while the box is up.
#include "gui/internal.h"
#include "gui/notification.h"

namespace {

// Indexed by kind.
constexpr UINT kind_buttons[] = {
    MB_OK, MB_YESNO, MB_YESNOCANCEL, MB_OKCANCEL, MB_RETRYCANCEL, MB_ABORTRETRYIGNORE, MB_CANCELTRYCONTINUE,
};

struct answer_of_button {
    int button;
    std::int32_t answer;
};

constexpr answer_of_button answers[] = {
    {IDOK, GUI_ANSWER_OK},         {IDYES, GUI_ANSWER_YES},           {IDNO, GUI_ANSWER_NO},
    {IDCANCEL, GUI_ANSWER_CANCEL}, {IDRETRY, GUI_ANSWER_RETRY},       {IDABORT, GUI_ANSWER_ABORT},
    {IDIGNORE, GUI_ANSWER_IGNORE}, {IDTRYAGAIN, GUI_ANSWER_TRY_AGAIN}, {IDCONTINUE, GUI_ANSWER_CONTINUE},
};

}  // namespace

int notification_message_box(const char* message, const char* title, std::int32_t kind, std::int32_t* answer)
{
    if (kind < GUI_NOTIFY_OK || kind > GUI_NOTIFY_CANCEL_TRY_CONTINUE)
        return GUI_ERR_INIT;
    thread_trace.failed_call = "MessageBox";
    int button = MessageBoxA(nullptr, message, title, kind_buttons[kind]);
    if (button == 0) {
        gui_request_fail("MessageBox");
        return GUI_ERR_SYSCALL;
    }
    if (kind == GUI_NOTIFY_OK || !answer)
        return GUI_SUCCESS;
    // Any other result leaves the answer unwritten.
    for (const answer_of_button& entry : answers) {
        if (entry.button == button) {
            *answer = entry.answer;
            break;
        }
    }
    return GUI_SUCCESS;
}
