#pragma once
// Pixel formats of the software device: which formats exist for which use,
// how a surface of a format lays out its memory, and reading and writing
// single pixels of the RGB formats as 32-bit ARGB.

#include "platform/d3d9/D3D9Types.h"

#include <cstddef>
#include <cstdint>

namespace vek::d3d9::detail {

enum class Layout {
    Rgb,          // one plane of bytesPerPixel-sized pixels
    Packed422,    // YUY2, UYVY: two bytes per pixel, chroma shared by pixel pairs
    Planar420,    // YV12 (Y, V, U), I420/IYUV (Y, U, V): chroma planes at half the pitch
    SemiPlanar420 // NV12: Y, then interleaved U and V at the same pitch
};

struct FormatInfo {
    D3DFORMAT format;
    Layout layout;
    int bytesPerPixel; // of the first plane
    bool alpha;
    bool renderTarget; // back buffers, render targets and textures that may be drawn into
    bool texture;      // textures that may be sampled
};

// Null for a format the device does not know.
const FormatInfo* FindFormat(D3DFORMAT format);
inline bool IsYuv(const FormatInfo& f) {
    return f.layout != Layout::Rgb;
}

// The memory of one surface: the first plane's pitch and the whole size.
// rowRoom: bytes an RGB surface's rows keep spare after its pixels.
struct SurfaceLayout {
    INT pitch = 0;
    size_t size = 0;
};
SurfaceLayout ComputeLayout(const FormatInfo& format, UINT width, UINT height, INT rowRoom = 0);

// Plane pointers of a planar surface: Y, U, V (V and U of YV12 are placed
// as Windows places them) and their pitches.
struct Planes {
    uint8_t* data[3] = {};
    int pitch[3] = {};
};
Planes PlanesOf(const FormatInfo& format, uint8_t* bits, INT pitch, UINT height);

// 32-bit ARGB from and to a pixel of an RGB format. Formats without alpha
// read as opaque.
uint32_t ReadArgb(const FormatInfo& format, const uint8_t* pixel);
void WriteArgb(const FormatInfo& format, uint8_t* pixel, uint32_t argb);

// BT.601 limited-range Y, Cb, Cr of an ARGB colour (what ColorFill writes
// into YUV surfaces).
void ArgbToYuv(uint32_t argb, uint8_t& y, uint8_t& u, uint8_t& v);

} // namespace vek::d3d9::detail
