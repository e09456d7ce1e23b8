#pragma once
// The pixel work of the device: stretching and converting rectangles between
// surfaces (libswscale for the video formats, our own point and bilinear
// filters for RGB, OpenCV's bilinear scale for 32-bit RGB through a module
// opened at its first use), filling, copying, and scaling a back buffer into
// a window's pixels.

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/bilinear/BilinearModule.h"

#include <cstdint>
#include <string>
#include <vector>

struct SwsContext;

namespace vek::d3d9::detail {

struct SurfaceView {
    const FormatInfo* format = nullptr;
    uint8_t* bits = nullptr;
    INT pitch = 0;
    UINT width = 0;
    UINT height = 0;
    size_t bytes = 0; // the memory at `bits` (0: not known)
    // A window may show these pixels as they are at any moment (a back
    // buffer): nothing but the finished picture may be written into them.
    bool shown = false;
};

// libswscale writes whole groups of pixels, past the end of a row (up to 15
// pixels with the vector code of today); a scaler writing straight into a
// surface needs this much room after each row of its rectangle.
constexpr INT kScalerRowOverrun = 128;

// One cached scaler context; not thread-safe (each device guards its own).
class ScalerCache {
public:
    ScalerCache() = default;
    ~ScalerCache();
    ScalerCache(const ScalerCache&) = delete;
    ScalerCache& operator=(const ScalerCache&) = delete;
    SwsContext* Get(int srcW, int srcH, int srcFormat, int dstW, int dstH, int dstFormat, int flags);
    // Rows for libswscale to write into, kept between frames: at least `bytes`.
    uint8_t* Scratch(size_t bytes);
    // Room for what lies after the rows of a rectangle scaled in place.
    uint8_t* Saved(size_t bytes);

private:
    SwsContext* m_context = nullptr;
    int m_key[7] = {};
    std::vector<uint8_t> m_scratch;
    std::vector<uint8_t> m_saved;
};

// The bilinear scale of the module in the program folder, opened at the
// first call; null when the module or its function is missing (our own
// filter, BilinearOwn32, scales then).
BilinearScale32 BilinearModule();
// Opens the module at `path` and finds its scale; null when either is missing.
BilinearScale32 OpenBilinearModule(const std::string& path);
// Our own bilinear scale of 32-bit pixels, with the module's pixel centres
// and edges (weights of 8 bits: within a step or two of the module's values).
void BilinearOwn32(const uint8_t* src, int srcWidth, int srcHeight, size_t srcPitch, uint8_t* dst, int dstWidth,
                   int dstHeight, size_t dstPitch);

// Whether StretchRect can go from one format to the other (RGB to RGB, a
// video format to RGB, or a format to itself without scaling).
bool CanConvert(const FormatInfo& src, const FormatInfo& dst);

// Both rectangles lie inside their surfaces and are not empty; the
// conversion is one that CanConvert allows. False when libswscale refuses.
bool Stretch(const SurfaceView& src, const RECT& srcRect, const SurfaceView& dst, const RECT& dstRect,
             bool linear, ScalerCache& cache);

// Fills a rectangle inside the surface with an ARGB colour (converted to
// Y'CbCr for the video formats).
void Fill(const SurfaceView& dst, const RECT& rect, uint32_t argb);

// Copies a rectangle between two surfaces of one format, without scaling.
void CopyRect(const SurfaceView& src, const RECT& srcRect, const SurfaceView& dst, POINT dstPoint);

// Scales srcRect of an RGB surface into dstRect of a 32-bit top-down pixel
// buffer of the given size, clipped to the buffer; opaque output. Returns
// the part of the buffer that changed (empty when none).
RECT ScaleIntoBuffer(const SurfaceView& src, const RECT& srcRect, uint32_t* pixels, int width, int height,
                     const RECT& dstRect, ScalerCache& cache);

} // namespace vek::d3d9::detail
