// Owner-drawn combobox items: measured with the current item image attached, drawn as text to
// the right of the image in the selection colours.
#include "gui/internal.h"
#include "gui/main_window.h"

LRESULT main_window_on_measureitem(WPARAM wparam, MEASUREITEMSTRUCT* item)
{
    if (item->CtlType != ODT_COMBOBOX)
        return 0;
    // Item -1 is the selection field: its proposed height stays.
    if (item->itemID == static_cast<UINT>(-1))
        return 0;
    gui_control* node = gui_control_find(LOWORD(wparam));
    if (!node)
        return 0;
    SendMessageA(node->window, CB_SETITEMDATA, item->itemID, reinterpret_cast<LPARAM>(gui_item_image));
    if (gui_item_image) {
        BITMAP bitmap;
        if (GetObjectA(gui_item_image, sizeof bitmap, &bitmap) != 0 && item->itemHeight < static_cast<UINT>(bitmap.bmHeight))
            item->itemHeight = static_cast<UINT>(bitmap.bmHeight);
    }
    return 0;
}

LRESULT main_window_on_drawitem(const DRAWITEMSTRUCT* item)
{
    if (item->itemID == static_cast<UINT>(-1))
        return 0;
    HDC dc = item->hDC;
    bool selected = (item->itemState & ODS_SELECTED) != 0;
    COLORREF old_text = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    COLORREF old_back = SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));

    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    int text_top = (item->rcItem.top + item->rcItem.bottom - metrics.tmHeight) / 2;
    int margin = static_cast<int>(LOWORD(GetDialogBaseUnits())) / 4 + 1;

    auto image = reinterpret_cast<HBITMAP>(SendMessageA(item->hwndItem, CB_GETITEMDATA, item->itemID, 0));
    // CB_GETITEMDATA answers CB_ERR for an index it does not know.
    if (reinterpret_cast<LRESULT>(image) == CB_ERR)
        image = nullptr;
    int image_width = 0;
    int image_height = 0;
    if (image) {
        BITMAP bitmap;
        if (GetObjectA(image, sizeof bitmap, &bitmap) != 0) {
            image_width = bitmap.bmWidth;
            image_height = bitmap.bmHeight;
        }
    }

    LRESULT length = SendMessageA(item->hwndItem, CB_GETLBTEXTLEN, item->itemID, 0);
    if (length < 0)
        length = 0;
    auto* text = static_cast<char*>(gui_mem_alloc(static_cast<std::size_t>(length) + 1));
    UINT shown = 0;
    if (text) {
        text[0] = 0;
        LRESULT got = SendMessageA(item->hwndItem, CB_GETLBTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
        // Never more than the buffer holds, whatever the control answers.
        shown = got > 0 && got <= length ? static_cast<UINT>(got) : 0;
    }
    // The whole item is filled with the background colour, also when the text is missing.
    ExtTextOutA(dc, image_width + 2 * margin, text_top, ETO_CLIPPED | ETO_OPAQUE, &item->rcItem,
                text ? text : "", shown, nullptr);
    gui_mem_free(text);

    SetTextColor(dc, old_text);
    SetBkColor(dc, old_back);
    if (image)
        gui_draw_image_clipped(dc, image, margin, item->rcItem.top, image_width, image_height, 255);
    return 0;
}
