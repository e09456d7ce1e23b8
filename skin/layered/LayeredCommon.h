#pragma once
// Small pieces the layered windows share.

#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/WinGdi.h"

#include <algorithm>

namespace skin_layered {

// A 32-bit DIB section for a layer of width x height; null for an empty size.
inline HBITMAP CreateDib32(HDC dc, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

inline void SetLayerQuality(Gdiplus::Graphics& g) {
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQuality);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
}

// The window opacity in percent as a constant alpha: 100 gives 255, 50 127.
inline BYTE OpacityAlpha(int percent) {
    return static_cast<BYTE>(static_cast<float>(std::clamp(percent, 0, 100)) * 2.55f);
}

} // namespace skin_layered
