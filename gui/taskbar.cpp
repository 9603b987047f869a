// The taskbar button's progress state, through the shell's taskbar list. The OLE library is
// loaded at run time, so the program carries no link-time dependency on it.
#include "gui/taskbar.h"
#include "gui/internal.h"

ITaskbarList3* gui_taskbar;
int gui_taskbar_ready;

namespace {

// The published identifiers, spelled out so that no import library is needed for them.
constexpr CLSID taskbar_list_class = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
constexpr IID taskbar_list3_interface = {0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};

using ole_initialize_fn = HRESULT(WINAPI*)(void* reserved);
using co_create_instance_fn = HRESULT(WINAPI*)(REFCLSID, IUnknown*, DWORD, REFIID, void**);

}  // namespace

long gui_taskbar_init()
{
    HMODULE ole = LoadLibraryA("ole32.dll");
    if (!ole)
        return E_FAIL;
    auto ole_initialize = reinterpret_cast<ole_initialize_fn>(reinterpret_cast<void*>(GetProcAddress(ole, "OleInitialize")));
    auto co_create_instance =
        reinterpret_cast<co_create_instance_fn>(reinterpret_cast<void*>(GetProcAddress(ole, "CoCreateInstance")));
    if (!ole_initialize || !co_create_instance)
        return E_FAIL;
    // S_FALSE too stops here: OLE was initialised on this thread by an earlier call, which
    // created (or failed to create) the one taskbar list of the run.
    HRESULT initialised = ole_initialize(nullptr);
    if (initialised != S_OK)
        return initialised;
    void* created = nullptr;
    HRESULT result = co_create_instance(taskbar_list_class, nullptr,
                                        CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                        taskbar_list3_interface, &created);
    if (result != S_OK)
        return result;
    gui_taskbar = static_cast<ITaskbarList3*>(created);
    gui_taskbar_ready = 1;
    return S_OK;
}

HRESULT gui_taskbar_set_state(HWND window, int state)
{
    if (!gui_taskbar_ready)
        return E_FAIL;
    return gui_taskbar->SetProgressState(window, static_cast<TBPFLAG>(state));
}

int gui_taskbar_progressbar_state(int state)
{
    trace_enter("gui_taskbar_progressbar_state", &gui_module_table);
    if (gui_taskbar_set_state(gui_main_window, state) != S_OK) {
        // An HRESULT is no system error number: the last error stays as it was.
        thread_trace.failed_call = "ITaskbarList3::SetProgressState";
        return GUI_ERR_SYSCALL;
    }
    return GUI_SUCCESS;
}
