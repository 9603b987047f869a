// Taskbar progress: refused until the taskbar list exists, then carried to it; and what Wine's
// taskbar list answers.
#include "gui/internal.h"
#include "gui/taskbar.h"
#include "tests/gui/dialog_driver.h"

#include <gtest/gtest.h>

namespace {

class taskbar : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(driver_main_window_create()); }
    void TearDown() override { driver_main_window_destroy(); }
};

// The taskbar list lives for the whole process, so one test walks through its life.
TEST_F(taskbar, refused_before_the_list_exists_then_carried_to_it)
{
    ASSERT_EQ(gui_taskbar_ready, 0);
    ASSERT_EQ(gui_taskbar, nullptr);

    // Before the button exists: refused for every state, the last error left alone.
    for (int state : {GUI_TASKBAR_INDETERMINATE, GUI_TASKBAR_NOPROGRESS, GUI_TASKBAR_ERROR}) {
        thread_trace.callee = nullptr;
        thread_trace.module = nullptr;
        thread_trace.failed_call = nullptr;
        SetLastError(12345);
        int result = gui_taskbar_progressbar_state(state);
        DWORD error = GetLastError();
        EXPECT_EQ(result, GUI_ERR_SYSCALL) << state;
        EXPECT_STREQ(thread_trace.failed_call, "ITaskbarList3::SetProgressState") << state;
        EXPECT_STREQ(thread_trace.callee, "gui_taskbar_progressbar_state") << state;
        EXPECT_EQ(thread_trace.module, &gui_module_table) << state;
        EXPECT_EQ(error, 12345u) << state;
    }
    EXPECT_EQ(gui_taskbar_set_state(gui_main_window, GUI_TASKBAR_INDETERMINATE), E_FAIL);

    // The taskbar announces the button with its registered message; the main window procedure
    // creates the list then. (Wine's desktop never sends it, so the test does.)
    UINT created = RegisterWindowMessageA("TaskbarButtonCreated");
    ASSERT_NE(created, 0u);
    SendMessageA(gui_main_window, created, 0, 0);
    ASSERT_EQ(gui_taskbar_ready, 1) << "the taskbar list could not be created";
    ASSERT_NE(gui_taskbar, nullptr);
    ITaskbarList3* first = gui_taskbar;

    // Indeterminate while working, none at the end: the sequence the extraction uses.
    for (int state : {GUI_TASKBAR_INDETERMINATE, GUI_TASKBAR_NOPROGRESS, GUI_TASKBAR_NORMAL, GUI_TASKBAR_ERROR,
                      GUI_TASKBAR_PAUSED, GUI_TASKBAR_NOPROGRESS}) {
        thread_trace.failed_call = nullptr;
        EXPECT_EQ(gui_taskbar_progressbar_state(state), GUI_SUCCESS) << state;
        EXPECT_EQ(thread_trace.failed_call, nullptr) << state;
    }

    // A later announcement (the taskbar was recreated) finds OLE already initialised on this
    // thread: S_FALSE, and the list created first stays in use.
    EXPECT_EQ(gui_taskbar_init(), S_FALSE);
    EXPECT_EQ(gui_taskbar, first);
    EXPECT_EQ(gui_taskbar_progressbar_state(GUI_TASKBAR_INDETERMINATE), GUI_SUCCESS);
}

// A state the platform refuses is reported like a missing list. Wine's taskbar list accepts every
// value (its SetProgressState does nothing and answers S_OK), so a stand-in that refuses what is
// no TBPF value, as Windows does with E_INVALIDARG, takes its place here.
class refusing_taskbar : public ITaskbarList3 {
public:
    HWND window = nullptr;
    int state = -1;

    HRESULT STDMETHODCALLTYPE SetProgressState(HWND hwnd, TBPFLAG flags) override
    {
        int value = static_cast<int>(flags);
        if (value != 0 && value != 1 && value != 2 && value != 4 && value != 8)
            return E_INVALIDARG;
        window = hwnd;
        state = value;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE HrInit() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }
};

TEST_F(taskbar, a_refused_state_is_a_system_call_error)
{
    refusing_taskbar stand_in;
    gui_taskbar = &stand_in;
    gui_taskbar_ready = 1;
    struct state_case {
        int state;
        int result;
    };
    const state_case cases[] = {
        {GUI_TASKBAR_INDETERMINATE, GUI_SUCCESS}, {3, GUI_ERR_SYSCALL}, {GUI_TASKBAR_NOPROGRESS, GUI_SUCCESS},
        {-1, GUI_ERR_SYSCALL},                    {16, GUI_ERR_SYSCALL}, {GUI_TASKBAR_PAUSED, GUI_SUCCESS},
    };
    for (const state_case& entry : cases) {
        int before = stand_in.state;
        thread_trace.failed_call = nullptr;
        SetLastError(777);
        int result = gui_taskbar_progressbar_state(entry.state);
        EXPECT_EQ(GetLastError(), 777u) << entry.state;
        EXPECT_EQ(result, entry.result) << entry.state;
        if (entry.result == GUI_SUCCESS) {
            EXPECT_EQ(stand_in.state, entry.state);
            EXPECT_EQ(stand_in.window, gui_main_window);
            EXPECT_EQ(thread_trace.failed_call, nullptr) << entry.state;
        } else {
            EXPECT_EQ(stand_in.state, before);
            EXPECT_STREQ(thread_trace.failed_call, "ITaskbarList3::SetProgressState") << entry.state;
        }
    }
    gui_taskbar = nullptr;
    gui_taskbar_ready = 0;
}

}  // namespace
