// The module's own pictures.

#include "vektvstrm/StrmPictures.h"

#include "vektvstrm/StrmMessageDlg.h"

#include "platform/gdi/Cursors.h"
#include "platform/gdi/WinGdi.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace vektvstrm {

namespace strm_pictures {

constexpr uint32_t kOrange = 0xFFEA7C1Du; // ARGB of the service's colour
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Inside the play triangle pointing right, of the square (x0, y0, size).
bool InPlayMark(double x, double y, double x0, double y0, double size) {
    // The mark takes its proportions from the square, so the icon and the dialog picture share one
    // shape. At size 32 the upright edge is at x 10.88, the tip at 23.04, and the height runs from
    // 8.32 to 23.68 around a middle of 16.
    const double left = x0 + size * 0.34, right = x0 + size * 0.72;
    const double top = y0 + size * 0.26, bottom = y0 + size * 0.74, middle = (top + bottom) / 2;
    if (x < left || x > right) return false;
    // The half height shrinks in a straight line from the full value at the left edge to zero at
    // the tip: at size 32 it is 7.68 at x 10.88 and 3.84 at x 16.96.
    const double half = (bottom - top) / 2 * (right - x) / (right - left);
    return y >= middle - half && y <= middle + half;
}

// Mixes each colour channel on its own; t must lie within 0 and 1, since nothing clamps it and a
// channel out of range would spill into its neighbours. The result is opaque whatever alpha the
// inputs carry.
uint32_t Blend(uint32_t from, uint32_t to, double t) {
    const auto channel = [&](int shift) {
        const double a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        return static_cast<uint32_t>(std::lround(a + (b - a) * t)) << shift;
    };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

} // namespace strm_pictures

HICON StrmModuleIcon(int iconId) {
    if (iconId != kStrmMessageBoxIcon) return nullptr;
    // Callers share this one handle, so none of them may destroy it. A null result of the drawing
    // is kept too and not tried again.
    static std::once_flag once;
    static HICON icon = nullptr;
    std::call_once(once, [] {
        constexpr int kSize = 32;
        std::vector<uint32_t> pixels(kSize * kSize, 0);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const double dx = x + 0.5 - kSize / 2.0, dy = y + 0.5 - kSize / 2.0;
                // Pixels beyond a radius of 15.5 keep the zero they were filled with, alpha
                // included, which leaves the corners outside the disc.
                if (std::sqrt(dx * dx + dy * dy) > kSize / 2.0 - 0.5) continue;
                pixels[y * kSize + x] =
                    strm_pictures::InPlayMark(x + 0.5, y + 0.5, 0, 0, kSize) ? strm_pictures::kWhite : strm_pictures::kOrange;
            }
        icon = vek::gdi::CreateIconFromPixels(kSize, kSize, pixels.data());
    });
    return icon;
}

HBITMAP CreateStrmDialogPicture(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Without pixel memory there is nothing to draw into, and the caller gets the handle as it is,
    // possibly null.
    if (!bitmap || !bits) return bitmap;
    auto* rows = static_cast<uint32_t*>(bits);
    // The disc's diameter is 70% of the shorter side: a 100 x 200 picture gets a disc of 70 at x
    // 15, y 36. It ends at 88% of the height at the lowest, so it is not cut off.
    const double mark = std::min(width, height) * 0.7;
    const double markX = (width - mark) / 2, markY = height * 0.18;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The service's orange fading to a dark brown, a round white mark
            // with the play sign near the top.
            uint32_t colour = strm_pictures::Blend(strm_pictures::kOrange, 0xFF3A1A05u, static_cast<double>(y) / height);
            const double dx = x + 0.5 - (markX + mark / 2), dy = y + 0.5 - (markY + mark / 2);
            const double distance = std::sqrt(dx * dx + dy * dy);
            if (distance <= mark / 2) {
                colour = strm_pictures::InPlayMark(x + 0.5, y + 0.5, markX, markY, mark) ? strm_pictures::kOrange
                                                                                           : strm_pictures::kWhite;
            }
            // Rows of 32-bit pixels need no padding, so the row stride is exactly the width.
            rows[static_cast<size_t>(y) * width + x] = colour;
        }
    return bitmap;
}

} // namespace vektvstrm
