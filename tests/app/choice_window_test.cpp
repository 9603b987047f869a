// quorvane.exe's "Select ELF File" window end to end, driven from this separate program: the
// process ends when its window is closed while the choice is up, a choice with nothing ticked
// saves nothing, and a disc with more executables than the screen has room for offers every
// one of them in a window that fits, scrolling, and saves the ticked ones in order.
#include "tests/app/window_driver.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string fixtures = "..\\fixtures\\";

// Bounded polling for what the other process does on its own time.
template <class Condition>
bool eventually(Condition condition, DWORD bound_ms = 10000)
{
    ULONGLONG end = GetTickCount64() + bound_ms;
    while (GetTickCount64() < end) {
        if (condition())
            return true;
        Sleep(2);
    }
    return condition();
}

LRESULT check_state(HWND item)
{
    DWORD_PTR state = 0;
    SendMessageTimeoutA(item, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
    return static_cast<LRESULT>(state);
}

// The dialog ticks its first item by a posted message, so the tick may come a moment after
// the window.
bool first_tick_shown(HWND choice)
{
    return eventually([&] { return check_state(choice_item(choice, 0)) == BST_CHECKED; });
}

}  // namespace

// A close request to the disabled main window (taskkill without /f, a logoff, an automation
// tool) destroys it and the choice window it owns; the process must still end, and normally.
TEST(ChoiceWindow, ClosingTheWindowWhileTheChoiceIsUpEndsTheProcess)
{
    const struct {
        const char* name;
        bool every_window;
    } cases[] = {
        {"WM_CLOSE to the main window", false},
        // The choice window's own close step comes first, then the main window's destruction.
        {"WM_CLOSE to every window, as taskkill sends it", true},
    };
    for (const auto& c : cases) {
        quorvane_process app;
        ASSERT_TRUE(app.started()) << c.name;
        open_image(app, fixtures + "boot_xorriso.iso");
        HWND choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File");
        ASSERT_NE(choice, nullptr) << c.name;
        ASSERT_FALSE(IsWindowEnabled(app.main())) << c.name << ": the main window is disabled under the choice";
        if (c.every_window)
            app.close_every_window();
        else
            PostMessageA(app.main(), WM_CLOSE, 0, 0);
        DWORD code = 1;
        EXPECT_TRUE(app.wait_exit(10000, &code)) << c.name << ": still running 10 s after the close";
        EXPECT_EQ(code, 0u) << c.name;
    }
}

TEST(ChoiceWindow, ConfirmingWithNothingTickedSavesNothing)
{
    quorvane_process app;
    ASSERT_TRUE(app.started());
    open_image(app, fixtures + "boot_xorriso.iso");
    HWND choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File");
    ASSERT_NE(choice, nullptr);
    ASSERT_TRUE(first_tick_shown(choice));
    click(choice_item(choice, 0));
    ASSERT_TRUE(eventually([&] { return check_state(choice_item(choice, 0)) == BST_UNCHECKED; }));
    command(choice, IDOK);
    ASSERT_TRUE(app.wait_idle());
    Sleep(300);
    EXPECT_EQ(app.find_window("#32770", nullptr), nullptr) << "a Save dialog or a message after confirming nothing";
}

namespace {

std::string candidate_name(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "ELF_%03d.ELF", i);
    return name;
}

// An image of `count` executables ELF_000.ELF ... in folders of 20 (the tree reader lists only
// the records in a directory's first sector), ELF_000.ELF the primary; each file is the same
// program with its own index appended, so that every saved file tells which candidate it was.
// The search goes depth first, so the candidates come in the order of their numbers.
std::vector<std::vector<std::uint8_t>> many_image(int count, const std::string& path)
{
    constexpr int per_folder = 20;
    const std::vector<std::uint8_t> program = read_bytes(fixtures + "elf\\two_load.elf");
    const std::string boot = "BOOT2 = cdrom0:\\ELF_000.ELF;1\r\n";
    iso_builder::dir_spec root{"", {{"SYSTEM.CNF;1", {boot.begin(), boot.end()}}}, {}};
    std::vector<std::vector<std::uint8_t>> contents;
    for (int i = 0; i < count; ++i) {
        if (i % per_folder == 0)
            root.dirs.push_back({"D" + std::to_string(100 + i / per_folder), {}, {}});
        std::vector<std::uint8_t> data = program;
        data.push_back(static_cast<std::uint8_t>(i));
        data.push_back(static_cast<std::uint8_t>(i >> 8));
        root.dirs.back().files.push_back({candidate_name(i) + ";1", data});
        contents.push_back(data);
    }
    iso_builder::write_image(iso_builder::build_tree(root, 2048), SECTOR_FORMAT_ISO, path);
    return contents;
}

RECT screen_rect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

RECT client_on_screen(HWND window)
{
    RECT rect{};
    GetClientRect(window, &rect);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The choice window with its band of items, as seen from this process. The band does not move;
// the items do.
struct choice_view {
    HWND choice;
    HWND band;
    RECT band_area;  // the band's client area on the screen
    std::vector<HWND> items;

    // Wholly in the band's visible part.
    bool shown(int i) const
    {
        HWND item = items[static_cast<std::size_t>(i)];
        return IsWindowVisible(item) && inside(screen_rect(item), band_area);
    }

    // The row shown first: how far item 0 lies above the band's top, in rows.
    int first_shown() const
    {
        RECT first = screen_rect(items[0]);
        int row = first.bottom - first.top;
        return row > 0 ? (band_area.top - first.top) / row : -1;
    }

    // How many items, from the first one shown, the band shows whole.
    int shown_count() const
    {
        int shown_items = 0;
        for (int i = first_shown(); i >= 0 && i < static_cast<int>(items.size()) && shown(i); ++i)
            ++shown_items;
        return shown_items;
    }

    // The band shows `rows` whole items from `first` on: item 0 moves first when it scrolls, so
    // this is the sign that a scroll has ended.
    bool settled_at(int first, int rows) const { return first_shown() == first && shown_count() == rows; }
};

// Clicks the item until it shows the check state wanted; false when it does not come.
bool set_tick(HWND item, LRESULT wanted)
{
    if (check_state(item) != wanted)
        click(item);
    return eventually([&] { return check_state(item) == wanted; });
}

// How the test gets to each item.
enum class reach { keyboard, wheel };

struct many_case {
    const char* name;
    int count;
    reach by;
    std::vector<int> saved;  // the items left ticked, in list order
};

void PrintTo(const many_case& entry, std::ostream* out)
{
    *out << entry.name;
}

const many_case many_cases[] = {
    // Down onto each item in turn: the focus brings it into view; Space ticks it.
    {"keyboard_45", 45, reach::keyboard, {0, 22, 44}},
    // Turn the wheel until the item comes into view, then click it.
    {"wheel_200", 200, reach::wheel, {0, 101, 199}},
};

class ChoiceWindowMany : public ::testing::TestWithParam<many_case> {};

bool kept(const many_case& c, int i)
{
    return std::find(c.saved.begin(), c.saved.end(), i) != c.saved.end();
}

// Every item is brought into view and ticked; at the end the case's items are left ticked.
void tick_each_by_keyboard(const quorvane_process& app, const choice_view& view, const many_case& c)
{
    // The first item has the focus from the start; Down goes to each next one in turn.
    ASSERT_TRUE(eventually([&] { return app.focus() == view.items[0]; }))
        << c.name << ": the focus at open is on control " << GetDlgCtrlID(app.focus());
    for (int i = 0; i < c.count; ++i) {
        HWND item = view.items[static_cast<std::size_t>(i)];
        if (i > 0)
            post_key(view.items[static_cast<std::size_t>(i - 1)], VK_DOWN);
        ASSERT_TRUE(eventually([&] { return app.focus() == item; }))
            << c.name << ": Down did not reach item " << i << " but control " << GetDlgCtrlID(app.focus());
        ASSERT_TRUE(eventually([&] { return view.shown(i); })) << c.name << ": item " << i << " not in view";
        // Space toggles; a second press where the first did not leave the tick wanted.
        for (int press = 0; press < 2; ++press) {
            LRESULT before = check_state(item);
            post_key(item, VK_SPACE);
            ASSERT_TRUE(eventually([&] { return check_state(item) != before; }))
                << c.name << ": Space did not toggle item " << i;
            if ((check_state(item) == BST_CHECKED) == kept(c, i))
                break;
        }
    }
    // Up goes back, and brings the row above the first one shown into view once it gets there.
    const int last = c.count - 1;
    const int first = view.first_shown();
    for (int i = last; i >= first; --i) {
        post_key(view.items[static_cast<std::size_t>(i)], VK_UP);
        ASSERT_TRUE(eventually([&] { return app.focus() == view.items[static_cast<std::size_t>(i - 1)]; }))
            << c.name << ": Up from item " << i << " is on control " << GetDlgCtrlID(app.focus());
    }
    ASSERT_TRUE(eventually([&] { return view.shown(first - 1); })) << c.name << ": item " << first - 1 << " not in view";
}

void tick_each_by_wheel(const quorvane_process& app, const choice_view& view, const many_case& c)
{
    UINT lines = 3;
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    const int rows = view.shown_count();
    const int last_top = c.count - rows;
    for (int i = 0; i < c.count; ++i) {
        for (int notch = 0; notch < c.count && !view.shown(i); ++notch) {
            int first = view.first_shown();
            // The wheel goes to the focus window (the dialog, or the item last clicked), which
            // hands it on to the band.
            HWND target = app.focus() ? app.focus() : view.choice;
            PostMessageA(target, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
                         MAKELPARAM(view.band_area.left + 20, view.band_area.top + 20));
            // One notch turns the system's lines per notch.
            int wanted = std::min(first + static_cast<int>(lines), last_top);
            ASSERT_TRUE(eventually([&] { return view.settled_at(wanted, rows); }))
                << c.name << ": one notch from row " << first << " shows from row " << view.first_shown();
        }
        ASSERT_TRUE(view.shown(i)) << c.name << ": item " << i << " never came into view";
        ASSERT_TRUE(set_tick(view.items[static_cast<std::size_t>(i)], BST_CHECKED)) << c.name << ": item " << i;
        if (!kept(c, i)) {
            ASSERT_TRUE(set_tick(view.items[static_cast<std::size_t>(i)], BST_UNCHECKED)) << c.name << ": item " << i;
        }
    }
}

}  // namespace

TEST_P(ChoiceWindowMany, FitsTheScreenReachesEveryItemAndSavesTheTickedInOrder)
{
    const many_case& c = GetParam();
    const std::string image = temp_path("many.iso");
    const std::vector<std::vector<std::uint8_t>> contents = many_image(c.count, image);
    quorvane_process app;
    ASSERT_TRUE(app.started());
    open_image(app, image);
    HWND choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File");
    ASSERT_NE(choice, nullptr) << c.name;

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(choice, MONITOR_DEFAULTTONEAREST), &monitor));
    EXPECT_TRUE(inside(screen_rect(choice), monitor.rcWork)) << c.name << ": the window is not within the work area";
    choice_view view{choice, choice_band(choice), {}, {}};
    ASSERT_NE(view.band, nullptr) << c.name << ": the items do not scroll";
    view.band_area = client_on_screen(view.band);
    EXPECT_NE(GetWindowLongA(view.band, GWL_STYLE) & WS_VSCROLL, 0) << c.name << ": no scroll bar";
    // OK and Cancel in view, below the band.
    for (int id : {IDOK, IDCANCEL}) {
        RECT button = screen_rect(GetDlgItem(choice, id));
        EXPECT_TRUE(inside(button, client_on_screen(choice))) << c.name << ": button " << id;
        EXPECT_GE(button.top, view.band_area.bottom) << c.name << ": button " << id;
    }
    for (int i = 0; i < c.count; ++i) {
        view.items.push_back(choice_item(choice, i));
        ASSERT_EQ(window_text(view.items.back()), candidate_name(i) + (i == 0 ? " (primary)" : ""));
    }
    ASSERT_EQ(choice_item(choice, c.count), nullptr) << c.name;
    EXPECT_EQ(view.first_shown(), 0) << c.name;
    const int rows = view.shown_count();
    ASSERT_GT(rows, 0) << c.name;
    ASSERT_LT(rows, c.count) << c.name;
    ASSERT_TRUE(first_tick_shown(choice));

    if (c.by == reach::keyboard)
        tick_each_by_keyboard(app, view, c);
    else
        tick_each_by_wheel(app, view, c);
    if (HasFatalFailure())
        return;

    // The scroll bar: back to the top, a page down, a row down, to the bottom; never past the
    // last row.
    const int last_top = c.count - rows;
    const struct {
        WORD request;
        int first;
    } bar[] = {{SB_TOP, 0},
               {SB_PAGEDOWN, std::min(rows, last_top)},
               {SB_LINEDOWN, std::min(rows + 1, last_top)},
               {SB_BOTTOM, last_top},
               {SB_LINEDOWN, last_top},
               {SB_LINEUP, last_top - 1}};
    for (const auto& step : bar) {
        PostMessageA(view.band, WM_VSCROLL, MAKEWPARAM(step.request, 0), 0);
        EXPECT_TRUE(eventually([&] { return view.settled_at(step.first, rows); }))
            << c.name << ": scroll bar request " << step.request << " shows from item " << view.first_shown() << ", "
            << view.shown_count() << " items";
    }

    command(choice, IDOK);
    const std::string folder = fresh_folder();
    for (int i : c.saved) {
        HWND save = app.wait_window("#32770", "Save As");
        ASSERT_NE(save, nullptr) << c.name << ": no Save dialog for item " << i;
        EXPECT_EQ(file_dialog_name(save), candidate_name(i)) << c.name;
        file_dialog_choose(save, folder + "\\" + candidate_name(i));
        for (int wait = 0; wait < 200 && IsWindow(save); ++wait)
            Sleep(25);
    }
    ASSERT_TRUE(app.wait_idle()) << c.name;
    for (int i : c.saved)
        EXPECT_EQ(read_bytes(folder + "\\" + candidate_name(i)), contents[static_cast<std::size_t>(i)]) << c.name << ": item " << i;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(c.saved.size()))
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(cases, ChoiceWindowMany, ::testing::ValuesIn(many_cases),
                         [](const ::testing::TestParamInfo<many_case>& many_info) {
                             return std::string(many_info.param.name);
                         });

namespace {

// A program the tests can tell apart by its last byte.
std::vector<std::uint8_t> marked_program(std::uint8_t mark)
{
    std::vector<std::uint8_t> data = read_bytes(fixtures + "elf\\two_load.elf");
    data.push_back(mark);
    return data;
}

struct same_name_case {
    const char* name;
    const char* boot;                     // the file BOOT2 names, in the root
    std::vector<std::string> root_files;  // executables in the root, in record order
    std::vector<std::pair<std::string, std::vector<std::string>>> folders;
    std::vector<std::string> labels;      // the choice's items, in order
    int save;                             // the item saved
    std::string saved_name;               // the Save dialog's initial name
    std::uint8_t saved_mark;              // the saved file's place among the files added
};

}  // namespace

// Files of one name in several folders are offered under their paths from the root; names of
// their own keep the bare name; the Save dialog still suggests the bare name, and the file
// saved is the one ticked.
TEST(ChoiceWindow, CandidatesOfTheSameNameShowTheirPaths)
{
    const same_name_case cases[] = {
        {"a backup copy of the primary",
         "SLES_123.45",
         {"OTHER.ELF", "SLES_123.45"},
         {{"BACKUP", {"SLES_123.45"}}},
         {"SLES_123.45 (primary)", "OTHER.ELF", "BACKUP\\SLES_123.45"},
         2,
         "SLES_123.45",
         2},
        {"three of one name in three folders",
         "MAIN.ELF",
         {"MAIN.ELF"},
         {{"A", {"G0001.ELF", "G0017.ELF"}}, {"B", {"G0017.ELF"}}, {"C", {"G0017.ELF"}}},
         {"MAIN.ELF (primary)", "G0001.ELF", "A\\G0017.ELF", "B\\G0017.ELF", "C\\G0017.ELF"},
         3,
         "G0017.ELF",
         3},
    };
    for (const same_name_case& c : cases) {
        // Each file's last byte is its place among the files added: root, then folder by folder.
        std::uint8_t mark = 0;
        std::vector<std::vector<std::uint8_t>> contents;
        const std::string boot = std::string("BOOT2 = cdrom0:\\") + c.boot + ";1\r\n";
        iso_builder::dir_spec root{"", {}, {}};
        auto add = [&](std::vector<iso_builder::file_spec>& files, const std::string& name) {
            contents.push_back(marked_program(mark++));
            files.push_back({name + ";1", contents.back()});
        };
        for (const std::string& f : c.root_files)
            add(root.files, f);
        root.files.push_back({"SYSTEM.CNF;1", {boot.begin(), boot.end()}});
        for (const auto& [folder, files] : c.folders) {
            root.dirs.push_back({folder, {}, {}});
            for (const std::string& f : files)
                add(root.dirs.back().files, f);
        }
        const std::string image = temp_path("same_names.iso");
        iso_builder::write_image(iso_builder::build_tree(root, 2048), SECTOR_FORMAT_ISO, image);

        quorvane_process app;
        ASSERT_TRUE(app.started()) << c.name;
        open_image(app, image);
        HWND choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File");
        ASSERT_NE(choice, nullptr) << c.name;
        ASSERT_TRUE(first_tick_shown(choice)) << c.name;
        for (std::size_t i = 0; i < c.labels.size(); ++i)
            EXPECT_EQ(window_text(choice_item(choice, static_cast<int>(i))), c.labels[i]) << c.name << ": item " << i;
        EXPECT_EQ(choice_item(choice, static_cast<int>(c.labels.size())), nullptr) << c.name;
        // Only the case's item ticked.
        ASSERT_TRUE(set_tick(choice_item(choice, 0), BST_UNCHECKED)) << c.name;
        ASSERT_TRUE(set_tick(choice_item(choice, c.save), BST_CHECKED)) << c.name;
        command(choice, IDOK);
        HWND save = app.wait_window("#32770", "Save As");
        ASSERT_NE(save, nullptr) << c.name;
        EXPECT_EQ(file_dialog_name(save), c.saved_name) << c.name;
        const std::string target = fresh_folder() + "\\saved.elf";
        file_dialog_choose(save, target);
        ASSERT_TRUE(app.wait_idle()) << c.name;
        EXPECT_EQ(read_bytes(target), contents[c.saved_mark]) << c.name;
    }
}


// "Save to folder...": one folder picked, every ticked executable saved there under its name, a
// name whose file is there already numbered (nothing is overwritten), one message at the end.
// The choice window itself is wider by the button.
TEST(ChoiceWindow, SaveToFolderSavesEveryTickedOneUnderItsNameNumberingClashes)
{
    constexpr int count = 45;
    const std::string image = temp_path("to_folder.iso");
    const auto contents = many_image(count, image);
    // ELF_001.ELF is in the folder already: it is kept, the save gets ELF_001.ELF_2.
    const std::string folder = full_path(fresh_folder());
    const std::vector<std::uint8_t> there = {'k', 'e', 'p', 't'};
    write_bytes(folder + "\\ELF_001.ELF", there);
    quorvane_process app;
    ASSERT_TRUE(app.started());
    open_image(app, image);
    HWND choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File");
    ASSERT_NE(choice, nullptr);
    ASSERT_TRUE(first_tick_shown(choice));
    RECT frame = screen_rect(choice);
    EXPECT_EQ(frame.right - frame.left, 310);
    HWND to_folder = GetDlgItem(choice, 0xFFFF);
    ASSERT_NE(to_folder, nullptr) << "no Save to folder button";
    EXPECT_EQ(window_text(to_folder), "Save to folder...");
    // Every item ticked (the first is already).
    for (int i = 1; i < count; ++i)
        click(choice_item(choice, i));
    ASSERT_TRUE(eventually([&] { return check_state(choice_item(choice, count - 1)) == BST_CHECKED; }));
    click(to_folder);
    HWND picker = app.wait_window("#32770", "Browse for Folder");
    ASSERT_NE(picker, nullptr) << "no folder picker";
    ASSERT_TRUE(folder_dialog_choose(app, picker, folder));
    HWND done = app.wait_window("#32770", "Quorvane", 60000);
    ASSERT_NE(done, nullptr) << "no closing message";
    EXPECT_EQ(message_box_text(done), "45 of 45 executables saved to " + folder);
    command(done, IDOK);
    ASSERT_TRUE(app.wait_idle());
    for (int i = 0; i < count; ++i) {
        const std::string name = candidate_name(i) + (i == 1 ? "_2" : "");
        EXPECT_EQ(read_bytes(folder + "\\" + name), contents[static_cast<std::size_t>(i)]) << name;
    }
    EXPECT_EQ(read_bytes(folder + "\\ELF_001.ELF"), there) << "a file that was there was overwritten";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), count + 1);
}
