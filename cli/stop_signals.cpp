#include "cli/stop_signals.h"

#include "platform/stop_request.h"

#include <csignal>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

#if defined(_WIN32)
BOOL WINAPI on_console_control(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // The second press finds the first still pending: the default handler then ends the
    // process, as the user insists.
    if (stop_requested() != 0)
        return FALSE;
    stop_request(SIGINT);
    return TRUE;
}
#else
void on_signal(int number)
{
    stop_request(number);
}
#endif

}  // namespace

stop_signals_saved stop_signals_install()
{
#if defined(_WIN32)
    return {SetConsoleCtrlHandler(on_console_control, TRUE) != 0};
#else
    stop_signals_saved saved{};
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Back to the default after the first: a second Ctrl-C ends a run stuck in a slow read.
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
    for (auto [number, old] : {std::pair{SIGINT, &saved.interrupt}, std::pair{SIGTERM, &saved.terminate}}) {
        sigaction(number, nullptr, old);
        if (old->sa_handler != SIG_IGN)
            sigaction(number, &action, nullptr);
    }
    saved.installed = true;
    return saved;
#endif
}

void stop_signals_restore(const stop_signals_saved& saved)
{
    if (!saved.installed)
        return;
#if defined(_WIN32)
    SetConsoleCtrlHandler(on_console_control, FALSE);
#else
    sigaction(SIGINT, &saved.interrupt, nullptr);
    sigaction(SIGTERM, &saved.terminate, nullptr);
#endif
}

int stop_exit_code(int reason)
{
#if !defined(_WIN32)
    if (reason == SIGTERM)
        return 128 + SIGTERM;
#endif
    (void)reason;
    return 128 + 2;  // SIGINT's number on every system shells run on
}
