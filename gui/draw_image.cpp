// Drawing a 32-bit bitmap with per-pixel alpha, for owner-drawn combobox items.
#include "gui/internal.h"

void gui_draw_image_clipped(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, std::uint8_t alpha)
{
    trace_enter("gui_draw_image_clipped", &gui_module_table);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // AC_SRC_ALPHA: the bitmap's own premultiplied alpha, times the constant alpha.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    BITMAP description = {};
    GetObjectA(bitmap, sizeof description, &description);
    AlphaBlend(dc, x, y, width, height, memory, 0, 0, description.bmWidth, description.bmHeight, blend);
    SelectObject(memory, previous);
    DeleteDC(memory);
}
