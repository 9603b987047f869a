// gui_draw_image_clipped into a memory device context, checked pixel by pixel.
#include "gui/internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A top-down 32-bit DIB section whose pixels can be read and written directly.
struct dib {
    // Null when CreateDIBSection fails, which SetUp checks before it writes a pixel.
    HBITMAP bitmap = nullptr;
    // Points into memory that belongs to the bitmap and goes away with it, so it must not be used
    // after DeleteObject.
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

dib dib_create(int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // The negative height puts the top row first in memory, so row numbers in pixel() run the same
    // way as GDI's y coordinates.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dib made;
    void* bits = nullptr;
    made.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    made.pixels = static_cast<std::uint32_t*>(bits);
    made.width = width;
    made.height = height;
    return made;
}

std::uint32_t& pixel(dib& image, int x, int y)
{
    // Rows of 32-bit pixels need no padding, so the stride is the width: (4, 5) in the 8 wide
    // target is element 44. Nothing checks the range.
    return image.pixels[y * image.width + x];
}

// Premultiplied ARGB, as AlphaBlend with AC_SRC_ALPHA wants it.
constexpr std::uint32_t opaque_red = 0xFFFF0000;
constexpr std::uint32_t opaque_green = 0xFF00FF00;
constexpr std::uint32_t opaque_blue = 0xFF0000FF;
constexpr std::uint32_t half_white = 0x80808080;  // white at alpha 128, premultiplied
constexpr std::uint32_t target_grey = 0x00404040;

class draw_image : public ::testing::Test {
protected:
    void SetUp() override
    {
        source_ = dib_create(2, 2);
        target_ = dib_create(8, 8);
        // A failed assertion leaves SetUp before the pixels are touched; GoogleTest then skips the
        // test body but still runs TearDown.
        ASSERT_NE(source_.bitmap, nullptr);
        ASSERT_NE(target_.bitmap, nullptr);
        pixel(source_, 0, 0) = opaque_red;
        pixel(source_, 1, 0) = opaque_green;
        pixel(source_, 0, 1) = opaque_blue;
        pixel(source_, 1, 1) = half_white;
        for (int i = 0; i < 64; ++i)
            target_.pixels[i] = target_grey;
        dc_ = CreateCompatibleDC(nullptr);
        // Keeps the bitmap the new context came with, for TearDown to put back.
        previous_ = SelectObject(dc_, target_.bitmap);
    }
    void TearDown() override
    {
        // GDI does not delete a bitmap that is selected into a context, so the target has to come
        // out first.
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
        DeleteObject(source_.bitmap);
        DeleteObject(target_.bitmap);
    }

    // The target after the drawing, with GDI's pending work done.
    std::uint32_t at(int x, int y)
    {
        // GDI may batch drawing calls; without the flush, a direct read of the pixels could still
        // see the old ones. The mask then drops the alpha byte, which blending may change too.
        GdiFlush();
        return pixel(target_, x, y) & 0x00FFFFFF;
    }

    dib source_;
    dib target_;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

// Grey 0x40 under white at alpha 128: 0x80 + 0x40 * (255 - 128) / 255, give or take rounding.
bool blended_half_white(std::uint32_t colour)
{
    for (int shift : {0, 8, 16}) {
        int channel = static_cast<int>((colour >> shift) & 0xFF);
        // The exact value is 128 + 64 * 127 / 255, about 159.9, so 0x9F or 0xA0 is expected and
        // one step is allowed on either side.
        if (channel < 0x9E || channel > 0xA1)
            return false;
    }
    return true;
}

TEST_F(draw_image, stretched_to_twice_its_size)
{
    trace_context before = thread_trace;
    // Cleared so that a name left by an earlier call cannot satisfy the check below.
    thread_trace.callee = nullptr;
    gui_draw_image_clipped(dc_, source_.bitmap, 2, 3, 4, 4, 255);
    EXPECT_STREQ(thread_trace.callee, "gui_draw_image_clipped");
    EXPECT_EQ(thread_trace.module, &gui_module_table);
    thread_trace = before;

    // Each source pixel becomes a 2 by 2 block of the rectangle (2, 3)-(6, 7).
    struct block {
        const char* name;
        int x;
        int y;
        std::uint32_t colour;
    };
    // The fourth source pixel, half white, lands on the block at (4, 5) and is checked apart
    // because its result is a range.
    const block blocks[] = {
        {"red", 2, 3, 0xFF0000}, {"green", 4, 3, 0x00FF00}, {"blue", 2, 5, 0x0000FF},
    };
    for (const block& b : blocks) {
        for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx)
                EXPECT_EQ(at(b.x + dx, b.y + dy), b.colour) << b.name << " +" << dx << "," << dy;
        }
    }
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx)
            EXPECT_TRUE(blended_half_white(at(4 + dx, 5 + dy))) << std::hex << at(4 + dx, 5 + dy);
    }
    // Nothing outside the rectangle.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The right and bottom edges are exclusive: columns 2 to 5 and rows 3 to 6 are drawn.
            bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
            if (!inside) {
                EXPECT_EQ(at(x, y), target_grey) << x << "," << y;
            }
        }
    }
}

TEST_F(draw_image, unscaled_at_its_own_size)
{
    gui_draw_image_clipped(dc_, source_.bitmap, 0, 0, 2, 2, 255);
    EXPECT_EQ(at(0, 0), 0xFF0000u);
    EXPECT_EQ(at(1, 0), 0x00FF00u);
    EXPECT_EQ(at(0, 1), 0x0000FFu);
    EXPECT_TRUE(blended_half_white(at(1, 1)));
    EXPECT_EQ(at(2, 0), target_grey);
    EXPECT_EQ(at(0, 2), target_grey);
}

TEST_F(draw_image, constant_alpha_0_draws_nothing_visible)
{
    // With a constant alpha of 0 the source adds nothing and the target keeps its full weight, so
    // the old pixels are the expected result.
    std::vector<std::uint32_t> before(target_.pixels, target_.pixels + 64);
    gui_draw_image_clipped(dc_, source_.bitmap, 0, 0, 8, 8, 0);
    GdiFlush();
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(target_.pixels[i] & 0x00FFFFFF, before[static_cast<std::size_t>(i)] & 0x00FFFFFF) << i;
}

// The image is put back out of the drawing's memory context: the caller can select it again.
TEST_F(draw_image, leaves_the_bitmap_free_for_the_caller)
{
    gui_draw_image_clipped(dc_, source_.bitmap, 0, 0, 2, 2, 255);
    HDC other = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(other, source_.bitmap);
    // SelectObject returns null for a bitmap still selected into another context, so a non-null
    // result shows that the drawing let go of it.
    EXPECT_NE(old, nullptr);
    // Taken out again so that TearDown can delete the source bitmap.
    SelectObject(other, old);
    DeleteDC(other);
}

}  // namespace
