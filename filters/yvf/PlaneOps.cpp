/*
 * Row loops over 8-bit planes given as a pointer, a step in bytes and a size: copy, fill,
 * de-interleave, mirror, transpose and blend, plus a processor vendor check. The functions share
 * no state and allocate nothing, except for the one-row buffer of an in-place mirror. Row offsets
 * are computed as ptrdiff_t, so a large plane does not overflow int and a negative step walks
 * upwards.
 */
#include "filters/yvf/PlaneOps.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace yvf {

void CopyPlane(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
    // Equal pointers count as already copied, whatever the steps, which also keeps memcpy away
    // from overlapping rows.
    if (width <= 0 || height <= 0 || src == dst) return;
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + ptrdiff_t(y) * dstStep, src + ptrdiff_t(y) * srcStep, width);
}

void SetPlane(uint8_t* dst, int dstStep, int width, int height, uint8_t value) {
    if (width <= 0 || height <= 0) return;
    for (int y = 0; y < height; ++y)
        std::memset(dst + ptrdiff_t(y) * dstStep, value, width);
}

bool Nv12ToPlanar420(const uint8_t* y, int yStep, const uint8_t* uv, int uvStep, uint8_t* const dst[3],
                     const int dstStep[3], int width, int height) {
    // A 5 x 3 picture is treated as 4 x 2, so width / 2 and height / 2 cover the chroma samples
    // exactly.
    width &= ~1;
    height &= ~1;
    if (!y || !uv || !dst[0] || !dst[1] || !dst[2] || width <= 0 || height <= 0) return false;
    CopyPlane(y, yStep, dst[0], dstStep[0], width, height);
    for (int row = 0; row < height / 2; ++row) {
        const uint8_t* s = uv + ptrdiff_t(row) * uvStep;
        uint8_t* cb = dst[1] + ptrdiff_t(row) * dstStep[1];
        uint8_t* cr = dst[2] + ptrdiff_t(row) * dstStep[2];
        for (int x = 0; x < width / 2; ++x) {
            cb[x] = s[2 * x];
            cr[x] = s[2 * x + 1];
        }
    }
    return true;
}

bool IsGenuineIntel() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return false;
    char vendor[13];
    // CPUID leaf 0 spreads the vendor text over EBX, EDX and ECX in that order, hence b, d, c.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    vendor[12] = 0;
    return std::strcmp(vendor, "GenuineIntel") == 0;
#else
    return false;
#endif
}

namespace {
void ReverseRow(const uint8_t* s, uint8_t* d, int width) {
    // The forward loop would read samples it had already overwritten if both rows were the same
    // memory.
    if (s == d) {
        std::reverse(d, d + width);
        return;
    }
    for (int x = 0; x < width; ++x)
        d[x] = s[width - 1 - x];
}
} // namespace

void MirrorPlane(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height,
                 int axis) {
    if (width <= 0 || height <= 0) return;
    if (axis == AxisVertical) {
        for (int y = 0; y < height; ++y)
            ReverseRow(src + ptrdiff_t(y) * srcStep, dst + ptrdiff_t(y) * dstStep, width);
        return;
    }
    bool both = axis == AxisBoth;
    if (src == dst && srcStep == dstStep) {
        // In place: swap row pairs from the outside in.
        uint8_t* tmp = new uint8_t[width];
        for (int y = 0; y < height / 2; ++y) {
            uint8_t* top = dst + ptrdiff_t(y) * dstStep;
            uint8_t* bottom = dst + ptrdiff_t(height - 1 - y) * dstStep;
            std::memcpy(tmp, top, width);
            std::memcpy(top, bottom, width);
            std::memcpy(bottom, tmp, width);
            if (both) {
                std::reverse(top, top + width);
                std::reverse(bottom, bottom + width);
            }
        }
        // The pair loop leaves the middle row of an odd height alone: with 5 rows it swaps 0-4 and
        // 1-3, so row 2 still needs its left-right reversal.
        if (both && (height & 1)) {
            uint8_t* mid = dst + ptrdiff_t(height / 2) * dstStep;
            std::reverse(mid, mid + width);
        }
        delete[] tmp;
        return;
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + ptrdiff_t(height - 1 - y) * srcStep;
        uint8_t* d = dst + ptrdiff_t(y) * dstStep;
        if (both)
            ReverseRow(s, d, width);
        else
            std::memcpy(d, s, width);
    }
}

void TransposePlane(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
    // Works in 32 x 32 tiles, so the source rows and destination rows in use stay few enough for
    // the cache; std::min trims the tiles at the right and bottom edges.
    constexpr int B = 32;
    for (int y0 = 0; y0 < height; y0 += B)
        for (int x0 = 0; x0 < width; x0 += B) {
            int y1 = std::min(height, y0 + B), x1 = std::min(width, x0 + B);
            for (int x = x0; x < x1; ++x) {
                uint8_t* d = dst + ptrdiff_t(x) * dstStep;
                for (int y = y0; y < y1; ++y)
                    d[y] = src[ptrdiff_t(y) * srcStep + x];
            }
        }
}

void BlendRegion(uint8_t* pic, int picStep, const uint8_t* overlay, const uint8_t* weight, int itemStep,
                 int width, int height) {
    for (int y = 0; y < height; ++y) {
        uint8_t* p = pic + ptrdiff_t(y) * picStep;
        const uint8_t* o = overlay + ptrdiff_t(y) * itemStep;
        const uint8_t* w = weight + ptrdiff_t(y) * itemStep;
        for (int x = 0; x < width; ++x) {
            int prod = int(w[x]) * int(p[x]);
            // Rounds prod / 256 to nearest with ties to even: 128 (0.5) gives 0, while 384 (1.5)
            // gives 2, because bit 8 of prod adds the extra one.
            int kept = (prod + 127 + ((prod >> 8) & 1)) >> 8;
            int v = int(o[x]) + kept;
            p[x] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
}

} // namespace yvf
