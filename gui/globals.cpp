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
