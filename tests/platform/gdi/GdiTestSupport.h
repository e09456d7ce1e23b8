#pragma once
// Small surfaces for the drawing tests: a memory DC holding a DIB section
// whose pixels the test reads directly.

#include "platform/gdi/WinGdi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace gditest {

// A 32-bit DIB section selected into a memory DC; rows from the top when
// topDown, else bottom-up as in memory.
struct Canvas {
    Canvas(int w, int h, int bpp = 32, bool topDown = false, const std::vector<RGBQUAD>& palette = {},
           const DWORD* masks = nullptr)
        : width(w), height(h), bpp(bpp), topDown(topDown) {
        std::vector<BYTE> buf(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* bi = reinterpret_cast<BITMAPINFO*>(buf.data());
        bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi->bmiHeader.biWidth = w;
        bi->bmiHeader.biHeight = topDown ? -h : h;
        bi->bmiHeader.biPlanes = 1;
        bi->bmiHeader.biBitCount = static_cast<WORD>(bpp);
        bi->bmiHeader.biCompression = masks ? BI_BITFIELDS : BI_RGB;
        if (masks) std::memcpy(bi->bmiColors, masks, 12);
        if (!palette.empty()) {
            std::memcpy(bi->bmiColors, palette.data(), palette.size() * sizeof(RGBQUAD));
            bi->bmiHeader.biClrUsed = static_cast<DWORD>(palette.size());
        }
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bitmap);
        stride = ((w * bpp + 31) / 32) * 4;
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The bytes of picture row y (counted from the top).
    uint8_t* Row(int y) const {
        int memRow = topDown ? y : height - 1 - y;
        return static_cast<uint8_t*>(bits) + static_cast<size_t>(memRow) * stride;
    }
    uint32_t& At(int x, int y) const { return reinterpret_cast<uint32_t*>(Row(y))[x]; }
    void Fill(uint32_t v) const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                At(x, y) = v;
    }
    int Count(uint32_t v, uint32_t mask = 0xFFFFFFFF) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += (At(x, y) & mask) == (v & mask);
        return n;
    }

    int width, height, bpp;
    bool topDown;
    int stride = 0;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    void* bits = nullptr;
};

} // namespace gditest
