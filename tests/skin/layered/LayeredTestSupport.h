#pragma once
// Shared pieces of the layered-window tests: settings reset, pictures made at
// test time, and reading back what a layered window shows.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/gdi/Gdiplus.h"

#include <cstdint>
#include <string>
#include <vector>

namespace layered_test {

// The layer and message settings at their defaults, overlay drawing off.
void ResetLayerSettings();
// A folder under the test's home that exists and is empty.
std::wstring FreshFolder(const std::wstring& name);
// A w x h PNG filled with one ARGB colour.
bool WritePng(const std::wstring& path, int w, int h, uint32_t argb);
void WriteText(const std::wstring& path, const std::string& bytes);

// What a layered window shows now (premultiplied ARGB rows from the top).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool premultiplied = true;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    int Alpha(int x, int y) const { return static_cast<int>(At(x, y) >> 24); }
    // The box of pixels with alpha above `threshold`; empty when none.
    RECT Ink(int threshold = 0) const;
};
Picture ShownBy(HWND hwnd);
// A GDI+ bitmap's pixels the same way (non-premultiplied ARGB).
Picture PixelsOf(Gdiplus::Bitmap& bitmap);
// Saves a picture as PNG for looking at ($VEK_SCREENSHOT_DIR, else the home folder).
std::string SavePicture(const Picture& picture, const std::string& name);

} // namespace layered_test
