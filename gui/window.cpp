// The main window: its class, its creation from the configuration, and showing it.
#include "gui/internal.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr const char* class_name = "main_window_class";

// The configured icon group's image nearest the size the system uses for these metrics;
// null without an icon. Shared: the system keeps it for the process, nothing destroys it.
HICON icon_load(HINSTANCE instance, int width_metric, int height_metric)
{
    if (!gui_config.icon)
        return nullptr;
    return static_cast<HICON>(LoadImageA(instance, gui_config.icon, IMAGE_ICON, GetSystemMetrics(width_metric),
                                         GetSystemMetrics(height_metric), LR_SHARED));
}

bool class_register(HINSTANCE instance)
{
    WNDCLASSEXA description = {};
    description.cbSize = sizeof description;
    description.style = 0;
    description.lpfnWndProc = gui_main_window_proc;
    description.hInstance = instance;
    description.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    description.hbrBackground = gui_config.background;
    // Both sizes from the icon group: the small one drawn for its size, not the large one
    // shrunk by the system.
    description.hIcon = icon_load(instance, SM_CXICON, SM_CYICON);
    description.hIconSm = icon_load(instance, SM_CXSMICON, SM_CYSMICON);
    description.lpszClassName = class_name;
    return RegisterClassExA(&description) != 0;
}

// WS_EX_LAYERED is left out on purpose: a layered window that is never given its attributes is
// never drawn, and every part of the toolkit expects an ordinary visible window.
DWORD extended_style(std::uint32_t flags)
{
    DWORD style = WS_EX_COMPOSITED;
    if (flags & GUI_WINDOW_MODAL_FRAME)
        style |= WS_EX_DLGMODALFRAME;
    return style;
}

// No sizing border and no maximize box: the window has one fixed size.
DWORD window_style(std::uint32_t flags)
{
    DWORD style = WS_OVERLAPPED | WS_BORDER | WS_SYSMENU;
    if (!(flags & GUI_WINDOW_NO_MINIMIZE))
        style |= WS_MINIMIZEBOX;
    return style;
}

}  // namespace

void gui_window_size(const gui_window_config* config, int* width, int* height)
{
    RECT frame = {0, 0, 0, 0};
    if (!AdjustWindowRectEx(&frame, window_style(config->flags), FALSE, extended_style(config->flags)))
        frame = {0, 0, 0, 0};
    const int frame_width = static_cast<int>(frame.right - frame.left);
    const int frame_height = static_cast<int>(frame.bottom - frame.top);
    *width = gui_scale(config->width - frame_width) + frame_width;
    *height = gui_scale(config->height - frame_height) + frame_height;
}

void gui_window_position(const gui_window_config* config, int* x, int* y)
{
    if (config->x == -1 || config->y == -1) {
        *x = CW_USEDEFAULT;
        *y = CW_USEDEFAULT;
    } else {
        *x = config->x;
        *y = config->y;
    }
}

bool gui_window_create(HINSTANCE instance)
{
    // The progress bar's class lives in the common controls library, which registers it only
    // once the process has asked for it.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    if (!class_register(instance))
        return false;
    int x = 0;
    int y = 0;
    gui_window_position(&gui_config, &x, &y);
    int width = 0;
    int height = 0;
    gui_window_size(&gui_config, &width, &height);
    HWND window = CreateWindowExA(extended_style(gui_config.flags), class_name, gui_config.title,
                                  window_style(gui_config.flags), x, y, width, height, nullptr,
                                  nullptr, instance, nullptr);
    if (!window) {
        UnregisterClassA(class_name, instance);
        return false;
    }
    gui_instance = instance;
    gui_main_window = window;
    // 14 pixels at 96 DPI: the same point size on any screen.
    gui_fixed_font = CreateFontA(gui_scale(14), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, ANSI_CHARSET, 0, 0, 0, 0,
                                 "Courier New");
    if (gui_config.on_drop)
        DragAcceptFiles(window, TRUE);
    if (gui_config.system_menu_text && gui_config.on_system_menu) {
        // The menu copies the text. Without the item the window still works: nothing to report.
        HMENU menu = GetSystemMenu(window, FALSE);
        if (menu && AppendMenuA(menu, MF_SEPARATOR, 0, nullptr))
            AppendMenuA(menu, MF_STRING, GUI_SYSTEM_MENU_COMMAND, gui_config.system_menu_text);
    }
    return true;
}

void gui_window_show()
{
    HWND window = gui_main_window;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    // Without this the window itself holds the focus, and the keyboard does nothing until the
    // user has clicked a control or pressed Tab.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        LONG style = GetWindowLongA(child, GWL_STYLE);
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) {
            SendMessageA(window, GUI_MSG_SET_FOCUS, 0, reinterpret_cast<LPARAM>(child));
            break;
        }
    }
}

int gui_window_open(unsigned int count, const char* const* paths)
{
    trace_enter("gui_window_open", &gui_module_table);
    if (!paths)
        return GUI_ERR_NULL_POINTER;
    std::size_t bytes = offsetof(gui_open_paths, paths);
    for (unsigned int i = 0; i < count; ++i) {
        if (!paths[i])
            return GUI_ERR_NULL_POINTER;
        std::size_t length = std::strlen(paths[i]) + 1;
        if (bytes > SIZE_MAX - sizeof(char*) - length)
            return GUI_ERR_MALLOC;
        bytes += sizeof(char*) + length;
    }
    HWND window = gui_main_window;
    if (count == 0 || !gui_config.on_drop || !window)
        return GUI_ERR_INIT;
    auto* block = static_cast<gui_open_paths*>(gui_mem_alloc(bytes));
    if (!block)
        return GUI_ERR_MALLOC;
    block->count = count;
    char* text = reinterpret_cast<char*>(block->paths + count);
    for (unsigned int i = 0; i < count; ++i) {
        std::size_t length = std::strlen(paths[i]) + 1;
        std::memcpy(text, paths[i], length);
        block->paths[i] = text;
        text += length;
    }
    thread_trace.failed_call = "PostMessage";
    if (!PostMessageA(window, GUI_MSG_OPEN_PATHS, 0, reinterpret_cast<LPARAM>(block))) {
        gui_mem_free(block);
        return GUI_ERR_SYSCALL;
    }
    return GUI_SUCCESS;
}

void gui_window_activate(HWND window)
{
    SetForegroundWindow(window);
    SetActiveWindow(window);
}

void gui_window_foreground()
{
    SetForegroundWindow(gui_main_window);
}

void gui_window_unregister(HINSTANCE instance)
{
    UnregisterClassA(class_name, instance);
}
