// Item images: no operation of the toolkit attaches one (gui_item_image stays null), so there is
// nothing to blend yet.
#include "gui/internal.h"

void gui_draw_image_clipped(HDC, HBITMAP, int, int, int, int, std::uint8_t) {}
