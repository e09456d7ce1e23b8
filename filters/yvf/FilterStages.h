#pragma once
// Fixed filters of the chain: deinterlace (vertical triangle), soften (3 x 3 mean)
// and sharpen.

#include "filters/yvf/VideoProcessor.h"

namespace yvf {

class Deinterlacer : public VideoProcessor {
public:
    Deinterlacer(int width, int height, bool allocate)
        : VideoProcessor(width, height, PF_YV12, 1, allocate) {}
    bool Process(Picture& in, Picture& out, int64_t frameTime) override;
};

class Blur : public VideoProcessor {
public:
    Blur(int width, int height, bool allocate) : VideoProcessor(width, height, PF_YV12, 4, allocate) {}
    bool Process(Picture& in, Picture& out, int64_t frameTime) override;
};

class Sharpen : public VideoProcessor {
public:
    Sharpen(int width, int height, bool allocate) : VideoProcessor(width, height, PF_YV12, 5, allocate) {}
    bool Process(Picture& in, Picture& out, int64_t frameTime) override;
};

// Plane kernels, exposed for the tests.
// Rows 0 and h-1 copied; others (128 s + 64 (above + below)) / 256.
void DeinterlacePlane(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
// Interior only: ((sum of 3 x 3 + 5) x 455) / 4096.
void LowpassInterior(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
// Interior only: (16 s - sum of the 8 neighbours) / 8, ties to even, clamped.
void SharpenInterior(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);

} // namespace yvf
