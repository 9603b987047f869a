// Up and Down in a choice dialog's items: the focus moves to the item above or below, whether
// the items are the dialog's own children or live in its scrolling band. The dialog manager
// alone would hand the arrow keys to the dialog as WM_NEXTDLGCTL, which only a dialog of the
// system's dialog class acts on, so they would do nothing here.
#pragma once

#include <windows.h>

// Puts the key handling in front of an item's own procedure, which is kept in the item's
// GWLP_USERDATA and given back when the item is destroyed. Items are siblings whose ids follow
// one another from `first_id` on. Without it (a failed SetWindowLongPtr) the item still works,
// only without the arrow keys.
void choice_item_keys_attach(HWND item, int first_id);
