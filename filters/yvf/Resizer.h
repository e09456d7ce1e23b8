#pragma once
// Scaling of YV12 pictures, each plane separately, with a kernel chosen at
// construction.

#include "filters/yvf/VideoProcessor.h"

#include <vector>

namespace yvf {

// Method codes: 0 nearest, 1 linear, 3 Lanczos (3 lobes), 4 super-sampling,
// 5 Lanczos with anti-aliasing, anything else cubic (B = 0, C = 0).
enum ResizeMethod : int {
    ResizeNearest = 0,
    ResizeLinear = 1,
    ResizeCubic = 2,
    ResizeLanczos = 3,
    ResizeSuper = 4,
    ResizeLanczosAA = 5,
};

// Precomputed taps of one axis: for each output sample, `taps` clamped source
// indices and weights in 1/16384 summing to 16384 (edges replicate). The same
// taps also as a window of consecutive samples from `first` (which may reach
// `padding` samples beyond either edge of the source).
struct ResampleAxis {
    int taps = 0;
    int padding = 0;
    std::vector<int> index;
    std::vector<int16_t> weight;
    std::vector<int> first;
    std::vector<int16_t> window;
    void Build(int method, int srcSize, int dstSize);
};

// Samples of the work buffer ResamplePlane needs.
size_t ResampleWorkSize(const ResampleAxis& h, int srcWidth, int dstHeight);
// Scales one plane with the two axes.
void ResamplePlane(const uint8_t* src, int srcStep, int srcWidth, uint8_t* dst, int dstStep, int dstWidth,
                   int dstHeight, const ResampleAxis& h, const ResampleAxis& v, int16_t* work);

class Resizer : public VideoProcessor {
public:
    // Throws the integer -1 when a plane has no samples on either side.
    Resizer(int method, int srcWidth, int srcHeight, int dstWidth, int dstHeight, bool allocate);
    // False, touching nothing, when the luma sizes are equal.
    bool Process(Picture& in, Picture& out, int64_t frameTime) override;

    struct PlaneSpec {
        int sw = 0, sh = 0, dw = 0, dh = 0;
        ResampleAxis horizontal, vertical;
        AlignedArray<int16_t> work;
    };
    const PlaneSpec& Plane(int p) const { return planes[p]; }
    int Method() const { return method; }

private:
    int method;
    PlaneSpec planes[3];
};

} // namespace yvf
