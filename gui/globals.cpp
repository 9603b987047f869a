// The toolkit's process-wide state, one instance each for the whole run.
#include "gui/internal.h"

gui_window_config gui_config;
std::atomic<HWND> gui_main_window;
HINSTANCE gui_instance;
HFONT gui_fixed_font;
gui_control* gui_controls;
DWORD gui_last_error;
const char* gui_failing_call;
HWND gui_focus_window;
UINT gui_taskbar_message;
HBITMAP gui_item_image;

int gui_dpi()
{
    // Read once: a process that did not ask for per-monitor awareness keeps the DPI it started with.
    static const int dpi = [] {
        HDC screen = GetDC(nullptr);
        if (!screen)
            return 96;
        int pixels = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        return pixels > 0 ? pixels : 96;
    }();
    return dpi;
}

int gui_scale(int designed)
{
    return MulDiv(designed, gui_dpi(), 96);
}
