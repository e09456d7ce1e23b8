/*
 * Copies, fills, scales and converts rectangles of surfaces. Stretch chooses the path by format:
 * RGB to RGB runs through the filters here, a YUV format to itself is a plain copy of equal size,
 * and YUV to 32-bit RGB goes through libswscale. The ScalerCache passed in keeps the libswscale
 * context and its work buffers between calls, so repeated frames of one size set nothing up again.
 * ScaleIntoBuffer is the separate way into a bare pixel buffer and clips its target; the other
 * functions expect rectangles that already lie inside their surfaces.
 */
#include "platform/d3d9/PixelOps.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek::d3d9::detail {
namespace {

LONG Width(const RECT& r) {
    return r.right - r.left;
}
LONG Height(const RECT& r) {
    return r.bottom - r.top;
}

// Widened to ptrdiff_t before multiplying, so large surfaces do not overflow 32 bits. With a
// planar format this addresses the luma plane only.
uint8_t* PixelAt(const SurfaceView& s, LONG x, LONG y) {
    return s.bits + static_cast<ptrdiff_t>(y) * s.pitch + static_cast<ptrdiff_t>(x) * s.format->bytesPerPixel;
}

// A row of 32-bit pixels copied with alpha set, and a row filled with one
// value. A presented picture passes through the first and its bars through
// the second at every frame, so both take four pixels a step where the
// processor can (the compiler leaves these loops scalar at -O2).
void CopyRowOpaque(uint32_t* d, const uint32_t* s, size_t n) {
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // The unaligned load and store are needed because a rectangle may start at a pixel that is not
    // on a 16-byte boundary.
    for (; x + 4 <= n; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_or_si128(v, alpha));
    }
#endif
    // Finishes the last zero to three pixels, or the whole row where SSE2 is not built in.
    for (; x < n; ++x)
        d[x] = s[x] | 0xFF000000u;
}

void FillRow32(uint32_t* d, size_t n, uint32_t value) {
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    for (; x + 4 <= n; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v);
#endif
    for (; x < n; ++x)
        d[x] = value;
}

// Source positions of a filtered axis: for each destination pixel the two
// source texels and the weight (0-256) of the second, with texel centres at
// half-integer positions as Direct3D places them.
struct Tap {
    int first;
    int second;
    int weight;
};

// Doubling 2 texels to 4 pixels gives positions -0.25, 0.25, 0.75 and 1.25. The first is clamped
// to 0, the next two blend texels 0 and 1 with weights 64 and 192, and the last has texel 1 on
// both sides. The indices include srcStart, so they are relative to the surface and not to the
// rectangle.
std::vector<Tap> LinearTaps(int srcStart, int srcSize, int dstSize) {
    std::vector<Tap> taps(static_cast<size_t>(dstSize));
    const double scale = static_cast<double>(srcSize) / dstSize;
    for (int i = 0; i < dstSize; ++i) {
        double pos = (i + 0.5) * scale - 0.5;
        if (pos < 0) pos = 0;
        int first = static_cast<int>(std::floor(pos));
        int weight = static_cast<int>(std::lround((pos - first) * 256.0));
        // A fraction just under 1, such as 0.999, rounds to 256. That is the next texel with
        // nothing of its neighbour, so it is stored that way and weights stay at 0 to 255.
        if (weight == 256) {
            ++first;
            weight = 0;
        }
        first = std::min(first, srcSize - 1);
        // The last texel of the rectangle is its own neighbour, so the filter repeats the edge and
        // does not blend in pixels from outside the rectangle.
        const int second = std::min(first + 1, srcSize - 1);
        taps[static_cast<size_t>(i)] = {srcStart + first, srcStart + second, weight};
    }
    return taps;
}

// Integer arithmetic in 64 bits, so there is neither drift nor overflow. Shrinking 4 texels to 2
// pixels takes texels 1 and 3: (2 * 0 + 1) * 4 / 4 = 1 and (2 * 1 + 1) * 4 / 4 = 3.
std::vector<int> PointTaps(int srcStart, int srcSize, int dstSize) {
    std::vector<int> taps(static_cast<size_t>(dstSize));
    for (int i = 0; i < dstSize; ++i) {
        // The texel under the destination pixel's centre.
        const long long pos = (2LL * i + 1) * srcSize / (2LL * dstSize);
        taps[static_cast<size_t>(i)] = srcStart + static_cast<int>(std::min<long long>(pos, srcSize - 1));
    }
    return taps;
}

// Blends the four bytes separately, alpha like the colours. Adding 128 rounds to nearest: 10 and
// 20 with weight 64 give (1920 + 1280 + 128) >> 8 = 13. Weight 0 returns the first value
// unchanged.
uint32_t Lerp(uint32_t a, uint32_t b, int w) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 255), cb = static_cast<int>((b >> shift) & 255);
        const int c = (ca * (256 - w) + cb * w + 128) >> 8;
        out |= static_cast<uint32_t>(c) << shift;
    }
    return out;
}

// 32-bit pixels scaled from a rectangle into rows of dw x dh, bilinearly
// (OpenCV's through the module, with Direct3D's pixel centres and clamped
// edges; our own filter when the module is missing) or by the texel under
// each pixel centre. Pixels of a format without alpha are read
// (opaqueSource) or written (opaqueTarget) with alpha 255.
void Stretch32(const SurfaceView& src, const RECT& sr, uint8_t* dst, ptrdiff_t dstPitch, int dw, int dh,
               bool linear, bool opaqueSource, bool opaqueTarget) {
    const int sw = Width(sr), sh = Height(sr);
    if (linear) {
        const uint8_t* from = PixelAt(src, sr.left, sr.top);
        const auto srcPitch = static_cast<size_t>(src.pitch);
        const auto dstRowPitch = static_cast<size_t>(dstPitch);
        const BilinearScale32 scale = BilinearModule();
        // The module may also refuse a call by returning false; the own filter then writes the
        // whole target, so the result does not depend on what the module did before.
        if (!scale || !scale(from, sw, sh, srcPitch, dst, dw, dh, dstRowPitch))
            BilinearOwn32(from, sw, sh, srcPitch, dst, dw, dh, dstRowPitch);
        // The filter blends the fourth byte like a colour, so for a format without alpha it holds
        // leftovers. This second pass over the finished rows sets it to 255.
        if (opaqueSource || opaqueTarget) {
            for (int y = 0; y < dh; ++y) {
                auto* d = reinterpret_cast<uint32_t*>(dst + y * dstPitch);
                CopyRowOpaque(d, d, static_cast<size_t>(dw));
            }
        }
        return;
    }
    // Or-ing with 0 keeps the source's alpha, which is wanted only when both sides have one.
    const uint32_t fill = (opaqueSource || opaqueTarget) ? 0xFF000000u : 0u;
    const std::vector<int> xs = PointTaps(sr.left, sw, dw);
    const std::vector<int> ys = PointTaps(sr.top, sh, dh);
    for (int y = 0; y < dh; ++y) {
        // Starts at column 0 of the row and not at sr.left, because the entries of xs already
        // include sr.left.
        const auto* s = reinterpret_cast<const uint32_t*>(
            src.bits + static_cast<ptrdiff_t>(ys[static_cast<size_t>(y)]) * src.pitch);
        auto* d = reinterpret_cast<uint32_t*>(dst + y * dstPitch);
        for (int x = 0; x < dw; ++x)
            d[x] = s[xs[static_cast<size_t>(x)]] | fill;
    }
}

// These two formats have the same bytes in the same order and differ only in whether the top byte
// means alpha, which is what lets Stretch32 work on whole 32-bit values.
bool Is32(const FormatInfo& f) {
    return f.format == D3DFMT_X8R8G8B8 || f.format == D3DFMT_A8R8G8B8;
}

// Tries the cheapest way first: the 32-bit scaler, then a copy of equal size, then point sampling,
// and last a filter that goes through ARGB pixel by pixel. The last two are reached only when at
// least one side is a 16-bit format.
void StretchRgb(const SurfaceView& src, const RECT& sr, const SurfaceView& dst, const RECT& dr, bool linear) {
    const int sw = Width(sr), sh = Height(sr), dw = Width(dr), dh = Height(dr);
    const FormatInfo& sf = *src.format;
    const FormatInfo& df = *dst.format;
    // Equal sizes are left to the copy below, which needs no filter.
    if (Is32(sf) && Is32(df) && (sw != dw || sh != dh)) {
        Stretch32(src, sr, PixelAt(dst, dr.left, dr.top), dst.pitch, dw, dh, linear, !sf.alpha, !df.alpha);
        return;
    }
    if (sw == dw && sh == dh) {
        for (int y = 0; y < dh; ++y) {
            const uint8_t* s = PixelAt(src, sr.left, sr.top + y);
            uint8_t* d = PixelAt(dst, dr.left, dr.top + y);
            // With one format on both sides the bytes are taken over as they are, including the
            // unused byte of X8R8G8B8. memmove allows the source and target of a row to overlap.
            if (sf.format == df.format) {
                std::memmove(d, s, static_cast<size_t>(dw) * static_cast<size_t>(sf.bytesPerPixel));
            } else {
                // A change of format alone: ReadArgb supplies alpha 255 where the source has none,
                // and WriteArgb packs the value for the target.
                for (int x = 0; x < dw; ++x)
                    WriteArgb(df, d + x * df.bytesPerPixel, ReadArgb(sf, s + x * sf.bytesPerPixel));
            }
        }
        return;
    }
    if (!linear) {
        const std::vector<int> xs = PointTaps(sr.left, sw, dw);
        const std::vector<int> ys = PointTaps(sr.top, sh, dh);
        for (int y = 0; y < dh; ++y) {
            const uint8_t* row = src.bits + static_cast<ptrdiff_t>(ys[static_cast<size_t>(y)]) * src.pitch;
            uint8_t* d = PixelAt(dst, dr.left, dr.top + y);
            for (int x = 0; x < dw; ++x)
                WriteArgb(df, d + x * df.bytesPerPixel,
                          ReadArgb(sf, row + static_cast<ptrdiff_t>(xs[static_cast<size_t>(x)]) *
                                                 sf.bytesPerPixel));
        }
        return;
    }
    // The 16-bit formats have to be unpacked before blending, since their channels do not fall on
    // byte boundaries as Lerp needs.
    const std::vector<Tap> xs = LinearTaps(sr.left, sw, dw);
    const std::vector<Tap> ys = LinearTaps(sr.top, sh, dh);
    for (int y = 0; y < dh; ++y) {
        const Tap& ty = ys[static_cast<size_t>(y)];
        const uint8_t* row0 = src.bits + static_cast<ptrdiff_t>(ty.first) * src.pitch;
        const uint8_t* row1 = src.bits + static_cast<ptrdiff_t>(ty.second) * src.pitch;
        uint8_t* d = PixelAt(dst, dr.left, dr.top + y);
        for (int x = 0; x < dw; ++x) {
            const Tap& tx = xs[static_cast<size_t>(x)];
            const int bpp = sf.bytesPerPixel;
            // Blends along the upper row, then along the lower one, and then between the two
            // results by the vertical weight.
            const uint32_t top =
                Lerp(ReadArgb(sf, row0 + tx.first * bpp), ReadArgb(sf, row0 + tx.second * bpp), tx.weight);
            const uint32_t bottom =
                Lerp(ReadArgb(sf, row1 + tx.first * bpp), ReadArgb(sf, row1 + tx.second * bpp), tx.weight);
            WriteArgb(df, d + x * df.bytesPerPixel, Lerp(top, bottom, ty.weight));
        }
    }
}

// The libswscale view of a rectangle of a surface.
bool SwsSource(const SurfaceView& s, const RECT& r, AVPixelFormat& format, const uint8_t* data[4],
               int stride[4]) {
    const FormatInfo& f = *s.format;
    // Takes the height of the surface, not of the rectangle, because the chroma planes lie behind
    // the complete luma plane.
    Planes planes = PlanesOf(f, s.bits, s.pitch, s.height);
    const LONG left = r.left, top = r.top;
    for (int i = 0; i < 4; ++i) {
        data[i] = nullptr;
        stride[i] = 0;
    }
    switch (f.layout) {
    case Layout::Planar420:
        // YV12 can share this format with I420 and IYUV because PlanesOf has already put the
        // pointers in the order Y, U, V.
        format = AV_PIX_FMT_YUV420P;
        data[0] = planes.data[0] + static_cast<ptrdiff_t>(top) * planes.pitch[0] + left;
        // Chroma has half the resolution both ways, so an origin of (101, 51) starts at chroma
        // sample (50, 25).
        data[1] = planes.data[1] + static_cast<ptrdiff_t>(top / 2) * planes.pitch[1] + left / 2;
        data[2] = planes.data[2] + static_cast<ptrdiff_t>(top / 2) * planes.pitch[2] + left / 2;
        stride[0] = planes.pitch[0];
        stride[1] = planes.pitch[1];
        stride[2] = planes.pitch[2];
        return true;
    case Layout::SemiPlanar420:
        format = AV_PIX_FMT_NV12;
        data[0] = planes.data[0] + static_cast<ptrdiff_t>(top) * planes.pitch[0] + left;
        // U and V lie side by side, two bytes for two pixels, so the byte offset is the column
        // made even: 101 gives 100, the start of pair 50. An odd offset would swap U and V.
        data[1] = planes.data[1] + static_cast<ptrdiff_t>(top / 2) * planes.pitch[1] + (left & ~1);
        stride[0] = planes.pitch[0];
        stride[1] = planes.pitch[1];
        return true;
    case Layout::Packed422:
        format = f.format == D3DFMT_YUY2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_UYVY422;
        // A group of four bytes holds two pixels, so the start goes back to an even column: 101
        // gives byte 200.
        data[0] = s.bits + static_cast<ptrdiff_t>(top) * s.pitch + (left & ~1) * 2;
        stride[0] = s.pitch;
        return true;
    case Layout::Rgb:
        // libavutil names the bytes in memory order, and a little-endian A8R8G8B8 value is stored
        // as B, G, R, A.
        if (f.format == D3DFMT_A8R8G8B8)
            format = AV_PIX_FMT_BGRA;
        else if (f.format == D3DFMT_X8R8G8B8)
            format = AV_PIX_FMT_BGR0;
        else
            return false;
        data[0] = PixelAt(s, left, top);
        stride[0] = s.pitch;
        return true;
    }
    return false;
}

// Whether libswscale may scale `dr` straight into the surface: what it writes
// past the end of each row stays off the rectangle's later rows (they are
// written after, but a row's excess is restored below, which would undo them)
// and inside the surface's memory. Pixels a window shows as they are must not
// hold that excess even until it is put back: the picture would show wider by
// it for that moment (a 190-pixel picture as 192 pixels of which the last two
// are nothing of the picture). There only a rectangle that ends at the row's
// last pixel, whose excess falls into the spare bytes after it, is scaled in
// place.
bool ScalesInPlace(const SurfaceView& dst, const RECT& dr) {
    // Without a known memory size the check of the last row below has nothing to compare with, so
    // such a surface takes the scratch path.
    if (dst.bytes == 0 || dst.format->bytesPerPixel != 4) return false;
    if (dst.shown && static_cast<UINT>(dr.right) < dst.width) return false;
    const size_t rowBytes = static_cast<size_t>(Width(dr)) * 4;
    // The next row of the rectangle starts one pitch further on, so pixels plus excess must fit in
    // one pitch to stay clear of it.
    if (rowBytes + kScalerRowOverrun > static_cast<size_t>(dst.pitch)) return false;
    // The last row has no row of the rectangle after it, so its excess is checked against the end
    // of the surface's memory instead.
    const size_t lastEnd = static_cast<size_t>(dr.bottom - 1) * static_cast<size_t>(dst.pitch) +
                           static_cast<size_t>(dr.right) * 4 + kScalerRowOverrun;
    return lastEnd <= dst.bytes;
}

// Returns false if the source has no libswscale format, a context or buffer cannot be had, or the
// scaler does not deliver all dh rows. The target has to be a 32-bit RGB format, as CanConvert
// demands for a YUV source, because rows are counted at four bytes a pixel.
bool SwsStretch(const SurfaceView& src, const RECT& sr, const SurfaceView& dst, const RECT& dr, bool linear,
                ScalerCache& cache) {
    AVPixelFormat srcFormat = AV_PIX_FMT_NONE;
    const uint8_t* srcData[4];
    int srcStride[4];
    if (!SwsSource(src, sr, srcFormat, srcData, srcStride)) return false;
    const int dw = Width(dr), dh = Height(dr);
    const int flags = (linear ? SWS_BILINEAR : SWS_POINT);
    SwsContext* ctx = cache.Get(Width(sr), Height(sr), srcFormat, dw, dh, AV_PIX_FMT_BGRA, flags);
    if (!ctx) return false;
    uint8_t* const dstBits = PixelAt(dst, dr.left, dr.top);
    const size_t rowBytes = static_cast<size_t>(dw) * 4;
    if (ScalesInPlace(dst, dr)) {
        // Into the surface itself, with what lies after each row (pixels
        // beside the rectangle or the pitch's spare bytes) kept aside and put
        // back: a frame-sized scratch picture and its copy are spared.
        uint8_t* saved = cache.Saved(static_cast<size_t>(kScalerRowOverrun) * static_cast<size_t>(dh));
        if (!saved) return false;
        // All rows are saved before scaling starts, since the one sws_scale call below writes the
        // whole picture.
        for (int y = 0; y < dh; ++y)
            std::memcpy(saved + static_cast<size_t>(y) * kScalerRowOverrun,
                        dstBits + static_cast<ptrdiff_t>(y) * dst.pitch + rowBytes, kScalerRowOverrun);
        uint8_t* dstData[4] = {dstBits, nullptr, nullptr, nullptr};
        int dstStride[4] = {dst.pitch, 0, 0, 0};
        // sws_scale returns the number of rows it wrote. The result is only remembered here, so
        // that the saved bytes are put back even when scaling failed.
        const bool scaled = sws_scale(ctx, srcData, srcStride, 0, Height(sr), dstData, dstStride) == dh;
        for (int y = 0; y < dh; ++y)
            std::memcpy(dstBits + static_cast<ptrdiff_t>(y) * dst.pitch + rowBytes,
                        saved + static_cast<size_t>(y) * kScalerRowOverrun, kScalerRowOverrun);
        return scaled;
    }
    // Otherwise into rows of its own with room to spare, and only the
    // rectangle's pixels are copied out.
    const size_t scratchRow = static_cast<size_t>((dw + 31) & ~15) * 4;
    // One row more than the picture has, so that writing past the end of the last row still lands
    // in the buffer.
    uint8_t* rows = cache.Scratch(scratchRow * static_cast<size_t>(dh + 1));
    if (!rows) return false;
    uint8_t* dstData[4] = {rows, nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(scratchRow), 0, 0, 0};
    if (sws_scale(ctx, srcData, srcStride, 0, Height(sr), dstData, dstStride) != dh) return false;
    for (int y = 0; y < dh; ++y)
        std::memcpy(dstBits + static_cast<ptrdiff_t>(y) * dst.pitch,
                    rows + scratchRow * static_cast<size_t>(y), rowBytes);
    return true;
}

} // namespace

// Null if the library or its function cannot be found. On success the handle is deliberately not
// closed, because the returned pointer is valid only while the module is loaded. RTLD_NOW makes
// unresolved symbols fail here and not at the first scaled frame.
BilinearScale32 OpenBilinearModule(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto* scale = reinterpret_cast<BilinearScale32>(dlsym(module, kBilinearScale32));
    if (!scale) dlclose(module);
    return scale;
}

// The static is initialised once, even with several threads calling, and a failed search is kept
// as null too: it is not repeated, and Stretch32 then uses BilinearOwn32.
BilinearScale32 BilinearModule() {
    // Looked for in the folder of this library (the program folder; the test
    // programs reach it the same way), then through the run path. The module
    // stays loaded for the process's life.
    static const BilinearScale32 scale = [] {
        Dl_info info{};
        // dladdr names the file that contains the given function, which is how the code learns its
        // own library's path.
        if (dladdr(reinterpret_cast<const void*>(&OpenBilinearModule), &info) && info.dli_fname) {
            std::string folder = info.dli_fname;
            // Keeps the path up to and including the last slash. Without a slash rfind gives npos,
            // npos + 1 wraps to 0, and the folder becomes empty, leaving the bare module name.
            folder.erase(folder.rfind('/') + 1);
            if (BilinearScale32 found = OpenBilinearModule(folder + kBilinearModule)) return found;
        }
        // A name without a slash makes dlopen go through its own search path.
        return OpenBilinearModule(kBilinearModule);
    }();
    return scale;
}

// Expects src at the first pixel of the rectangle, hence taps that start at 0, while the pitch
// remains that of the whole surface. Alpha is blended with the colours; a caller that wants opaque
// pixels sets it afterwards.
void BilinearOwn32(const uint8_t* src, int srcWidth, int srcHeight, size_t srcPitch, uint8_t* dst, int dstWidth,
                   int dstHeight, size_t dstPitch) {
    const std::vector<Tap> xs = LinearTaps(0, srcWidth, dstWidth);
    const std::vector<Tap> ys = LinearTaps(0, srcHeight, dstHeight);
    for (int y = 0; y < dstHeight; ++y) {
        const Tap& ty = ys[static_cast<size_t>(y)];
        const auto* row0 = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(ty.first) * srcPitch);
        const auto* row1 = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(ty.second) * srcPitch);
        auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstPitch);
        for (int x = 0; x < dstWidth; ++x) {
            const Tap& tx = xs[static_cast<size_t>(x)];
            const uint32_t top = Lerp(row0[tx.first], row0[tx.second], tx.weight);
            const uint32_t bottom = Lerp(row1[tx.first], row1[tx.second], tx.weight);
            d[x] = Lerp(top, bottom, ty.weight);
        }
    }
}

// sws_freeContext accepts null, so a cache that was not used needs no check.
ScalerCache::~ScalerCache() {
    sws_freeContext(m_context);
}

// The contents do not survive a call that grows the buffer, and such a call also makes earlier
// pointers invalid. The buffer does not shrink, so alternating sizes settle at the largest.
uint8_t* ScalerCache::Scratch(size_t bytes) {
    // Aligned for libswscale's vector code.
    constexpr size_t kAlign = 64;
    // The extra kAlign bytes make room for moving the start forward to a boundary.
    if (m_scratch.size() < bytes + kAlign) m_scratch.assign(bytes + kAlign, 0);
    const auto at = reinterpret_cast<uintptr_t>(m_scratch.data());
    // An address 16 past a boundary moves on by 48; the outer remainder turns the 64 of an already
    // aligned address into 0.
    return m_scratch.data() + ((kAlign - at % kAlign) % kAlign);
}

// A buffer separate from Scratch and without alignment, since it is only read and written by
// memcpy.
uint8_t* ScalerCache::Saved(size_t bytes) {
    if (m_saved.size() < bytes) m_saved.resize(bytes);
    return m_saved.data();
}

// The cache owns the returned context. It stays valid until a call with other parameters replaces
// it or the cache is destroyed, so callers must neither free nor keep it.
SwsContext* ScalerCache::Get(int srcW, int srcH, int srcFormat, int dstW, int dstH, int dstFormat,
                             int flags) {
    const int key[7] = {srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags};
    // m_key means something only while there is a context, so the pointer is tested first.
    if (m_context && std::equal(std::begin(key), std::end(key), std::begin(m_key))) return m_context;
    sws_freeContext(m_context);
    m_context = sws_getContext(srcW, srcH, static_cast<AVPixelFormat>(srcFormat), dstW, dstH,
                               static_cast<AVPixelFormat>(dstFormat), flags, nullptr, nullptr, nullptr);
    // m_context is null now and m_key still holds the previous values; the test above sees the
    // null, so the next call tries again and does not match the old key.
    if (!m_context) return nullptr;
    std::copy(std::begin(key), std::end(key), std::begin(m_key));
    // Video formats are studio-range BT.601, as Direct3D's video conversion takes them.
    const int* table = sws_getCoefficients(SWS_CS_ITU601);
    // Source range 0 is limited and target range 1 is full, so luma 16 becomes black 0 and 235
    // becomes white 255. Brightness 0 and 1 << 16 for contrast and saturation (1.0 in 16.16 fixed
    // point) change nothing.
    sws_setColorspaceDetails(m_context, table, 0, table, 1, 0, 1 << 16, 1 << 16);
    return m_context;
}

// The order matters: equal formats are accepted first, which lets a YUV format through to itself
// before YUV targets are ruled out.
bool CanConvert(const FormatInfo& src, const FormatInfo& dst) {
    if (src.format == dst.format) return true;
    if (IsYuv(dst)) return false;
    if (IsYuv(src)) return dst.format == D3DFMT_X8R8G8B8 || dst.format == D3DFMT_A8R8G8B8;
    return true;
}

// When the formats or sizes do not go together this returns false before writing. RGB pairs always
// succeed, and linear has no effect on a plain copy.
bool Stretch(const SurfaceView& src, const RECT& srcRect, const SurfaceView& dst, const RECT& dstRect,
             bool linear, ScalerCache& cache) {
    const FormatInfo& sf = *src.format;
    const FormatInfo& df = *dst.format;
    if (!IsYuv(sf) && !IsYuv(df)) {
        StretchRgb(src, srcRect, dst, dstRect, linear);
        return true;
    }
    if (sf.format == df.format) {
        // A video format to itself: a copy of the same size only.
        if (Width(srcRect) != Width(dstRect) || Height(srcRect) != Height(dstRect)) return false;
        CopyRect(src, srcRect, dst, POINT{dstRect.left, dstRect.top});
        return true;
    }
    // What is left with a YUV target is RGB to YUV or one YUV format to another, and neither is
    // offered.
    if (IsYuv(df)) return false;
    return SwsStretch(src, srcRect, dst, dstRect, linear, cache);
}

void Fill(const SurfaceView& dst, const RECT& rect, uint32_t argb) {
    const FormatInfo& f = *dst.format;
    switch (f.layout) {
    case Layout::Rgb: {
        if (f.bytesPerPixel == 4) {
            // The unused top byte of X8R8G8B8 is written as 255, so the pixels are opaque if they
            // are later taken as ARGB.
            const uint32_t value = f.alpha ? argb : (argb | 0xFF000000u);
            for (LONG y = rect.top; y < rect.bottom; ++y)
                FillRow32(reinterpret_cast<uint32_t*>(PixelAt(dst, rect.left, y)),
                          static_cast<size_t>(Width(rect)), value);
        } else {
            for (LONG y = rect.top; y < rect.bottom; ++y)
                for (LONG x = rect.left; x < rect.right; ++x)
                    WriteArgb(f, PixelAt(dst, x, y), argb);
        }
        return;
    }
    default:
        break;
    }
    uint8_t yy, uu, vv;
    ArgbToYuv(argb, yy, uu, vv);
    // From here on the target is YUV. The full surface height is passed, since it decides where
    // the chroma planes begin.
    Planes planes = PlanesOf(f, dst.bits, dst.pitch, dst.height);
    if (f.layout == Layout::Packed422) {
        // Widens the range to whole pairs: columns 3 to 4 (right edge 5) are handled as pairs 2-3
        // and 4-5.
        const LONG first = rect.left & ~1, last = (rect.right + 1) & ~1;
        const bool yuy2 = f.format == D3DFMT_YUY2;
        for (LONG y = rect.top; y < rect.bottom; ++y) {
            uint8_t* row = dst.bits + static_cast<ptrdiff_t>(y) * dst.pitch;
            for (LONG x = first; x < last; x += 2) {
                uint8_t* p = row + x * 2;
                // The four bytes in memory order: Y, U, Y, V for YUY2 and U, Y, V, Y for UYVY.
                const uint8_t pair[4] = {yuy2 ? yy : uu, yuy2 ? uu : yy, yuy2 ? yy : vv, yuy2 ? vv : yy};
                for (int i = 0; i < 4; ++i) {
                    const bool luma = yuy2 ? (i % 2 == 0) : (i % 2 == 1);
                    // Bytes 0 and 1 count for the left pixel of the pair and 2 and 3 for the right
                    // one, which puts each luma byte at its own pixel in both formats.
                    const LONG px = x + i / 2;
                    // Luma only inside the rectangle; chroma for every pair it touches.
                    if (luma && (px < rect.left || px >= rect.right)) continue;
                    p[i] = pair[i];
                }
            }
        }
        return;
    }
    for (LONG y = rect.top; y < rect.bottom; ++y)
        std::memset(planes.data[0] + static_cast<ptrdiff_t>(y) * planes.pitch[0] + rect.left, yy,
                    static_cast<size_t>(Width(rect)));
    // Rounded outwards, so every touched chroma sample is written: columns 3 to 5 (right edge 6)
    // give samples 1 and 2. Sample 1 also belongs to column 2, whose tint therefore changes
    // although its luma does not.
    const LONG cl = rect.left / 2, cr = (rect.right + 1) / 2, ct = rect.top / 2, cb = (rect.bottom + 1) / 2;
    for (LONG y = ct; y < cb; ++y) {
        if (f.layout == Layout::Planar420) {
            std::memset(planes.data[1] + static_cast<ptrdiff_t>(y) * planes.pitch[1] + cl, uu,
                        static_cast<size_t>(cr - cl));
            std::memset(planes.data[2] + static_cast<ptrdiff_t>(y) * planes.pitch[2] + cl, vv,
                        static_cast<size_t>(cr - cl));
        } else {
            uint8_t* row = planes.data[1] + static_cast<ptrdiff_t>(y) * planes.pitch[1];
            for (LONG x = cl; x < cr; ++x) {
                row[x * 2] = uu;
                row[x * 2 + 1] = vv;
            }
        }
    }
}

// Both surfaces must have the same format, because the source's entry is used for both; pitches
// and heights may differ. The size comes from srcRect alone, and nothing is clipped.
void CopyRect(const SurfaceView& src, const RECT& srcRect, const SurfaceView& dst, POINT dstPoint) {
    const FormatInfo& f = *src.format;
    const LONG w = Width(srcRect), h = Height(srcRect);
    if (f.layout == Layout::Rgb || f.layout == Layout::Packed422) {
        const int bpp = f.bytesPerPixel;
        LONG sx = srcRect.left, dx = dstPoint.x, cw = w;
        if (f.layout == Layout::Packed422) { // whole pixel pairs
            sx &= ~1;
            dx &= ~1;
            // Counts from the lowered start to the raised end: left 3 and width 4 cover columns 3
            // to 6, so columns 2 to 7 are copied, 6 pixels. Neighbours that share a pair with the
            // edge are overwritten too.
            cw = ((srcRect.left + w + 1) & ~1) - sx;
        }
        for (LONG y = 0; y < h; ++y)
            std::memmove(dst.bits + static_cast<ptrdiff_t>(dstPoint.y + y) * dst.pitch + dx * bpp,
                         src.bits + static_cast<ptrdiff_t>(srcRect.top + y) * src.pitch + sx * bpp,
                         static_cast<size_t>(cw) * static_cast<size_t>(bpp));
        return;
    }
    // Separate plane tables, as different heights or pitches put the chroma at different offsets
    // in the two surfaces.
    Planes sp = PlanesOf(f, src.bits, src.pitch, src.height);
    Planes dp = PlanesOf(f, dst.bits, dst.pitch, dst.height);
    for (LONG y = 0; y < h; ++y)
        std::memmove(dp.data[0] + static_cast<ptrdiff_t>(dstPoint.y + y) * dp.pitch[0] + dstPoint.x,
                     sp.data[0] + static_cast<ptrdiff_t>(srcRect.top + y) * sp.pitch[0] + srcRect.left,
                     static_cast<size_t>(w));
    // An odd size takes the half-covered sample along: width 5 copies 3 chroma samples.
    const LONG cw = (w + 1) / 2, ch = (h + 1) / 2;
    // The two chroma planes of the planar layout have one byte per sample; NV12 has one plane with
    // two bytes, U and V together.
    const int chromaPlanes = f.layout == Layout::Planar420 ? 2 : 1;
    const int bytesPerChroma = f.layout == Layout::Planar420 ? 1 : 2;
    for (int plane = 1; plane <= chromaPlanes; ++plane) {
        // The column is halved before it is multiplied, so with NV12 column 7 gives byte 6, the
        // start of a pair, and U and V keep their places.
        for (LONG y = 0; y < ch; ++y)
            std::memmove(dp.data[plane] + static_cast<ptrdiff_t>(dstPoint.y / 2 + y) * dp.pitch[plane] +
                             dstPoint.x / 2 * bytesPerChroma,
                         sp.data[plane] + static_cast<ptrdiff_t>(srcRect.top / 2 + y) * sp.pitch[plane] +
                             srcRect.left / 2 * bytesPerChroma,
                         static_cast<size_t>(cw) * static_cast<size_t>(bytesPerChroma));
    }
}

// The source must be a 32-bit format, and the buffer's rows follow each other without a gap, width
// pixels apart. Returns the part of the buffer that was written, or an empty rectangle if nothing
// was visible or the source was empty.
RECT ScaleIntoBuffer(const SurfaceView& src, const RECT& srcRect, uint32_t* pixels, int width, int height,
                     const RECT& dstRect, ScalerCache&) {
    RECT visible{std::max<LONG>(dstRect.left, 0), std::max<LONG>(dstRect.top, 0),
                 std::min<LONG>(dstRect.right, width), std::min<LONG>(dstRect.bottom, height)};
    if (visible.right <= visible.left || visible.bottom <= visible.top || Width(srcRect) <= 0 ||
        Height(srcRect) <= 0)
        return RECT{0, 0, 0, 0};
    // The size before clipping sets the scale, so a picture partly outside the buffer keeps its
    // proportions and sampling positions.
    const int dw = Width(dstRect), dh = Height(dstRect);
    const bool inside = visible.left == dstRect.left && visible.top == dstRect.top &&
                        visible.right == dstRect.right && visible.bottom == dstRect.bottom;
    std::vector<uint32_t> scratch;
    uint32_t* target = nullptr;
    int targetStride = 0; // in pixels
    if (inside) {
        target = pixels + static_cast<ptrdiff_t>(dstRect.top) * width + dstRect.left;
        targetStride = width;
    } else {
        // Has room for the whole unclipped target, since the scaler writes complete rows and would
        // otherwise leave the buffer.
        scratch.resize(static_cast<size_t>(dw) * static_cast<size_t>(dh));
        target = scratch.data();
        targetStride = dw;
    }
    if (dw == Width(srcRect) && dh == Height(srcRect)) {
        for (int y = 0; y < dh; ++y)
            CopyRowOpaque(target + static_cast<ptrdiff_t>(y) * targetStride,
                          reinterpret_cast<const uint32_t*>(PixelAt(src, srcRect.left, srcRect.top + y)),
                          static_cast<size_t>(dw));
    } else {
        // What the window shows is opaque, whatever the buffer's alpha.
        Stretch32(src, srcRect, reinterpret_cast<uint8_t*>(target), static_cast<ptrdiff_t>(targetStride) * 4,
                  dw, dh, true, true, true);
    }
    if (!inside) {
        // Moves only the visible part. With a target from -10 to 90 in a buffer 80 wide, the
        // scratch is 100 wide and its columns 10 to 89 go to columns 0 to 79.
        for (LONG y = visible.top; y < visible.bottom; ++y)
            std::memcpy(pixels + static_cast<ptrdiff_t>(y) * width + visible.left,
                        target + static_cast<ptrdiff_t>(y - dstRect.top) * dw + (visible.left - dstRect.left),
                        static_cast<size_t>(Width(visible)) * sizeof(uint32_t));
    }
    return visible;
}

} // namespace vek::d3d9::detail
