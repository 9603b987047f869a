// GoogleTest programs that show the toolkit's notifications and file dialogs. The test thread
// plays the GUI thread: it owns a main window made by the toolkit's own window creation, and a
// toolkit call made on it reaches the main window procedure directly, so the call blocks in the
// box's or dialog's modal loop while a checker thread finds the window, looks at it and presses
// its buttons. Every wait of a checker is bounded; a checker that gives up ends the process with
// exit code 3, so a hung dialog fails its test instead of hanging the run.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The main window's configuration in these programs.
constexpr int driver_main_x = 100;
constexpr int driver_main_y = 80;
constexpr int driver_main_width = 420;
constexpr int driver_main_height = 300;

// Creates and shows the main window at (x, y) with the driver's size on the calling thread, and
// watches the thread's message retrieval for driver_gui_drain. False when it cannot be made.
bool driver_main_window_create(int x = driver_main_x, int y = driver_main_y);

// Destroys the main window again and takes the quit message its destruction posts, so that it
// cannot end a later modal loop.
void driver_main_window_destroy();

// Gives up: prints why and ends the process with exit code 3.
[[noreturn]] void driver_give_up(const std::string& why);

// A visible top-level window of this process with this class and title (null: any title),
// other than except; waits up to bound_ms and gives up when none appears.
HWND driver_window_wait(const char* class_name, const char* title, DWORD bound_ms = 20000, HWND except = nullptr);

// The same without giving up: null when none is there at this moment.
HWND driver_window_find(const char* class_name, const char* title, HWND except = nullptr);

// Waits until window is gone (destroyed), giving up after bound_ms.
void driver_window_gone_wait(HWND window, DWORD bound_ms = 20000);

// Returns once the GUI thread has retrieved every message posted to it before this call, so
// that posted checks and clicks have been handled. Gives up after bound_ms. A modal loop must be
// running to take the marker; when the blocking call may return instead, pass the flag that the
// test thread raises after it: the wait then also ends there (false is returned).
bool driver_gui_drain(DWORD bound_ms = 20000, const std::atomic<bool>* returned = nullptr);

// The GUI thread's focus window.
HWND driver_gui_focus();

// The window's text, read from another thread.
std::string driver_text(HWND window);

// The window rectangle of a child in its parent's client coordinates.
RECT driver_child_rect(HWND child);

// Posts a key press (down and up) to the window, as the keyboard would deliver it to the GUI
// thread's queue; the dialog manager of the modal loop sees it there.
void driver_key(HWND window, UINT key);

// The texts "item 0", "item 1", ... of a choice dialog's count items; valid until the next call.
std::vector<const char*> driver_item_texts(std::size_t count);

// Whether the calling thread has a window of this class, shown or hidden (other test programs
// may show one of their own).
bool driver_thread_has_window(const char* class_name);

// Clicks a button as the user would, from the checker thread.
void driver_click(HWND button);

// Runs a checker thread for the length of a blocking toolkit call on this thread.
class driver_checker {
public:
    explicit driver_checker(std::function<void()> body) : thread_(std::move(body)) {}
    ~driver_checker() { join(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

// While a call that must show nothing runs: any window of this process that appears besides the
// main window is recorded and closed, so that a wrong box fails the test instead of blocking it.
class driver_nothing_shown {
public:
    driver_nothing_shown();
    ~driver_nothing_shown();
    // Stops watching; true when nothing appeared.
    bool stop();

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> seen_{false};
    std::thread thread_;
};
