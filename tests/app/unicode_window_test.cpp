// quorvane.exe with an image named in Japanese, Cyrillic and with an emoji, which no Western
// ANSI code page holds: chosen in the Open dialog and dropped on the window, each saved into a
// folder so named. This program runs with the UTF-8 code page too (utf8_code_page.rc), so
// that its strings carry the names through the same functions the program uses.
#include "tests/app/window_driver.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string fixtures = "..\\fixtures\\";

const struct {
    const char* label;
    const char* name;
} names[] = {
    {"japanese", "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0 (Japan)"},
    {"cyrillic", "\xd0\x98\xd0\xb3\xd1\x80\xd0\xb0"},
    {"emoji", "\xf0\x9f\x8e\xae Game"},
};

// The image as "<name>.iso" in a folder called `name`, and an empty folder "<name> saved" for
// what is saved from it.
struct named_image {
    std::string image;
    std::string saved;
};

named_image make_named_image(const char* name)
{
    const std::string folder = temp_folder("unicode") + "\\" + name;
    named_image made{folder + "\\" + name + ".iso", folder + "\\" + name + " saved"};
    EXPECT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    EXPECT_TRUE(CreateDirectoryA(made.saved.c_str(), nullptr)) << made.saved;
    EXPECT_TRUE(CopyFileA((fixtures + "single_genisoimage.iso").c_str(), made.image.c_str(), TRUE)) << made.image;
    return made;
}

// The single executable's Save dialog, answered with a path in the named folder; the bytes saved.
void save_into(const quorvane_process& app, const named_image& made)
{
    HWND save = app.wait_window("#32770", "Save As");
    ASSERT_NE(save, nullptr) << "no Save dialog for " << made.image;
    EXPECT_EQ(file_dialog_name(save), "SLUS_209.46");
    const std::string target = made.saved + "\\SLUS_209.46";
    file_dialog_choose(save, target);
    ASSERT_TRUE(app.wait_idle());
    EXPECT_EQ(read_bytes(target), read_bytes(fixtures + "single_genisoimage.extracted\\SLUS_209.46")) << target;
}

}  // namespace

TEST(WindowUnicodeNames, ChosenInTheOpenDialogAndSavedIntoAFolderSoNamed)
{
    for (const auto& n : names) {
        SCOPED_TRACE(n.label);
        const named_image made = make_named_image(n.name);
        quorvane_process app;
        ASSERT_TRUE(app.started());
        open_image(app, made.image);
        save_into(app, made);
    }
}

TEST(WindowUnicodeNames, DroppedOnTheWindowAndSavedIntoAFolderSoNamed)
{
    for (const auto& n : names) {
        SCOPED_TRACE(n.label);
        const named_image made = make_named_image(n.name);
        quorvane_process app;
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(drop_files(app, {made.image}));
        save_into(app, made);
    }
}

// A message box that names a file shows the name as it is: a cue sheet whose data file, named
// in Japanese, is missing.
TEST(WindowUnicodeNames, AMessageBoxShowsTheNameAsItIs)
{
    const std::string name = names[0].name;
    const std::string sheet = temp_folder("unicode") + "\\" + name + ".cue";
    const std::string text = "FILE \"" + name + " (Track 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
    write_bytes(sheet, std::vector<std::uint8_t>(text.begin(), text.end()));
    quorvane_process app;
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(drop_files(app, {sheet}));
    EXPECT_EQ(error_box(app), "The cue sheet's data file is missing: " + name + " (Track 1).bin");
    EXPECT_TRUE(app.wait_idle());
}


namespace {

// One character drawn black on white in `font`, as the window's texts are drawn; its pixels.
std::vector<std::uint32_t> drawn(HFONT font, wchar_t character)
{
    constexpr int side = 40;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    HGDIOBJ old_font = SelectObject(dc, font);
    RECT all = {0, 0, side, side};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, &character, 1, &all, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    std::vector<std::uint32_t> copy(pixels, pixels + side * side);
    SelectObject(dc, old_font);
    SelectObject(dc, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return copy;
}

bool inked(const std::vector<std::uint32_t>& pixels)
{
    for (std::uint32_t p : pixels)
        if ((p & 0xFFFFFF) != 0xFFFFFF)
            return true;
    return false;
}

}  // namespace

// Japanese letters in the fonts the program's windows use (its controls and choice window, and
// message boxes) come out as letters: two different ones look different, and neither looks
// like a character no font has (drawn as the font's box).
TEST(WindowUnicodeNames, JapaneseLettersAreDrawnInTheWindowsFonts)
{
    NONCLIENTMETRICSA metrics = {};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    HFONT message_font = CreateFontIndirectA(&metrics.lfMessageFont);
    const struct {
        const char* name;
        HFONT font;
    } fonts[] = {
        {"the controls' font", static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))},
        {"the message boxes' font", message_font},
    };
    for (const auto& f : fonts) {
        const auto game = drawn(f.font, L'\x30B2');   // katakana "ge"
        const auto sun = drawn(f.font, L'\x65E5');    // kanji "day"
        const auto none = drawn(f.font, L'\xE000');   // private use: in no font
        EXPECT_TRUE(inked(game) && inked(sun)) << f.name << ": nothing drawn";
        EXPECT_NE(game, sun) << f.name << ": two Japanese letters drawn alike (both as boxes)";
        EXPECT_NE(game, none) << f.name << ": a Japanese letter drawn as the missing character's box";
    }
    DeleteObject(message_font);
}
