/*
 * Turns an 8-bit coverage mask into a premultiplied colour layer and lays one such layer over
 * another. MakeColourLayer's result is the kind of source ComposeOver expects: colour bytes
 * already scaled by alpha, rows packed without padding. Neither keeps state, and both cut the work
 * to the overlapping rectangle before touching a pixel, so offsets may be negative or exceed the
 * picture.
 */
#include "subtitle/LayerOps.h"

#include <algorithm>
#include <cstring>

namespace vek::subtitle {

void MakeColourLayer(const uint8_t* mask, int maskStride, uint32_t colour, std::unique_ptr<uint8_t[]>& out,
                     int w, int h, int d) {
    // The old layer is freed before the new one is allocated, so `mask` must not point into it.
    out.reset();
    w = std::max(w, 0);
    h = std::max(h, 0);
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    out.reset(new uint8_t[bytes]);
    std::memset(out.get(), 0, bytes);
    if (!mask || w == 0 || h == 0) return;
    const unsigned a = colour >> 24, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    // Layer pixel (x, y) takes mask pixel (x − d, y − d) where that lies inside the mask.
    const int y0 = std::max(0, d), y1 = std::min(h, h + d);
    // With w = 10, d = 3 fills columns 3 to 9 from mask columns 0 to 6; d = -3 fills columns 0 to
    // 6 from mask columns 3 to 9.
    const int x0 = std::max(0, d), x1 = std::min(w, w + d);
    for (int y = y0; y < y1; ++y) {
        const uint8_t* m = mask + static_cast<ptrdiff_t>(y - d) * maskStride + (x0 - d);
        uint8_t* p = out.get() + (static_cast<size_t>(y) * w + x0) * 4;
        for (int x = x0; x < x1; ++x, ++m, p += 4) {
            const unsigned alpha = Mul255(*m, a);
            p[0] = Mul255(b, alpha);
            p[1] = Mul255(g, alpha);
            p[2] = Mul255(r, alpha);
            p[3] = static_cast<uint8_t>(alpha);
        }
    }
}

bool ComposeOver(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh, int x, int y) {
    if (!src || !dst) return false;
    // Cut the source where it lies left of or above the destination.
    const int sx0 = x < 0 ? -x : 0, sy0 = y < 0 ? -y : 0;
    const int dx0 = std::max(x, 0), dy0 = std::max(y, 0);
    const int width = std::min(sw - sx0, dw - dx0);
    const int height = std::min(sh - sy0, dh - dy0);
    if (width <= 0 || height <= 0) return true;
    for (int row = 0; row < height; ++row) {
        const uint8_t* s = src + (static_cast<size_t>(sy0 + row) * sw + sx0) * 4;
        uint8_t* p = dst + (static_cast<size_t>(dy0 + row) * dw + dx0) * 4;
        for (int col = 0; col < width; ++col, s += 4, p += 4) {
            const unsigned inv = 255u - s[3];
            // A clear source pixel leaves the destination as it is.
            if (inv == 255u) continue;
            if (inv == 0u) {
                std::memcpy(p, s, 4);
                continue;
            }
            // Mul255 may be off by one, so the cap keeps a sum from wrapping past 255 to a dark
            // value.
            p[0] = static_cast<uint8_t>(std::min(255u, static_cast<unsigned>(s[0]) + Mul255(p[0], inv)));
            p[1] = static_cast<uint8_t>(std::min(255u, static_cast<unsigned>(s[1]) + Mul255(p[1], inv)));
            p[2] = static_cast<uint8_t>(std::min(255u, static_cast<unsigned>(s[2]) + Mul255(p[2], inv)));
            p[3] = static_cast<uint8_t>(std::min(255u, static_cast<unsigned>(s[3]) + Mul255(p[3], inv)));
        }
    }
    return true;
}

} // namespace vek::subtitle
