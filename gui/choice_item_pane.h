// The scrolling band of a choice dialog whose items do not all fit on the screen: a child of
// the dialog between the prompt and the buttons that shows a whole number of rows and has a
// scroll bar of its own. The items are its children. It scrolls them by whole rows, for the
// scroll bar, for the mouse wheel and when the keyboard focus lands on an item out of view, and
// hands every other command of theirs on to the dialog.
#pragma once

#include <windows.h>

#include <cstdint>

// Lives in the dialog kind's state for the length of one dialog; only the GUI thread touches it.
struct item_pane {
    HWND window;            // null while the dialog's items fit without a band
    HWND* items;            // the dialog's item windows, in row order
    std::uint32_t count;
    std::uint32_t visible;  // rows the band shows, fewer than count
    std::uint32_t top;      // the row shown first
    int first_id;           // the control id of item 0
    int row_height;
    int item_left;
    int item_width;         // set by item_pane_create: the band's client width less item_left
    int wheel_remainder;    // wheel movement times lines per notch, not yet worth a row
};

// Creates the band as the dialog's child at (0, y), `width` wide and pane->visible rows high,
// still empty, with its scroll bar set for pane->count rows. Null on failure (recorded as
// "RegisterClassEx", "CreateWindow" or "GetClientRect"); the dialog's destruction takes a
// half-made band with it. The record must outlive the window.
HWND item_pane_create(HWND dialog, item_pane* pane, int y, int width);

// A wheel turn that reached the dialog itself, with the focus on OK, Cancel or the dialog.
void item_pane_wheel(item_pane* pane, WPARAM wparam);
