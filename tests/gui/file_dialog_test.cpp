// The Open and Save dialogs, driven from a checker thread: the chosen path, cancel, the initial
// name and default extension, the overwrite prompt, the refusal of a missing file, a failing
// dialog, and the current directory, which is the same afterwards as before.
#include "gui/file_dialog.h"
#include "gui/internal.h"
#include "tests/gui/dialog_driver.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each test works in a folder of its own and starts from another one, so that a dialog that
// moved the current directory would be seen.
class file_dialog : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(driver_main_window_create());
        folder_ = temp_path("folder");
        start_ = temp_path("start");
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(start_.c_str(), nullptr));
        ASSERT_TRUE(SetCurrentDirectoryA(start_.c_str()));
        // Read back, because later checks compare it with what GetCurrentDirectoryA reports, and
        // that form may differ from the string passed in.
        start_ = current_directory();
    }
    void TearDown() override
    {
        // The reader is a global hook that one test replaces. Restoring it here covers a test that
        // left early through a failed ASSERT, so the next one does not inherit the replacement.
        file_dialog_directory_read = GetCurrentDirectoryA;
        driver_main_window_destroy();
    }

    static std::string current_directory()
    {
        char directory[MAX_PATH] = {};
        GetCurrentDirectoryA(sizeof directory, directory);
        return directory;
    }

    std::string in_folder(const std::string& name) const { return folder_ + "\\" + name; }

    std::string folder_;
    std::string start_;
};

// A non-null marker that is only compared, never dereferenced. It keeps three outcomes apart:
// still this value means the call did not write out, null means the user cancelled, and
// file_dialog_path means a path was chosen.
char* const untouched = reinterpret_cast<char*>(0x5A5A5A5A);

// The file name box: an Edit inside the ComboBox inside control 1148 (ComboBoxEx32).
HWND name_box(HWND dialog)
{
    HWND combo_ex = GetDlgItem(dialog, 1148);
    // Each step is skipped when the one before found nothing, since FindWindowExA with a null
    // parent would search the desktop's children instead.
    HWND combo = combo_ex ? FindWindowExA(combo_ex, nullptr, "ComboBox", nullptr) : nullptr;
    HWND edit = combo ? FindWindowExA(combo, nullptr, "Edit", nullptr) : nullptr;
    if (!edit)
        driver_give_up("no file name box in the dialog");
    return edit;
}

void name_type(HWND dialog, const std::string& name)
{
    DWORD_PTR ignored = 0;
    // Sent, so name only has to live until the call returns, and with a limit of 20 seconds, so a
    // dialog that stops answering cannot block the checker for good.
    SendMessageTimeoutA(name_box(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()), SMTO_NORMAL, 20000,
                        &ignored);
}

// Posted, not sent: the dialog may answer OK with a box of its own, which would block a send.
void dialog_command(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

// The box a dialog shows over itself (overwrite prompt, missing file).
HWND box_over(HWND dialog)
{
    ULONGLONG end = GetTickCount64() + 20000;
    for (;;) {
        HWND box = driver_window_find("#32770", nullptr, dialog);
        // The file dialog and the box over it share the class #32770, so the class alone does not
        // tell them apart; the owner does.
        if (box && GetWindow(box, GW_OWNER) == dialog)
            return box;
        if (GetTickCount64() >= end)
            driver_give_up("no box over the file dialog");
        Sleep(20);
    }
}

TEST_F(file_dialog, open_hands_out_the_chosen_path_and_a_second_call_overwrites_it)
{
    std::string first = in_folder("first.iso");
    std::string second = in_folder("second.bin");
    // Both files must exist on disk, because the Open dialog answers a missing name with a box
    // instead of closing.
    write_bytes(first, {1});
    write_bytes(second, {2});
    // Pairs of label and pattern, each ended by a NUL. The literal's own terminator supplies the
    // second NUL that closes the list, which is also why it must stay an array and not go through
    // a std::string built from a plain pointer.
    const char filter[] = "image (*.iso,*.bin,*.img)\0*.iso;*.img;*.bin\0All Files (*.*)\0*.*\0";

    char* out = untouched;
    std::string caption;
    int result = 0;
    {
        // The dialog call blocks this thread until the dialog closes, so the input has to come
        // from a checker built before it. The braces end the checker's life before the results are
        // compared.
        driver_checker checker([&] {
            HWND dialog = driver_window_wait("#32770", "Open");
            caption = driver_text(dialog);
            name_type(dialog, first);
            dialog_command(dialog, IDOK);
            driver_window_gone_wait(dialog);
        });
        result = gui_dialog_open_file(nullptr, nullptr, nullptr, nullptr, filter, &out);
    }
    EXPECT_EQ(result, GUI_SUCCESS);
    ASSERT_EQ(out, file_dialog_path);
    EXPECT_EQ(std::string(out), first);
    EXPECT_STREQ(thread_trace.callee, "gui_dialog_open_file");
    EXPECT_EQ(thread_trace.module, &gui_module_table);
    // Wine's dialog moves the current directory to the chosen file's folder.
    EXPECT_EQ(current_directory(), start_);
    // Keeps the pointer from the first call. After the second call it reads as the second path,
    // because both calls hand out the same buffer; a caller that needs a path for longer must copy
    // it.
    char* first_out = out;

    {
        driver_checker checker([&] {
            HWND dialog = driver_window_wait("#32770", "Pick an image");
            // A bare name this time: the folder passed as the initial directory completes it, and
            // the full path is expected back.
            name_type(dialog, "second.bin");
            dialog_command(dialog, IDOK);
            driver_window_gone_wait(dialog);
        });
        result = gui_dialog_open_file("Pick an image", nullptr, folder_.c_str(), nullptr, filter, &out);
    }
    EXPECT_EQ(result, GUI_SUCCESS);
    EXPECT_EQ(out, file_dialog_path);
    EXPECT_EQ(std::string(first_out), second);
    EXPECT_EQ(current_directory(), start_);
}

// Cancelling is not an error: the result is GUI_SUCCESS, and only the null written over the marker
// tells it from a chosen path.
TEST_F(file_dialog, cancel_answers_success_with_no_path)
{
    struct cancel_case {
        const char* name;
        bool save;
        int command;
    };
    // A command of 0 selects the close box, which is reached through WM_SYSCOMMAND with SC_CLOSE
    // and not through a WM_COMMAND id.
    const cancel_case cases[] = {
        {"Open, Cancel", false, IDCANCEL},
        {"Save, close box", true, 0},
    };
    for (const cancel_case& entry : cases) {
        char* out = untouched;
        int result = 0;
        {
            driver_checker checker([&] {
                HWND dialog = driver_window_wait("#32770", entry.save ? "Save As" : "Open");
                if (entry.command)
                    dialog_command(dialog, entry.command);
                else
                    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                driver_window_gone_wait(dialog);
            });
            result = entry.save ? gui_dialog_save_file(nullptr, "x.elf", folder_.c_str(), "", "ELF File\0*.*\0", &out)
                                : gui_dialog_open_file(nullptr, nullptr, folder_.c_str(), nullptr, nullptr, &out);
        }
        EXPECT_EQ(result, GUI_SUCCESS) << entry.name;
        EXPECT_EQ(out, nullptr) << entry.name;
        EXPECT_EQ(current_directory(), start_) << entry.name;
    }
}

TEST_F(file_dialog, refusals_show_no_dialog)
{
    // The two lengths sit on either side of the limit: 260 characters need 261 bytes with the
    // terminator and are refused, while 259 need exactly 260 and fit.
    std::string too_long(GUI_FILE_DIALOG_PATH_SIZE, 'n');
    std::string longest(GUI_FILE_DIALOG_PATH_SIZE - 1, 'n');
    struct refusal_case {
        const char* name;
        std::function<int(char** out)> call;
        bool with_out;
        int result;
    };
    const refusal_case cases[] = {
        {"Open, null out", [](char**) { return gui_dialog_open_file(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
         false, GUI_ERR_NULL_POINTER},
        {"Save, null out", [](char**) { return gui_dialog_save_file(nullptr, "a", nullptr, nullptr, nullptr, nullptr); },
         false, GUI_ERR_NULL_POINTER},
        {"Save, initial name of 260 characters",
         [&](char** out) { return gui_dialog_save_file(nullptr, too_long.c_str(), nullptr, nullptr, nullptr, out); },
         true, GUI_ERR_INIT},
    };
    for (const refusal_case& entry : cases) {
        // Five bytes, so the terminator is copied too. Finding the text intact afterwards shows
        // that a refused call does not write to the shared path buffer either.
        std::memcpy(file_dialog_path, "kept", 5);
        char* out = untouched;
        driver_nothing_shown watch;
        int result = entry.call(&out);
        EXPECT_TRUE(watch.stop()) << entry.name;
        EXPECT_EQ(result, entry.result) << entry.name;
        EXPECT_EQ(out, untouched) << entry.name;
        EXPECT_STREQ(file_dialog_path, "kept") << entry.name;
        // The expected callee follows from the first four characters of the case name, so a new
        // case must start with "Open" if it calls the open function; any other start expects the
        // save function.
        EXPECT_STREQ(thread_trace.callee, std::strncmp(entry.name, "Open", 4) == 0 ? "gui_dialog_open_file"
                                                                                     : "gui_dialog_save_file")
            << entry.name;
    }
    // 259 characters still fit with their terminator: the dialog opens with them.
    std::string seen;
    char* out = untouched;
    {
        driver_checker checker([&] {
            HWND dialog = driver_window_wait("#32770", "Save As");
            seen = driver_text(name_box(dialog));
            dialog_command(dialog, IDCANCEL);
            driver_window_gone_wait(dialog);
        });
        EXPECT_EQ(gui_dialog_save_file(nullptr, longest.c_str(), folder_.c_str(), nullptr, nullptr, &out), GUI_SUCCESS);
    }
    EXPECT_EQ(seen, longest);
    EXPECT_EQ(out, nullptr);
}

TEST_F(file_dialog, save_offers_the_initial_name_and_appends_the_default_extension)
{
    struct save_case {
        const char* name;
        const char* initial;
        const char* extension;
        const char* typed;  // null: accept the initial name
        const char* chosen;
    };
    // With the extension "elf", "boot" becomes "boot.elf" but "boot.bin" stays as typed, since it
    // already has one. The empty extension must add nothing, so "SLUS_200.62" comes back
    // unchanged.
    const save_case cases[] = {
        {"initial name accepted", "SLUS_200.62", "", nullptr, "SLUS_200.62"},
        {"typed without extension", "game.elf", "elf", "boot", "boot.elf"},
        {"typed with extension", nullptr, "elf", "boot.bin", "boot.bin"},
    };
    for (const save_case& entry : cases) {
        char* out = untouched;
        std::string offered;
        int result = 0;
        {
            driver_checker checker([&] {
                HWND dialog = driver_window_wait("#32770", "Save As");
                // Read before anything is typed, as typing replaces the text that the dialog
                // offered.
                offered = driver_text(name_box(dialog));
                if (entry.typed)
                    name_type(dialog, entry.typed);
                dialog_command(dialog, IDOK);
                driver_window_gone_wait(dialog);
            });
            result = gui_dialog_save_file(nullptr, entry.initial, folder_.c_str(), entry.extension, "ELF File\0*.*\0",
                                          &out);
        }
        EXPECT_EQ(result, GUI_SUCCESS) << entry.name;
        // A null initial name must give an empty box, not leftovers from the case before it, whose
        // path is still in the shared buffer when this call starts.
        EXPECT_EQ(offered, entry.initial ? entry.initial : "") << entry.name;
        ASSERT_EQ(out, file_dialog_path) << entry.name;
        EXPECT_EQ(std::string(out), in_folder(entry.chosen)) << entry.name;
        EXPECT_STREQ(thread_trace.callee, "gui_dialog_save_file") << entry.name;
        EXPECT_EQ(current_directory(), start_) << entry.name;
    }
}

TEST_F(file_dialog, save_asks_before_it_overwrites)
{
    std::string existing = in_folder("taken.elf");
    write_bytes(existing, {7});
    // No: the dialog stays up, and then the user cancels. Yes: the existing file is chosen.
    for (int answer : {IDNO, IDYES}) {
        char* out = untouched;
        std::string prompt;
        bool still_up_after_no = false;
        int result = 0;
        {
            driver_checker checker([&] {
                HWND dialog = driver_window_wait("#32770", "Save As");
                // Nothing is typed: the offered initial name already names the existing file, so
                // OK alone brings up the prompt.
                dialog_command(dialog, IDOK);
                HWND box = box_over(dialog);
                // 0xFFFF is the id of the static text in a standard message box.
                prompt = driver_text(GetDlgItem(box, 0xFFFF));
                driver_click(GetDlgItem(box, answer));
                if (answer == IDNO) {
                    // The box has to be gone and the GUI thread drained before the dialog is
                    // looked at; otherwise it could be seen as still up merely because it had not
                    // yet acted on the No.
                    driver_window_gone_wait(box);
                    driver_gui_drain();
                    still_up_after_no = IsWindow(dialog) && IsWindowVisible(dialog);
                    dialog_command(dialog, IDCANCEL);
                }
                driver_window_gone_wait(dialog);
            });
            result = gui_dialog_save_file(nullptr, "taken.elf", folder_.c_str(), "", nullptr, &out);
        }
        EXPECT_EQ(result, GUI_SUCCESS) << answer;
        // Windows names the file in the prompt; Wine says "File already exists." alone.
        EXPECT_NE(prompt.find("already exists"), std::string::npos) << prompt;
        if (answer == IDNO) {
            EXPECT_TRUE(still_up_after_no);
            EXPECT_EQ(out, nullptr);
        } else {
            ASSERT_EQ(out, file_dialog_path);
            EXPECT_EQ(std::string(out), existing);
        }
        EXPECT_EQ(current_directory(), start_) << answer;
    }
}

// The refusal happens inside the dialog and does not reach the caller. After the box is dismissed
// the dialog waits for another name, and the Cancel that follows gives the ordinary cancelled
// result: success with a null path.
TEST_F(file_dialog, open_refuses_a_missing_file)
{
    char* out = untouched;
    bool box_shown = false;
    bool still_up = false;
    int result = 0;
    {
        driver_checker checker([&] {
            HWND dialog = driver_window_wait("#32770", "Open");
            name_type(dialog, "missing.iso");
            dialog_command(dialog, IDOK);
            HWND box = box_over(dialog);
            box_shown = true;
            driver_click(GetDlgItem(box, IDOK));
            driver_window_gone_wait(box);
            // Drained first for the same reason as in the overwrite test: the dialog must have
            // finished handling the dismissed box before its visibility means anything.
            driver_gui_drain();
            still_up = IsWindow(dialog) && IsWindowVisible(dialog);
            dialog_command(dialog, IDCANCEL);
            driver_window_gone_wait(dialog);
        });
        result = gui_dialog_open_file(nullptr, nullptr, folder_.c_str(), nullptr, nullptr, &out);
    }
    EXPECT_EQ(result, GUI_SUCCESS);
    EXPECT_TRUE(box_shown);
    EXPECT_TRUE(still_up);
    EXPECT_EQ(out, nullptr);
}

// A chosen path longer than the 260-byte buffer is a dialog error (FNERR_BUFFERTOOSMALL): the
// result is GUI_ERR_INIT with out untouched. Should the dialog stay up with the error set (as
// Wine's has been seen to), its Cancel returns the same failure.
TEST_F(file_dialog, a_dialog_error_leaves_out_untouched)
{
    // Folder, backslash and name always add up to 261 characters. With a folder of 40, the name
    // gets 220, and 40 + 1 + 220 = 261, or 262 bytes with the terminator.
    std::string name(GUI_FILE_DIALOG_PATH_SIZE - folder_.size(), 'x');
    char* out = untouched;
    int result = 0;
    // Written by this thread while the checker may be reading it, hence atomic. It is declared
    // outside the braces so that it outlives the checker.
    std::atomic<bool> returned{false};
    {
        driver_checker checker([&] {
            HWND dialog = driver_window_wait("#32770", "Save As");
            name_type(dialog, name);
            dialog_command(dialog, IDOK);
            if (driver_gui_drain(20000, &returned))
                dialog_command(dialog, IDCANCEL);
        });
        result = gui_dialog_save_file(nullptr, nullptr, folder_.c_str(), nullptr, nullptr, &out);
        // Set inside the checker's scope, right after the call returns, so that the drain in the
        // checker can take notice while it is still deciding whether a Cancel is needed.
        returned = true;
    }
    EXPECT_EQ(result, GUI_ERR_INIT);
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(current_directory(), start_);
}

// The decision for a current directory that cannot be read: the dialog still runs, and is told
// to leave the directory alone (OFN_NOCHANGEDIR), as there is nothing to go back to.
DWORD WINAPI directory_unreadable(DWORD, LPSTR)
{
    // Zero is how GetCurrentDirectoryA reports failure, with the reason left in the last error.
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
}

DWORD WINAPI directory_too_long(DWORD, LPSTR)
{
    // For a buffer that is too small, GetCurrentDirectoryA returns the size it needs and no usable
    // path. Here that is 260 + 40 = 300, a nonzero result that must still not be taken for
    // success.
    return MAX_PATH + 40;
}

TEST_F(file_dialog, an_unreadable_current_directory_is_left_alone)
{
    for (auto reader : {directory_unreadable, directory_too_long}) {
        std::string chosen = in_folder("here.iso");
        write_bytes(chosen, {3});
        // Only the code under test goes through this hook. The fixture's current_directory calls
        // the real function, so the comparison with start_ stays meaningful.
        file_dialog_directory_read = reader;
        char* out = untouched;
        int result = 0;
        {
            driver_checker checker([&] {
                HWND dialog = driver_window_wait("#32770", "Open");
                name_type(dialog, chosen);
                dialog_command(dialog, IDOK);
                driver_window_gone_wait(dialog);
            });
            result = gui_dialog_open_file(nullptr, nullptr, folder_.c_str(), nullptr, nullptr, &out);
        }
        // Restored before the assertions, because a failed ASSERT_EQ returns from the test at
        // once.
        file_dialog_directory_read = GetCurrentDirectoryA;
        EXPECT_EQ(result, GUI_SUCCESS);
        ASSERT_EQ(out, file_dialog_path);
        EXPECT_EQ(std::string(out), chosen);
        // The chosen file lies in folder_ and not in start_, so a dialog that followed the file
        // would show up here.
        EXPECT_EQ(current_directory(), start_);
    }
}

}  // namespace
