// An owner-drawn drive-list item that carries an image: the measuring step raises the item's
// height to the image's, and the drawing step puts the image at the margin and the item's top,
// unscaled, with the text after it. The toolkit never sets the item image itself; this test does.
#include "gui/internal.h"
#include "tests/gui/dialog_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

constexpr int list_id = 41;

// Premultiplied, fully opaque: AlphaBlend gives these colours back unchanged.
constexpr std::uint32_t image_top_row = 0xFF00C000;  // green
constexpr std::uint32_t image_body = 0xFFC00000;     // red
constexpr std::uint32_t canvas_marker = 0x00010203;

// A top-down 32-bit DIB section whose pixels can be read and written directly.
struct dib {
    HBITMAP bitmap = nullptr;
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;

    dib(int w, int h) : width(w), height(h)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<std::uint32_t*>(bits);
    }
    ~dib() { DeleteObject(bitmap); }
    dib(const dib&) = delete;
    dib& operator=(const dib&) = delete;

    std::uint32_t& at(int x, int y) { return pixels[y * width + x]; }
};

// An image whose top row tells its top from the rest.
void paint_image(dib& image)
{
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.at(x, y) = y == 0 ? image_top_row : image_body;
}

COLORREF dib_colour(std::uint32_t pixel)
{
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

class item_image : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver_main_window_create());
        ASSERT_EQ(gui_control_create(GUI_IMAGE_COMBOBOX, "", 0, list_id, 10, 10, 220, 25), GUI_SUCCESS);
        list_ = gui_control_find(list_id)->window;
    }
    void TearDown() override
    {
        gui_item_image = nullptr;
        driver_main_window_destroy();
        gui_controls_free();
    }

    // Adds an item while `image` is the toolkit's item image; returns its index.
    WPARAM add_item(HBITMAP image, const char* text)
    {
        gui_item_image = image;
        EXPECT_EQ(gui_combobox_add(list_id, text), GUI_SUCCESS) << text;
        gui_item_image = nullptr;
        return static_cast<WPARAM>(SendMessageA(list_, CB_GETCOUNT, 0, 0) - 1);
    }

    HWND list_ = nullptr;
};

TEST_F(item_image, raises_the_item_height_and_is_drawn_at_the_margin_and_the_item_top)
{
    const WPARAM plain = add_item(nullptr, "Plain item");
    const int plain_height = static_cast<int>(SendMessageA(list_, CB_GETITEMHEIGHT, plain, 0));
    ASSERT_GT(plain_height, 6);
    ASSERT_LT(plain_height, 40);

    struct image_case {
        const char* name;
        int width;
        int height;
        int item_height;  // 0: the plain item's
    };
    const image_case cases[] = {
        {"an image taller than the item", 24, 40, 40},
        {"an image shorter than the item", 12, 6, 0},
    };
    const int margin = static_cast<int>(LOWORD(GetDialogBaseUnits())) / 4 + 1;
    for (const image_case& c : cases) {
        dib image(c.width, c.height);
        ASSERT_NE(image.bitmap, nullptr) << c.name;
        paint_image(image);
        const WPARAM index = add_item(image.bitmap, c.name);
        const int expected_height = c.item_height ? c.item_height : plain_height;
        EXPECT_EQ(SendMessageA(list_, CB_GETITEMDATA, index, 0), reinterpret_cast<LRESULT>(image.bitmap)) << c.name;
        const int item_height = static_cast<int>(SendMessageA(list_, CB_GETITEMHEIGHT, index, 0));
        EXPECT_EQ(item_height, expected_height) << c.name;

        // The item lies 10 pixels down a canvas that is marked around it, and that holds the
        // whole image even where the item would be too low for it.
        constexpr int top = 10;
        constexpr int width = 220;
        dib canvas(width, top + std::max(item_height, c.height) + 10);
        ASSERT_NE(canvas.bitmap, nullptr) << c.name;
        for (int i = 0; i < canvas.width * canvas.height; ++i)
            canvas.pixels[i] = canvas_marker;
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, canvas.bitmap);
        SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_COMBOBOX;
        item.CtlID = list_id;
        item.itemID = static_cast<UINT>(index);
        item.itemAction = ODA_DRAWENTIRE;
        item.hwndItem = list_;
        item.hDC = dc;
        item.rcItem = {0, top, width, top + item_height};
        SendMessageA(gui_main_window, WM_DRAWITEM, list_id, reinterpret_cast<LPARAM>(&item));
        GdiFlush();

        const COLORREF background = GetSysColor(COLOR_WINDOW);
        const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
        auto shown = [&](int x, int y) { return dib_colour(canvas.at(x, y)); };
        // The image, unscaled, its top row on the item's top and its left edge at the margin.
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (shown(margin + x, top + y) != dib_colour(y == 0 ? image_top_row : image_body))
                    ++wrong;
        EXPECT_EQ(wrong, 0) << c.name << ": pixels of the image not where it belongs";
        EXPECT_EQ(shown(margin - 1, top), background) << c.name << ": left of the image";
        EXPECT_EQ(shown(margin + c.width, top), background) << c.name << ": right of the image";
        if (c.height < item_height) {
            EXPECT_EQ(shown(margin, top + c.height), background) << c.name << ": below the image";
        }
        EXPECT_EQ(shown(margin, top - 1), dib_colour(canvas_marker)) << c.name << ": above the item";
        // The text begins at the image's width plus a margin on each side of it.
        int leftmost_text = width;
        for (int y = top; y < top + item_height; ++y)
            for (int x = 0; x < width; ++x)
                if (shown(x, y) == text && x < leftmost_text)
                    leftmost_text = x;
        EXPECT_GE(leftmost_text, c.width + 2 * margin) << c.name;
        EXPECT_LT(leftmost_text, c.width + 2 * margin + 4) << c.name;

        SelectObject(dc, previous);
        DeleteDC(dc);
    }
}

}  // namespace
