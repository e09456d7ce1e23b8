/*
 * Exercises an off-screen drawing context and an image list cut from a bitmap strip. The first
 * test draws through YMemDC, copies the result to a target bitmap and looks at that bitmap's raw
 * bytes. The second builds a BMP file in memory and registers it as a resource before the list
 * loads it by number.
 */
#include "common/MonitorFunctions.h"
#include "common/TruImageList.h"
#include "common/YMemDC.h"

#include "platform/ui/WinResources.h"

#include "DesktopTestSupport.h"

using desktoptest::R;

namespace {

// A positive height makes the bitmap bottom-up. The bytes handed back through bits belong to the
// bitmap and are gone once it is deleted.
HBITMAP MakeDib(int width, int height, BYTE** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    *bits = static_cast<BYTE*>(pixels);
    return bitmap;
}

TEST(YMemDC, CoversTheClipBoxAndDrawsInTargetCoordinates) {
    BYTE* bits = nullptr;
    HBITMAP bitmap = MakeDib(64, 48, &bits);
    CDC target;
    ASSERT_TRUE(target.CreateCompatibleDC(nullptr));
    HGDIOBJ old = SelectObject(target.m_hDC, bitmap);
    {
        YMemDC whole(&target);
        EXPECT_EQ(R(whole.Rect()), R(RECT{0, 0, 64, 48}));
        EXPECT_NE(whole.m_hDC, nullptr);
    }
    {
        const RECT part{10, 20, 30, 40};
        YMemDC memory(&target, &part);
        BITMAP bm{};
        GetObjectW(memory.Bitmap(), sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, 20);
        EXPECT_EQ(bm.bmHeight, 20);
        // drawing at the rectangle's corner lands at the bitmap's origin
        Yul::FillRectColor(memory.m_hDC, 10, 20, 20, 20, RGB(0, 255, 0));
        BitBlt(target.m_hDC, 10, 20, 20, 20, memory.m_hDC, 10, 20, SRCCOPY);
    }
    // GDI may queue drawing calls, so the flush has to come before the pixels are read through the
    // pointer.
    GdiFlush();
    // Checks pixel (15, 25), inside the filled square. Rows are 64 * 3 = 192 bytes and stored from
    // the bottom, so y 25 is row 22; p[1] is green, as the bytes run blue, green, red.
    const BYTE* p = bits + static_cast<size_t>(47 - 25) * 192 + 15 * 3;
    EXPECT_EQ(p[1], 255);
    YMemDC none;
    EXPECT_EQ(none.m_hDC, nullptr);
    // A bitmap should not be deleted while selected into a context, so the old one goes back
    // first.
    SelectObject(target.m_hDC, old);
    DeleteObject(bitmap);
}

// A 24-bit BMP file of width x height, magenta on the left half, blue on the right.
std::vector<uint8_t> StripBmp(int width, int height) {
    // Rounds up to a multiple of 4, as BMP rows require: 72 pixels give 216 bytes, 10 would give
    // 32.
    const int row = (width * 3 + 3) & ~3;
    std::vector<uint8_t> file(54 + static_cast<size_t>(row) * static_cast<size_t>(height), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1;
    file[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &file[54 + static_cast<size_t>(y * row + x * 3)];
            p[0] = 255;
            p[2] = x < width / 2 ? 255 : 0;
        }
    return file;
}

TEST(TruImageList, LoadsAStripOf24PixelImages) {
    vek::ui::RegisterBitmapResource(MAKEINTRESOURCEW(31001), StripBmp(72, 20));
    CTruImageList list;
    ASSERT_TRUE(list.CreateFromBitmapStrip(nullptr, 31001));
    // A width of 72 at 24 pixels an image makes three.
    EXPECT_EQ(list.GetImageCount(), 3);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list.m_hImageList, &cx, &cy);
    EXPECT_EQ(cx, 24);
    EXPECT_EQ(cy, 20);
    CTruImageList missing;
    EXPECT_FALSE(missing.CreateFromBitmapStrip(nullptr, 31002));
}

} // namespace
