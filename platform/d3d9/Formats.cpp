/*
 * Describes the pixel formats in one table and derives everything else from an entry of it.
 * FindFormat yields the entry, ComputeLayout turns it and a size into a pitch and a byte count,
 * and PlanesOf splits memory laid out that way into plane pointers. The last two have to agree on
 * pitch, plane order and the rounding of odd sizes, or chroma would be read from the wrong place.
 * ReadArgb and WriteArgb move single RGB pixels through 32-bit ARGB, and ArgbToYuv gives the
 * matching colour for YUV surfaces.
 */
#include "platform/d3d9/Formats.h"

#include <algorithm>
#include <cstring>

namespace vek::d3d9::detail {
namespace {

const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, Layout::Rgb, 4, true, true, true},
    {D3DFMT_X8R8G8B8, Layout::Rgb, 4, false, true, true},
    {D3DFMT_R5G6B5, Layout::Rgb, 2, false, false, true},
    {D3DFMT_X1R5G5B5, Layout::Rgb, 2, false, false, true},
    {D3DFMT_A1R5G5B5, Layout::Rgb, 2, true, false, true},
    {D3DFMT_A4R4G4B4, Layout::Rgb, 2, true, false, true},
    {D3DFMT_YV12, Layout::Planar420, 1, false, false, false},
    {D3DFMT_I420, Layout::Planar420, 1, false, false, false},
    {D3DFMT_IYUV, Layout::Planar420, 1, false, false, false},
    {D3DFMT_NV12, Layout::SemiPlanar420, 1, false, false, false},
    {D3DFMT_YUY2, Layout::Packed422, 2, false, false, false},
    {D3DFMT_UYVY, Layout::Packed422, 2, false, false, false},
};

// Rows start on 64-byte boundaries (half of that for the chroma planes of
// the planar formats), which keeps the scaler on its fast paths.
constexpr INT kPitchAlign = 64;

// Rounds up to a multiple of align: 760 bytes at 64 become 768, and 768 stays as it is.
INT AlignPitch(size_t bytes, INT align) {
    return static_cast<INT>((bytes + static_cast<size_t>(align) - 1) / static_cast<size_t>(align) *
                            static_cast<size_t>(align));
}

// Repeats the top bits in the freed low bits so the full range is reached: 31 gives 248 | 7 = 255,
// where a bare shift would stop at 248.
uint8_t Expand5(uint32_t v) {
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}
uint8_t Expand6(uint32_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

} // namespace

// The result points into the static table, so it stays valid and two lookups of one format give
// the same address.
const FormatInfo* FindFormat(D3DFORMAT format) {
    for (const FormatInfo& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

SurfaceLayout ComputeLayout(const FormatInfo& format, UINT width, UINT height, INT rowRoom) {
    SurfaceLayout layout;
    const size_t w = width, h = height;
    switch (format.layout) {
    case Layout::Rgb:
        // rowRoom is added before rounding, so the spare bytes are guaranteed: 190 pixels of 4
        // bytes take 760 bytes and a pitch of 768, but with 16 bytes of room 776 rounds to 832.
        layout.pitch = AlignPitch(
            w * static_cast<size_t>(format.bytesPerPixel) + static_cast<size_t>(rowRoom), kPitchAlign);
        layout.size = static_cast<size_t>(layout.pitch) * h;
        break;
    case Layout::Packed422:
        // Two pixels share one 4-byte group, so an odd width still needs the whole last group:
        // width 33 counts as 34 pixels, 68 bytes, pitch 128.
        layout.pitch = AlignPitch(((w + 1) & ~size_t(1)) * 2, kPitchAlign);
        layout.size = static_cast<size_t>(layout.pitch) * h;
        break;
    case Layout::Planar420:
        // Twice the alignment, because the chroma planes use half this pitch and must still land
        // on 64: width 720 gives 768 for luma and 384 for chroma.
        layout.pitch = AlignPitch(w, kPitchAlign * 2);
        // Chroma rows round up, so a height of 5 has 3 rows in each of the two chroma planes.
        layout.size = static_cast<size_t>(layout.pitch) * h +
                      2 * (static_cast<size_t>(layout.pitch) / 2) * ((h + 1) / 2);
        break;
    case Layout::SemiPlanar420:
        layout.pitch = AlignPitch((w + 1) & ~size_t(1), kPitchAlign);
        layout.size = static_cast<size_t>(layout.pitch) * (h + (h + 1) / 2);
        break;
    }
    return layout;
}

// The height must be that of the whole surface, not of a rectangle, since the chroma planes are
// found behind pitch * height bytes of luma. Planes a format lacks stay null.
Planes PlanesOf(const FormatInfo& format, uint8_t* bits, INT pitch, UINT height) {
    Planes p;
    const size_t lumaSize = static_cast<size_t>(pitch) * height;
    p.data[0] = bits;
    p.pitch[0] = pitch;
    if (format.layout == Layout::Planar420) {
        const size_t chromaSize = static_cast<size_t>(pitch / 2) * ((height + 1) / 2);
        uint8_t* first = bits + lumaSize;
        uint8_t* second = first + chromaSize;
        // YV12 stores V before U; I420 and IYUV store U first.
        const bool vFirst = format.format == D3DFMT_YV12;
        p.data[1] = vFirst ? second : first;
        p.data[2] = vFirst ? first : second;
        p.pitch[1] = p.pitch[2] = pitch / 2;
    } else if (format.layout == Layout::SemiPlanar420) {
        p.data[1] = bits + lumaSize;
        p.pitch[1] = pitch;
    }
    return p;
}

// The 32-bit formats return early; the 16-bit ones are widened to 8 bits per channel below. A
// format in neither group comes out as opaque black.
uint32_t ReadArgb(const FormatInfo& format, const uint8_t* pixel) {
    switch (format.format) {
    case D3DFMT_A8R8G8B8: {
        uint32_t v;
        std::memcpy(&v, pixel, 4);
        return v;
    }
    case D3DFMT_X8R8G8B8: {
        uint32_t v;
        std::memcpy(&v, pixel, 4);
        return v | 0xFF000000u;
    }
    default:
        break;
    }
    uint16_t v;
    std::memcpy(&v, pixel, 2);
    uint32_t a = 255, r = 0, g = 0, b = 0;
    switch (format.format) {
    case D3DFMT_R5G6B5:
        r = Expand5((v >> 11) & 31);
        g = Expand6((v >> 5) & 63);
        b = Expand5(v & 31);
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        r = Expand5((v >> 10) & 31);
        g = Expand5((v >> 5) & 31);
        b = Expand5(v & 31);
        if (format.format == D3DFMT_A1R5G5B5) a = (v & 0x8000) ? 255 : 0;
        break;
    case D3DFMT_A4R4G4B4:
        // Multiplying by 17 repeats the four bits: 10 becomes 170 (0xAA) and 15 becomes 255.
        a = ((v >> 12) & 15) * 17;
        r = ((v >> 8) & 15) * 17;
        g = ((v >> 4) & 15) * 17;
        b = (v & 15) * 17;
        break;
    default:
        break;
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Narrower channels drop their low bits without rounding, so red 200 is stored as 25 in five bits
// and read back as 206. A format that is not listed leaves the pixel untouched.
void WriteArgb(const FormatInfo& format, uint8_t* pixel, uint32_t argb) {
    const uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
    uint16_t v = 0;
    switch (format.format) {
    case D3DFMT_A8R8G8B8:
        std::memcpy(pixel, &argb, 4);
        return;
    case D3DFMT_X8R8G8B8: {
        const uint32_t x = argb | 0xFF000000u;
        std::memcpy(pixel, &x, 4);
        return;
    }
    case D3DFMT_R5G6B5:
        v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        break;
    case D3DFMT_X1R5G5B5:
        v = static_cast<uint16_t>(0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        break;
    case D3DFMT_A1R5G5B5:
        // One bit of alpha: 128 and above count as opaque, 127 and below as transparent.
        v = static_cast<uint16_t>((a >= 128 ? 0x8000 : 0) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        break;
    case D3DFMT_A4R4G4B4:
        v = static_cast<uint16_t>(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
        break;
    default:
        return;
    }
    std::memcpy(pixel, &v, 2);
}

void ArgbToYuv(uint32_t argb, uint8_t& y, uint8_t& u, uint8_t& v) {
    const int r = static_cast<int>((argb >> 16) & 255), g = static_cast<int>((argb >> 8) & 255),
              b = static_cast<int>(argb & 255);
    // BT.601 with the studio range, rounded.
    const double yy = 16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    // The weights of each chroma line add up to zero, so greys give exactly 128. White gives Y 235
    // and black Y 16.
    const double uu = 128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    const double vv = 128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
    auto clamp = [](double x) { return static_cast<uint8_t>(std::clamp(static_cast<int>(x + 0.5), 0, 255)); };
    y = clamp(yy);
    u = clamp(uu);
    v = clamp(vv);
}

} // namespace vek::d3d9::detail
