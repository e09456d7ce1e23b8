/*
 * Computes each output sample from neighbouring input samples to deinterlace, soften or sharpen a
 * picture. Deinterlacer filters all three planes, while Blur and Sharpen pass a kernel to
 * LumaFilter, which filters only luma, restores its outer ring and carries the chroma over. Each
 * stage calls FillTarget before it starts its plane tasks.
 */
#include "filters/yvf/FilterStages.h"

#include "filters/yvf/PlaneOps.h"

#include <cstring>

namespace yvf {

void DeinterlacePlane(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
    if (width <= 0 || height <= 0) return;
    std::memcpy(dst, src, width);
    // A single row has been copied already and has no neighbours to mix with.
    if (height == 1) return;
    for (int y = 1; y < height - 1; ++y) {
        const uint8_t* a = src + ptrdiff_t(y - 1) * srcStep;
        const uint8_t* s = a + srcStep;
        const uint8_t* b = s + srcStep;
        uint8_t* d = dst + ptrdiff_t(y) * dstStep;
        // The shift rounds down: 100 between 50 and 51 gives (200 + 101) >> 2 = 75.
        for (int x = 0; x < width; ++x)
            d[x] = static_cast<uint8_t>((2 * s[x] + a[x] + b[x]) >> 2);
    }
    std::memcpy(dst + ptrdiff_t(height - 1) * dstStep, src + ptrdiff_t(height - 1) * srcStep, width);
}

void LowpassInterior(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
    // With fewer than three rows or columns no sample has all eight neighbours, and nothing is
    // written.
    for (int y = 1; y < height - 1; ++y) {
        const uint8_t* a = src + ptrdiff_t(y - 1) * srcStep;
        const uint8_t* s = a + srcStep;
        const uint8_t* b = s + srcStep;
        uint8_t* d = dst + ptrdiff_t(y) * dstStep;
        for (int x = 1; x < width - 1; ++x) {
            int sum = a[x - 1] + a[x] + a[x + 1] + s[x - 1] + s[x] + s[x + 1] + b[x - 1] + b[x] + b[x + 1];
            // 455 / 4096 stands in for a division by 9. Nine samples of 255 give (2295 + 5) * 455
            // >> 12 = 255, so the result fits a byte without clamping.
            d[x] = static_cast<uint8_t>(((sum + 5) * 455) >> 12);
        }
    }
}

void SharpenInterior(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
    for (int y = 1; y < height - 1; ++y) {
        const uint8_t* a = src + ptrdiff_t(y - 1) * srcStep;
        const uint8_t* s = a + srcStep;
        const uint8_t* b = s + srcStep;
        uint8_t* d = dst + ptrdiff_t(y) * dstStep;
        for (int x = 1; x < width - 1; ++x) {
            int n = a[x - 1] + a[x] + a[x + 1] + s[x - 1] + s[x + 1] + b[x - 1] + b[x] + b[x + 1];
            // The weights add up to 8, so flat areas keep their level: 16 * 100 - 800 = 800, which
            // becomes 100.
            int v = 16 * s[x] - n;
            // Adding the lowest quotient bit sends ties to the even value: v = 12 (1.5) gives 16
            // >> 3 = 2, and v = 20 (2.5) gives 23 >> 3 = 2.
            d[x] = Sat8((v + 3 + ((v >> 3) & 1)) >> 3);
        }
    }
}

bool Deinterlacer::Process(Picture& in, Picture& out, int64_t) {
    FillTarget(out);
    int w = picture.width, h = picture.height;
    RunPlaneTasks([&] { DeinterlacePlane(in.planes[0], in.steps[0], out.planes[0], out.steps[0], w, h); },
                  [&] {
                      for (int p = 1; p < 3; ++p)
                          DeinterlacePlane(in.planes[p], in.steps[p], out.planes[p], out.steps[p], w / 2,
                                           h / 2);
                  });
    return true;
}

namespace {
// The filters leave the outermost luma ring alone; it is carried over from the
// source so that the picture gets no frame of stale samples.
void CopyBorder(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int w, int h) {
    // With a shared plane the ring is already in place, and memcpy must not be given overlapping
    // ranges.
    if (src == dst || w <= 0 || h <= 0) return;
    std::memcpy(dst, src, w);
    std::memcpy(dst + ptrdiff_t(h - 1) * dstStep, src + ptrdiff_t(h - 1) * srcStep, w);
    for (int y = 1; y < h - 1; ++y) {
        dst[ptrdiff_t(y) * dstStep] = src[ptrdiff_t(y) * srcStep];
        dst[ptrdiff_t(y) * dstStep + w - 1] = src[ptrdiff_t(y) * srcStep + w - 1];
    }
}

template <class Kernel> bool LumaFilter(const Picture& own, Picture& in, Picture& out, Kernel kernel) {
    int w = own.width, h = own.height;
    RunPlaneTasks(
        [&] {
            kernel(in.planes[0], in.steps[0], out.planes[0], out.steps[0], w, h);
            // The kernel writes rows 1 to h-2 and columns 1 to w-2, and this adds the rest, so
            // together they cover the whole luma plane, even one too small for the kernel.
            CopyBorder(in.planes[0], in.steps[0], out.planes[0], out.steps[0], w, h);
        },
        [&] {
            // Chroma is unfiltered, so a plane shared by input and output needs no copy.
            for (int p = 1; p < 3; ++p)
                if (out.planes[p] != in.planes[p])
                    CopyPlane(in.planes[p], in.steps[p], out.planes[p], out.steps[p], w / 2, h / 2);
        });
    return true;
}
} // namespace

bool Blur::Process(Picture& in, Picture& out, int64_t) {
    FillTarget(out);
    return LumaFilter(picture, in, out, LowpassInterior);
}

bool Sharpen::Process(Picture& in, Picture& out, int64_t) {
    FillTarget(out);
    return LumaFilter(picture, in, out, SharpenInterior);
}

} // namespace yvf
