// The first program started in a freshly made prefix: does Wine's own drawing find its fonts?
// Marlett draws the caption buttons (without it they come out as the letters "0 1 r") and
// Tahoma the dialogs. A face that is missing is replaced by another, whose name GDI then gives.
// Exit code 0 when both are there; the faces found go to standard output.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

bool face_found(HDC dc, const char* face, BYTE charset)
{
    HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
    if (!font)
        return false;
    HGDIOBJ previous = SelectObject(dc, font);
    char got[LF_FACESIZE] = {};
    GetTextFaceA(dc, sizeof got, got);
    SelectObject(dc, previous);
    DeleteObject(font);
    std::printf("%s: %s\n", face, got);
    return std::strcmp(got, face) == 0;
}

}  // namespace

int main()
{
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return 2;
    const bool marlett = face_found(dc, "Marlett", SYMBOL_CHARSET);
    const bool tahoma = face_found(dc, "Tahoma", ANSI_CHARSET);
    DeleteDC(dc);
    return marlett && tahoma ? 0 : 1;
}
