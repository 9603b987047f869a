// Choice dialogs with more items than the work area has room for: up to the count that fits
// the dialog keeps its usual layout; one more and it stays inside the work area (less a
// margin of 16 pixels), shows as many rows as fit, and its items scroll in a band of their own
// between the prompt and the buttons: by the scroll bar, by the mouse wheel, and when the
// keyboard focus lands on an item out of view. Clicks on items in the band still answer. A
// prompt that needs more than the 29 pixels above the first item moves everything below it
// down by as much; near the bottom of the work area the dialog moves up only where OK would
// otherwise be off it.
#include "gui/internal.h"
#include "gui/notification.h"
#include "tests/gui/dialog_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int margin = 16;
constexpr int row = 18;
constexpr int first_item_id = 4;
constexpr std::int32_t untouched = 0x5A5A5A5A;

class choice_scroll : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(driver_main_window_create()); }
    void TearDown() override { driver_main_window_destroy(); }
};

RECT work_area()
{
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromWindow(gui_main_window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}

// The most rows a dialog of 96 + 18 n pixels shows inside the work area less its margins.
int rows_that_fit()
{
    RECT work = work_area();
    return (work.bottom - work.top - 2 * margin - 96) / row;
}

HWND band_of(HWND dialog)
{
    return FindWindowExA(dialog, nullptr, "GUI_SELECT_ITEMS", nullptr);
}

HWND item_of(HWND dialog, int i)
{
    HWND band = band_of(dialog);
    return GetDlgItem(band ? band : dialog, i + first_item_id);
}

// The row the band shows first, from where item 0 lies in it.
int first_row(HWND dialog)
{
    return -driver_child_rect(item_of(dialog, 0)).top / row;
}

int scroll_position(HWND band)
{
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    GetScrollInfo(band, SB_VERT, &info);
    return info.nPos;
}

// Every item where the band's first row puts it: row i - first at x 7.
bool rows_from(HWND dialog, int first, int count)
{
    for (int i = 0; i < count; ++i) {
        RECT place = driver_child_rect(item_of(dialog, i));
        if (place.left != 7 || place.top != row * (i - first))
            return false;
    }
    return true;
}

// ---- Layout: the count that fits, and one more ----

struct layout_seen {
    RECT dialog = {};
    RECT client = {};
    HWND band = nullptr;
    RECT band_place = {};
    RECT band_client = {};
    DWORD band_style = 0;
    DWORD band_extended = 0;
    SCROLLINFO scroll = {};
    RECT ok = {};
    RECT cancel = {};
    std::vector<RECT> items;
    std::vector<DWORD> item_styles;
    std::vector<HWND> item_parents;
};

layout_seen layout_of(std::uint32_t count)
{
    std::vector<const char*> texts = driver_item_texts(count);
    std::vector<std::int32_t> flags(count, 0);
    std::int32_t answer = untouched;
    layout_seen seen;
    {
        driver_checker checker([&] {
            HWND dialog = driver_window_wait("GUI_SELECT_MULTIPLE", "Layout");
            GetWindowRect(dialog, &seen.dialog);
            GetClientRect(dialog, &seen.client);
            seen.band = band_of(dialog);
            if (seen.band) {
                seen.band_place = driver_child_rect(seen.band);
                GetClientRect(seen.band, &seen.band_client);
                seen.band_style = static_cast<DWORD>(GetWindowLongA(seen.band, GWL_STYLE));
                seen.band_extended = static_cast<DWORD>(GetWindowLongA(seen.band, GWL_EXSTYLE));
                seen.scroll.cbSize = sizeof seen.scroll;
                seen.scroll.fMask = SIF_ALL;
                GetScrollInfo(seen.band, SB_VERT, &seen.scroll);
            }
            seen.ok = driver_child_rect(GetDlgItem(dialog, IDOK));
            seen.cancel = driver_child_rect(GetDlgItem(dialog, IDCANCEL));
            for (std::uint32_t i = 0; i < count; ++i) {
                HWND item = item_of(dialog, static_cast<int>(i));
                seen.items.push_back(driver_child_rect(item));
                seen.item_styles.push_back(static_cast<DWORD>(GetWindowLongA(item, GWL_STYLE)));
                seen.item_parents.push_back(GetParent(item));
            }
            driver_click(GetDlgItem(dialog, IDCANCEL));
            driver_window_gone_wait(dialog);
        });
        EXPECT_EQ(gui_notification("Prompt", "Layout", GUI_SELECT_MULTIPLE, texts.data(), count, flags.data(), &answer),
                  GUI_SUCCESS);
    }
    return seen;
}

TEST_F(choice_scroll, the_count_that_fits_keeps_the_usual_layout)
{
    const int n = rows_that_fit();
    ASSERT_GT(n, 1);
    layout_seen seen = layout_of(static_cast<std::uint32_t>(n));
    EXPECT_EQ(seen.band, nullptr);
    EXPECT_EQ(seen.dialog.bottom - seen.dialog.top, 96 + row * n);
    EXPECT_EQ(seen.ok.top, 36 + row * n);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(seen.items[static_cast<std::size_t>(i)].top, 32 + row * i) << i;
        EXPECT_EQ(seen.item_styles[static_cast<std::size_t>(i)], 0x50010002u) << i;
    }
}

TEST_F(choice_scroll, one_more_scrolls_in_a_band_inside_the_work_area)
{
    const int n = rows_that_fit();
    const int count = n + 1;
    layout_seen seen = layout_of(static_cast<std::uint32_t>(count));
    RECT work = work_area();
    // As tall as n rows, within the work area less its margins.
    EXPECT_EQ(seen.dialog.bottom - seen.dialog.top, 96 + row * n);
    EXPECT_GE(seen.dialog.top, work.top + margin);
    EXPECT_LE(seen.dialog.bottom, work.bottom - margin);
    // OK and Cancel where a dialog of n rows has them: in view.
    const int w = seen.client.right;
    EXPECT_EQ(seen.ok.left, 9);
    EXPECT_EQ(seen.ok.top, 36 + row * n);
    EXPECT_EQ(seen.cancel.left, w - 95);
    EXPECT_EQ(seen.cancel.top, 36 + row * n);
    ASSERT_NE(seen.band, nullptr);
    RECT band_wanted = {0, 32, w, 32 + row * n};
    EXPECT_TRUE(EqualRect(&seen.band_place, &band_wanted))
        << seen.band_place.left << "," << seen.band_place.top << "," << seen.band_place.right << ","
        << seen.band_place.bottom;
    EXPECT_EQ(seen.band_style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_VSCROLL));
    EXPECT_NE(seen.band_extended & WS_EX_CONTROLPARENT, 0u) << "Tab would not reach the items";
    EXPECT_EQ(seen.scroll.nMin, 0);
    EXPECT_EQ(seen.scroll.nMax, count - 1);
    EXPECT_EQ(seen.scroll.nPage, static_cast<UINT>(n));
    EXPECT_EQ(seen.scroll.nPos, 0);
    for (int i = 0; i < count; ++i) {
        const RECT& place = seen.items[static_cast<std::size_t>(i)];
        EXPECT_EQ(seen.item_parents[static_cast<std::size_t>(i)], seen.band) << i;
        EXPECT_EQ(place.left, 7) << i;
        EXPECT_EQ(place.top, row * i) << i;
        EXPECT_EQ(place.right, seen.band_client.right) << i;
        EXPECT_EQ(place.bottom - place.top, row) << i;
        // The band hears of the focus through BS_NOTIFY; the rest as in a dialog that fits.
        EXPECT_EQ(seen.item_styles[static_cast<std::size_t>(i)], 0x50010002u | BS_NOTIFY) << i;
    }
}

// ---- Scrolling ----

TEST_F(choice_scroll, scroll_bar_wheel_and_focus_move_the_rows)
{
    const int n = rows_that_fit();
    const int count = n + 20;
    const int last = count - n;
    UINT lines = 3;
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    const int notch = static_cast<int>(lines < static_cast<UINT>(n) ? lines : static_cast<UINT>(n));
    std::vector<const char*> texts = driver_item_texts(static_cast<std::size_t>(count));
    std::vector<std::int32_t> flags(static_cast<std::size_t>(count), 0);
    std::vector<std::string> wrong;
    std::int32_t answer = untouched;
    {
        driver_checker checker([&] {
            HWND dialog = driver_window_wait("GUI_SELECT_MULTIPLE", "Scroll");
            HWND band = band_of(dialog);
            if (!band)
                driver_give_up("no band");
            auto expect_rows = [&](const std::string& step, int first) {
                driver_gui_drain();
                if (!rows_from(dialog, first, count) || scroll_position(band) != first)
                    wrong.push_back(step + ": rows from " + std::to_string(first_row(dialog)) + ", scroll bar at " +
                                    std::to_string(scroll_position(band)) + ", not " + std::to_string(first));
            };
            struct bar_step {
                const char* name;
                WORD request;
                int first;
            };
            const bar_step bar[] = {
                {"line down", SB_LINEDOWN, 1},         {"page down", SB_PAGEDOWN, 1 + n < last ? 1 + n : last},
                {"bottom", SB_BOTTOM, last},           {"line down at the bottom", SB_LINEDOWN, last},
                {"line up", SB_LINEUP, last - 1},      {"top", SB_TOP, 0},
                {"line up at the top", SB_LINEUP, 0},  {"page up at the top", SB_PAGEUP, 0},
            };
            for (const bar_step& step : bar) {
                PostMessageA(band, WM_VSCROLL, MAKEWPARAM(step.request, 0), 0);
                expect_rows(step.name, step.first);
            }
            // The wheel reaches the dialog itself while it has the focus; half notches add up.
            PostMessageA(dialog, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
            expect_rows("a notch down", notch);
            PostMessageA(dialog, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA / 2)), 0);
            PostMessageA(dialog, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA / 2)), 0);
            expect_rows("two half notches down", 2 * notch);
            PostMessageA(dialog, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(2 * WHEEL_DELTA)), 0);
            expect_rows("two notches up", 0);
            // The focus: it starts on the first item, and Tab goes on through the items; the
            // first item below the band's last row brings that row into view, and nothing is
            // ticked by it.
            for (int tab = 0; tab < n; ++tab) {
                HWND focus = driver_gui_focus();
                driver_key(focus ? focus : dialog, VK_TAB);
            }
            driver_gui_drain();
            if (driver_gui_focus() != item_of(dialog, n))
                wrong.push_back("Tab did not reach item " + std::to_string(n));
            expect_rows("the focus on the item below the band", 1);
            // Up from the first row shown brings the row above it back into view.
            for (int up = 0; up < n; ++up) {
                driver_key(driver_gui_focus(), VK_UP);
                driver_gui_drain();
            }
            driver_gui_drain();
            if (driver_gui_focus() != item_of(dialog, 0))
                wrong.push_back("Up did not reach item 0");
            expect_rows("Up to the first item", 0);
            // And Down to the item below the band, as Tab did.
            for (int down = 0; down < n; ++down) {
                driver_key(driver_gui_focus(), VK_DOWN);
                driver_gui_drain();
            }
            driver_gui_drain();
            if (driver_gui_focus() != item_of(dialog, n))
                wrong.push_back("Down did not reach item " + std::to_string(n));
            expect_rows("Down to the item below the band", 1);
            // The wheel from a focused item, through the band.
            PostMessageA(item_of(dialog, n), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
            expect_rows("a notch down from the item", 1 + notch);
            // Back to the top, the focus still on item n: a click on the item at the band's top
            // brings nothing into view but ticks it.
            PostMessageA(band, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
            expect_rows("top again", 0);
            driver_click(item_of(dialog, 1));
            driver_click(item_of(dialog, n - 1));
            driver_gui_drain();
            expect_rows("clicks on shown items", 0);
            driver_click(GetDlgItem(dialog, IDOK));
            driver_window_gone_wait(dialog);
        });
        EXPECT_EQ(gui_notification("Prompt", "Scroll", GUI_SELECT_MULTIPLE, texts.data(),
                                   static_cast<std::uint32_t>(count), flags.data(), &answer),
                  GUI_SUCCESS);
    }
    for (const std::string& w : wrong)
        ADD_FAILURE() << w;
    EXPECT_EQ(answer, 1);
    std::vector<std::int32_t> wanted(static_cast<std::size_t>(count), 0);
    wanted[1] = 1;
    wanted[static_cast<std::size_t>(n - 1)] = 1;
    EXPECT_EQ(flags, wanted) << "only the clicks tick, not the focus";
}

// Kind 8 in a band: a radio button scrolled into view and clicked is the answer.
TEST_F(choice_scroll, a_radio_button_below_the_first_rows_is_the_answer)
{
    const int n = rows_that_fit();
    const int count = n + 5;
    std::vector<const char*> texts = driver_item_texts(static_cast<std::size_t>(count));
    std::int32_t answer = untouched;
    int result = 0;
    {
        driver_checker checker([&] {
            HWND dialog = driver_window_wait("GUI_SELECT_ONE", "Radio");
            PostMessageA(band_of(dialog), WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
            driver_gui_drain();
            driver_click(item_of(dialog, count - 1));
            driver_click(GetDlgItem(dialog, IDOK));
            driver_window_gone_wait(dialog);
        });
        result = gui_notification("Prompt", "Radio", GUI_SELECT_ONE, texts.data(), static_cast<std::uint32_t>(count),
                                  0u, &answer);
    }
    EXPECT_EQ(result, GUI_SUCCESS);
    EXPECT_EQ(answer, count - 1);
}

// ---- A refused band or item ----

int creations_left;

LRESULT CALLBACK creation_watch(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HCBT_CREATEWND && creations_left > 0 && --creations_left == 0) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return 1;
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Windows of a scrolling dialog in creation order: the dialog, the prompt, OK, Cancel, the band,
// the items in it.
TEST_F(choice_scroll, a_refused_band_or_item_leaves_nothing_behind)
{
    const int count = rows_that_fit() + 3;
    std::vector<const char*> texts = driver_item_texts(static_cast<std::size_t>(count));
    std::vector<std::int32_t> flags(static_cast<std::size_t>(count), 0);
    HHOOK hook = SetWindowsHookExA(WH_CBT, creation_watch, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    for (int refused : {5, 6, 5 + count}) {
        std::int32_t answer = untouched;
        std::int32_t live = gui_mem_live();
        driver_nothing_shown watch;
        creations_left = refused;
        int result = gui_notification("M", "T", GUI_SELECT_MULTIPLE, texts.data(), static_cast<std::uint32_t>(count),
                                      flags.data(), &answer);
        DWORD error = GetLastError();
        creations_left = 0;
        EXPECT_TRUE(watch.stop()) << refused;
        EXPECT_EQ(result, GUI_ERR_SYSCALL) << refused;
        EXPECT_STREQ(thread_trace.failed_call, "CreateWindow") << refused;
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA)) << refused;
        EXPECT_EQ(answer, untouched) << refused;
        EXPECT_FALSE(driver_thread_has_window("GUI_SELECT_MULTIPLE")) << refused;
        EXPECT_FALSE(driver_thread_has_window("GUI_SELECT_ITEMS")) << refused;
        EXPECT_TRUE(IsWindowEnabled(gui_main_window)) << refused;
        EXPECT_EQ(gui_mem_live(), live) << refused;
    }
    UnhookWindowsHookEx(hook);
}

}  // namespace

// ---- The prompt's height, and the move up near the bottom of the work area ----

// What a checker sees of a three-item dialog: its rectangle, its client origin on the screen,
// and its children's places.
struct prompt_seen {
    RECT dialog = {};
    POINT client_origin = {};
    int client_width = 0;
    RECT prompt = {};
    RECT ok = {};
    RECT cancel = {};
    HWND band = nullptr;
    std::vector<RECT> items;
};

prompt_seen prompt_layout(const char* prompt, std::uint32_t count, int main_y = driver_main_y)
{
    prompt_seen seen;
    // Moved rather than made anew: the dialog is centred on where the main window is now.
    SetWindowPos(gui_main_window, nullptr, driver_main_x, main_y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    std::vector<const char*> texts = driver_item_texts(count);
    std::vector<std::int32_t> flags(count, 0);
    std::int32_t answer = untouched;
    {
        driver_checker checker([&] {
            HWND dialog = driver_window_wait("GUI_SELECT_MULTIPLE", "Prompt");
            GetWindowRect(dialog, &seen.dialog);
            ClientToScreen(dialog, &seen.client_origin);
            RECT client = {};
            GetClientRect(dialog, &client);
            seen.client_width = client.right;
            seen.prompt = driver_child_rect(GetDlgItem(dialog, 3));
            seen.ok = driver_child_rect(GetDlgItem(dialog, IDOK));
            seen.cancel = driver_child_rect(GetDlgItem(dialog, IDCANCEL));
            seen.band = band_of(dialog);
            if (!seen.band) {
                for (std::uint32_t i = 0; i < count; ++i)
                    seen.items.push_back(driver_child_rect(item_of(dialog, static_cast<int>(i))));
            }
            driver_click(GetDlgItem(dialog, IDCANCEL));
            driver_window_gone_wait(dialog);
        });
        EXPECT_EQ(gui_notification(prompt, "Prompt", GUI_SELECT_MULTIPLE, texts.data(), count, flags.data(), &answer),
                  GUI_SUCCESS);
    }
    return seen;
}

// The height the text takes at this width in the dialogs' font, as a static control draws it.
int text_height(const char* text, int width)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT needed = {0, 0, width, 0};
    DrawTextA(dc, text, -1, &needed, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    return needed.bottom - needed.top;
}

const char program_prompt[] = "This game contains multiple ELF files\nPlease select from the following";

TEST_F(choice_scroll, a_prompt_taller_than_its_place_moves_everything_below_it_down)
{
    constexpr std::uint32_t n = 3;
    const std::string many_lines = [] {
        std::string text;
        for (int line = 0; line < 200; ++line)
            text += "A line of the prompt\n";
        return text;
    }();
    const struct {
        const char* name;
        const char* prompt;
        bool grows;
    } cases[] = {
        {"one short line: the usual 30 pixels", "Choose, please", false},
        {"two lines that fit", "Choose\nplease", false},
        {"the program's own prompt: three lines", program_prompt, true},
    };
    for (const auto& c : cases) {
        prompt_seen seen = prompt_layout(c.prompt, n);
        const int w = seen.client_width;
        const int needed = text_height(c.prompt, w - 7);
        const int extra = needed > 29 ? needed - 29 : 0;
        EXPECT_EQ(extra > 0, c.grows) << c.name << ": the text needs " << needed << " pixels";
        const int h = 96 + row * static_cast<int>(n) + extra;
        RECT dialog_wanted = {driver_main_x + 110, driver_main_y + (300 - h) / 2, driver_main_x + 310,
                              driver_main_y + (300 - h) / 2 + h};
        EXPECT_TRUE(EqualRect(&seen.dialog, &dialog_wanted))
            << c.name << ": at " << seen.dialog.left << "," << seen.dialog.top << "," << seen.dialog.right << ","
            << seen.dialog.bottom;
        RECT prompt_wanted = {7, 3, w, 33 + extra};
        EXPECT_TRUE(EqualRect(&seen.prompt, &prompt_wanted)) << c.name << ": prompt to " << seen.prompt.bottom;
        EXPECT_EQ(seen.ok.top, 36 + row * static_cast<int>(n) + extra) << c.name;
        EXPECT_EQ(seen.cancel.top, seen.ok.top) << c.name;
        ASSERT_EQ(seen.items.size(), n) << c.name;
        for (std::uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(seen.items[i].top, 32 + extra + row * static_cast<int>(i)) << c.name << ": item " << i;
        // The text's last line ends above the first item, not a pixel of it under the item.
        EXPECT_LE(3 + needed, seen.items[0].top) << c.name;
    }

    // A prompt of more lines than the screen has room for grows only as far as one row of items
    // still shows; the items scroll, and OK stays in the work area.
    prompt_seen seen = prompt_layout(many_lines.c_str(), n);
    RECT work = work_area();
    EXPECT_NE(seen.band, nullptr) << "the items of a dialog with a huge prompt do not scroll";
    EXPECT_GE(seen.dialog.top, work.top + margin);
    EXPECT_LE(seen.dialog.bottom, work.bottom - margin);
    EXPECT_EQ(seen.dialog.bottom - seen.dialog.top, work.bottom - work.top - 2 * margin);
    EXPECT_EQ(seen.ok.top, 36 + row + (seen.prompt.bottom - 33));
}

// The dialog moves up only where OK would pass the bottom of the work area: with OK's bottom
// exactly on that edge it stays where it is centred; a pixel lower, it moves up, keeping the
// margin below. Both with the usual prompt and with one that needs more room.
TEST_F(choice_scroll, it_moves_up_only_where_ok_would_leave_the_work_area)
{
    constexpr std::uint32_t n = 3;
    const RECT work = work_area();
    // The caption and frame above a pop-up's client area.
    RECT frame = {0, 0, 0, 0};
    ASSERT_TRUE(AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE,
                                   WS_EX_DLGMODALFRAME | WS_EX_COMPOSITED));
    for (const char* prompt : {"Prompt", program_prompt}) {
        const int needed = text_height(prompt, 200 - (frame.right - frame.left) - 7);
        const int extra = needed > 29 ? needed - 29 : 0;
        const int h = 96 + row * static_cast<int>(n) + extra;
        const int centre_offset = (300 - h) / 2;  // the dialog's top below the main window's
        // OK's bottom, from the dialog's top.
        const int ok_bottom = -frame.top + 36 + row * static_cast<int>(n) + extra + 24;
        const int fits_y = work.bottom - ok_bottom - centre_offset;
        const struct {
            const char* name;
            int main_y;
            int dialog_top;
        } cases[] = {
            {"OK's bottom on the work area's edge: centred", fits_y, fits_y + centre_offset},
            {"a pixel below it: moved up, the margin kept", fits_y + 1, work.bottom - margin - h},
        };
        for (const auto& c : cases) {
            prompt_seen seen = prompt_layout(prompt, n, c.main_y);
            EXPECT_EQ(seen.dialog.top, c.dialog_top) << prompt << ": " << c.name;
            EXPECT_EQ(seen.dialog.bottom - seen.dialog.top, h) << prompt << ": " << c.name;
            EXPECT_EQ(seen.client_origin.y - seen.dialog.top + seen.ok.bottom, ok_bottom) << prompt << ": " << c.name;
        }
    }
}
