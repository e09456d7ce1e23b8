/*
 * Moves an even-aligned rectangle of the input picture to a chosen place in the output picture,
 * over a background colour if one is set. SetGeometry stores the rectangle and colour in luma
 * units; Process halves the positions and sizes for planes 1 and 2 and clips each copy to both
 * pictures.
 */
#include "filters/yvf/Copy.h"

#include "filters/yvf/PlaneOps.h"

#include <algorithm>

namespace yvf {

Copy::Copy(int width, int height, bool allocate)
    : VideoProcessor(width, height, PF_YV12, 0, allocate), copyWidth(width), copyHeight(height) {}

void Copy::SetGeometry(int sx, int sy, int dx, int dy, int w, int h, uint32_t colour) {
    // Even values make the halving for the chroma planes exact, so luma and chroma stay aligned; 5
    // becomes 4, and -3 becomes -4.
    srcX = sx & ~1;
    srcY = sy & ~1;
    dstX = dx & ~1;
    dstY = dy & ~1;
    copyWidth = w & ~1;
    copyHeight = h & ~1;
    fillColour = {uint8_t(colour & 0xFF), uint8_t((colour >> 8) & 0xFF), uint8_t((colour >> 16) & 0xFF)};
}

namespace {
// Copies the rectangle clipped to both planes: a geometry that reaches outside
// either picture loses the part outside instead of reading or writing past it.
void ClippedCopy(const uint8_t* src, int srcStep, int srcW, int srcH, uint8_t* dst, int dstStep, int dstW,
                 int dstH, int sx, int sy, int dx, int dy, int w, int h) {
    // A negative start moves the other side along and shortens the run: sx -4, dx 0, w 20 become
    // sx 0, dx 4, w 16.
    if (sx < 0) dx -= sx, w += sx, sx = 0;
    if (sy < 0) dy -= sy, h += sy, sy = 0;
    if (dx < 0) sx -= dx, w += dx, dx = 0;
    if (dy < 0) sy -= dy, h += dy, dy = 0;
    w = std::min({w, srcW - sx, dstW - dx});
    h = std::min({h, srcH - sy, dstH - dy});
    if (w <= 0 || h <= 0) return;
    CopyPlane(src + ptrdiff_t(sy) * srcStep + sx, srcStep, dst + ptrdiff_t(dy) * dstStep + dx, dstStep, w, h);
}
} // namespace

bool Copy::Process(Picture& in, Picture& out, int64_t) {
    // An identity geometry returns false before the output is touched.
    if (srcX == 0 && srcY == 0 && dstX == 0 && dstY == 0 && copyWidth == picture.width &&
        copyHeight == picture.height)
        return false;
    FillTarget(out);
    int w = picture.width, h = picture.height;
    // The input carries the chain's input size; clip against it as well.
    int inW = in.width > 0 ? std::min(in.width, w) : w;
    int inH = in.height > 0 ? std::min(in.height, h) : h;
    auto plane = [&](int p) {
        int div = p == 0 ? 1 : 2;
        int pw = w / div, ph = h / div;
        // Filling must precede the copy, which would otherwise be painted over.
        if (!fillColour.empty()) SetPlane(out.planes[p], out.steps[p], pw, ph, fillColour[p]);
        ClippedCopy(in.planes[p], in.steps[p], inW / div, inH / div, out.planes[p], out.steps[p], pw, ph,
                    srcX / div, srcY / div, dstX / div, dstY / div, copyWidth / div, copyHeight / div);
    };
    RunPlaneTasks([&] { plane(0); },
                  [&] {
                      plane(1);
                      plane(2);
                  });
    return true;
}

} // namespace yvf
