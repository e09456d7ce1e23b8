// GDI+ bitmaps: pixel formats, creation from memory, DIBs and GDI bitmaps,
// locking, pixels, palettes, properties, frames and rotation.

#include "platform/gdi/GpInternal.h"

#include <cstring>

namespace Gdiplus {
namespace {

// Keeps bitmap pixels in many GDI+ layouts and exposes them through flat Gdip functions that
// report a Status. ReadAt and WriteAt translate one pixel between its stored form and 32-bit ARGB,
// and CopyRect builds on them to move rectangles between formats. NewBitmap supplies zeroed,
// self-owned storage for most creators, while a bitmap made over caller memory just keeps that
// pointer. Rotation, frame selection and thumbnails pass through a QImage and come back via
// BitmapFromQImage. Locking sets state that pixel access, rotation and frame changes check first,
// and unlocking copies back converted data and clears it.
bool ValidFormat(PixelFormat f) {
    switch (f) {
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat8bppIndexed:
    case PixelFormat16bppGrayScale:
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565:
    case PixelFormat16bppARGB1555:
    case PixelFormat24bppRGB:
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB:
    case PixelFormat48bppRGB:
    case PixelFormat64bppARGB:
    case PixelFormat64bppPARGB:
        return true;
    default:
        return false;
    }
}

// Rounds the row up to whole 32-bit words. Five pixels at 24bpp need 120 bits, so (120 + 31) / 32
// = 4 words, or 16 bytes.
int StrideFor(int width, PixelFormat f) {
    return ((width * static_cast<int>(GetPixelFormatSize(f)) + 31) / 32) * 4;
}

// Builds opaque entries, since RGBQUAD carries no usable alpha. One-bit images get black at index
// 0 and white at index 1; the other indexed formats take the shared GDI palette for their depth.
std::vector<ARGB> DefaultPaletteFor(PixelFormat f) {
    std::vector<ARGB> p;
    if (f == PixelFormat1bppIndexed) return {0xFF000000, 0xFFFFFFFF};
    std::vector<RGBQUAD> q = vek::gdi::DefaultPalette(f == PixelFormat4bppIndexed ? 4 : 8);
    for (auto& c : q)
        p.push_back(0xFF000000u | (static_cast<ARGB>(c.rgbRed) << 16) | (static_cast<ARGB>(c.rgbGreen) << 8) |
                    c.rgbBlue);
    return p;
}

// Scales each colour channel by alpha and rounds to nearest. With alpha 128, a channel of 200
// becomes (200 * 128 + 127) / 255 = 100.
inline ARGB Premultiply(ARGB v) {
    uint32_t a = v >> 24;
    if (a == 255) return v;
    if (a == 0) return 0;
    auto m = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (m((v >> 16) & 0xFF) << 16) | (m((v >> 8) & 0xFF) << 8) | m(v & 0xFF);
}
// Reverses Premultiply as far as 8 bits allow: at alpha 128 a stored 100 gives (100 * 255 + 64) /
// 128 = 199, not the 200 it may have come from. Repeated round trips can therefore drift.
inline ARGB Unpremultiply(ARGB v) {
    uint32_t a = v >> 24;
    // Alpha 0 has to leave early because it is the divisor below. Its colour can't be recovered,
    // so the result is fully zero.
    if (a == 255 || a == 0) return a == 0 ? 0 : v;
    // The clamp matters for input whose channel exceeds its alpha, which would otherwise spill
    // into the neighbouring channel when shifted.
    auto d = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (d((v >> 16) & 0xFF) << 16) | (d((v >> 8) & 0xFF) << 8) | d(v & 0xFF);
}

// Linear search by squared distance over red, green, blue and alpha. The strict comparison keeps
// the lowest index on a tie, and an empty palette yields 0. The largest possible distance is 4 *
// 255 * 255 = 260100, well below the starting value.
int NearestArgb(const std::vector<ARGB>& pal, ARGB v) {
    int best = 0;
    long bestD = 0x7FFFFFFF;
    for (size_t i = 0; i < pal.size(); ++i) {
        long dr = static_cast<long>((pal[i] >> 16) & 0xFF) - static_cast<long>((v >> 16) & 0xFF);
        long dg = static_cast<long>((pal[i] >> 8) & 0xFF) - static_cast<long>((v >> 8) & 0xFF);
        long db = static_cast<long>(pal[i] & 0xFF) - static_cast<long>(v & 0xFF);
        long da = static_cast<long>(pal[i] >> 24) - static_cast<long>(v >> 24);
        long dd = dr * dr + dg * dg + db * db + da * da;
        if (dd < bestD) {
            bestD = dd;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Returns non-premultiplied ARGB whatever the storage, so callers can mix formats freely. It does
// no bounds check on x; the caller must keep it within the row. A palette index past the end of
// the palette reads as transparent black.
ARGB ReadAt(PixelFormat f, const std::vector<ARGB>& pal, const uint8_t* row, int x) {
    switch (f) {
    case PixelFormat1bppIndexed: {
        // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 and shifts by 7 - 2 = 5.
        size_t i = (row[x / 8] >> (7 - (x & 7))) & 1;
        return i < pal.size() ? pal[i] : 0;
    }
    case PixelFormat4bppIndexed: {
        // Even x uses the high nibble and odd x the low one.
        size_t i = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;
        return i < pal.size() ? pal[i] : 0;
    }
    case PixelFormat8bppIndexed: {
        size_t i = row[x];
        return i < pal.size() ? pal[i] : 0;
    }
    case PixelFormat16bppGrayScale: {
        // Samples are little-endian 16-bit values, of which just the high byte survives in the
        // 8-bit result.
        uint32_t g = (row[x * 2] | (row[x * 2 + 1] << 8)) >> 8;
        return 0xFF000000u | (g << 16) | (g << 8) | g;
    }
    case PixelFormat16bppRGB555:
    case PixelFormat16bppARGB1555: {
        uint32_t v = row[x * 2] | (row[x * 2 + 1] << 8);
        // Repeats the top bits in the low ones so that the full range is reached: 31 gives 248 | 7
        // = 255 and 16 gives 128 | 4 = 132. A plain shift would stop at 248.
        auto e = [](uint32_t c) { return (c << 3) | (c >> 2); };
        uint32_t a = f == PixelFormat16bppARGB1555 ? ((v & 0x8000) ? 255 : 0) : 255;
        return (a << 24) | (e((v >> 10) & 31) << 16) | (e((v >> 5) & 31) << 8) | e(v & 31);
    }
    case PixelFormat16bppRGB565: {
        uint32_t v = row[x * 2] | (row[x * 2 + 1] << 8);
        uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) |
               ((b << 3) | (b >> 2));
    }
    case PixelFormat24bppRGB:
        return 0xFF000000u | (static_cast<ARGB>(row[x * 3 + 2]) << 16) |
               (static_cast<ARGB>(row[x * 3 + 1]) << 8) | row[x * 3];
    case PixelFormat32bppRGB: {
        ARGB v;
        // memcpy avoids any alignment demand on the row pointer, which may come from caller
        // memory.
        std::memcpy(&v, row + x * 4, 4);
        // The fourth byte of this format carries no alpha, so whatever is stored there is replaced
        // by opaque.
        return v | 0xFF000000u;
    }
    case PixelFormat32bppARGB: {
        ARGB v;
        std::memcpy(&v, row + x * 4, 4);
        return v;
    }
    case PixelFormat32bppPARGB: {
        ARGB v;
        std::memcpy(&v, row + x * 4, 4);
        return Unpremultiply(v);
    }
    case PixelFormat48bppRGB:
    case PixelFormat64bppARGB:
    case PixelFormat64bppPARGB: {
        int n = f == PixelFormat48bppRGB ? 3 : 4;
        const uint8_t* p = row + x * n * 2;
        auto ch = [&](int i) {
            // These formats store 1.0 as 8192 rather than 65535. A sample of 4112 gives (4112 *
            // 255 + 4096) / 8192 = 128, and samples above 8192 clamp to 255.
            return std::min<uint32_t>(
                255, (static_cast<uint32_t>(p[i * 2] | (p[i * 2 + 1] << 8)) * 255 + 4096) / 8192);
        };
        // Channels are stored blue first, so index 2 is red and index 3, when there is one, is
        // alpha.
        ARGB v = (ch(2) << 16) | (ch(1) << 8) | ch(0);
        v |= (n == 4 ? ch(3) : 255u) << 24;
        return f == PixelFormat64bppPARGB ? Unpremultiply(v) : v;
    }
    default:
        return 0;
    }
}

// Counterpart of ReadAt: takes non-premultiplied ARGB and reduces it to what the format can hold.
// Formats without alpha simply drop it, with no blending against a background. As in ReadAt, x is
// not checked.
void WriteAt(PixelFormat f, const std::vector<ARGB>& pal, uint8_t* row, int x, ARGB v) {
    switch (f) {
    case PixelFormat1bppIndexed: {
        int i = NearestArgb(pal, v) & 1;
        // Only this pixel's bit may change, because the byte is shared with up to seven
        // neighbours.
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        if (i)
            row[x / 8] |= bit;
        else
            row[x / 8] &= static_cast<uint8_t>(~bit);
        break;
    }
    case PixelFormat4bppIndexed: {
        int i = NearestArgb(pal, v) & 0xF;
        uint8_t& b = row[x / 2];
        // Keeps the other nibble, which belongs to the neighbouring pixel.
        b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | i) : static_cast<uint8_t>((b & 0x0F) | (i << 4));
        break;
    }
    case PixelFormat8bppIndexed:
        row[x] = static_cast<uint8_t>(NearestArgb(pal, v));
        break;
    case PixelFormat16bppGrayScale: {
        // Luma weights add up to 256, so the shift by 8 divides exactly and white stays at 255.
        uint32_t g = (((v >> 16) & 0xFF) * 77 + ((v >> 8) & 0xFF) * 151 + (v & 0xFF) * 28) >> 8;
        // Multiplying by 257 copies the byte into both halves: 128 becomes 0x8080, whose high byte
        // ReadAt turns back into 128.
        uint32_t w = g * 257;
        row[x * 2] = w & 0xFF;
        row[x * 2 + 1] = (w >> 8) & 0xFF;
        break;
    }
    case PixelFormat16bppRGB555:
    case PixelFormat16bppARGB1555: {
        // Keeps the top five bits of each channel by truncation. A value of 130 is stored as 16
        // and reads back as 132.
        uint32_t w = (((v >> 19) & 31) << 10) | (((v >> 11) & 31) << 5) | ((v >> 3) & 31);
        // One bit of alpha is available, so 128 and above become opaque and anything lower
        // transparent.
        if (f == PixelFormat16bppARGB1555 && (v >> 24) >= 128) w |= 0x8000;
        row[x * 2] = w & 0xFF;
        row[x * 2 + 1] = (w >> 8) & 0xFF;
        break;
    }
    case PixelFormat16bppRGB565: {
        uint32_t w = (((v >> 19) & 31) << 11) | (((v >> 10) & 63) << 5) | ((v >> 3) & 31);
        row[x * 2] = w & 0xFF;
        row[x * 2 + 1] = (w >> 8) & 0xFF;
        break;
    }
    case PixelFormat24bppRGB:
        row[x * 3] = v & 0xFF;
        row[x * 3 + 1] = (v >> 8) & 0xFF;
        row[x * 3 + 2] = (v >> 16) & 0xFF;
        break;
    case PixelFormat32bppRGB: {
        ARGB w = v | 0xFF000000u;
        std::memcpy(row + x * 4, &w, 4);
        break;
    }
    case PixelFormat32bppARGB:
        std::memcpy(row + x * 4, &v, 4);
        break;
    case PixelFormat32bppPARGB: {
        ARGB w = Premultiply(v);
        std::memcpy(row + x * 4, &w, 4);
        break;
    }
    case PixelFormat48bppRGB:
    case PixelFormat64bppARGB:
    case PixelFormat64bppPARGB: {
        int n = f == PixelFormat48bppRGB ? 3 : 4;
        // Premultiplication happens at 8 bits before widening, matching ReadAt, which narrows
        // first and unpremultiplies afterwards.
        ARGB w = f == PixelFormat64bppPARGB ? Premultiply(v) : v;
        uint8_t* p = row + x * n * 2;
        uint32_t c[4] = {w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24};
        for (int i = 0; i < n; ++i) {
            // Maps 0..255 onto 0..8192: 255 gives 8192 and 128 gives 4112, both of which ReadAt
            // restores exactly.
            uint32_t s = (c[i] * 8192 + 127) / 255;
            p[i * 2] = s & 0xFF;
            p[i * 2 + 1] = (s >> 8) & 0xFF;
        }
        break;
    }
    default:
        break;
    }
}

// Copies a rectangle between layouts, converting formats.
void CopyRect(PixelFormat sf, const std::vector<ARGB>& spal, const uint8_t* sbase, int sstride, int sx,
              int sy, PixelFormat df, const std::vector<ARGB>& dpal, uint8_t* dbase, int dstride, int dx,
              int dy, int w, int h) {
    int sbpp = static_cast<int>(GetPixelFormatSize(sf)), dbpp = static_cast<int>(GetPixelFormatSize(df));
    // Raw bytes may be copied when both layouts agree and, for indexed formats, the palettes match
    // too; otherwise equal indices could mean different colours. Depths below 8 bits are left out
    // because a start inside a byte would need bit shifts.
    bool same = sf == df && (!IsIndexedPixelFormat(sf) || spal == dpal) && sbpp >= 8;
    for (int y = 0; y < h; ++y) {
        // Strides are signed, so the offset is computed as ptrdiff_t and a negative stride walks
        // towards lower addresses. Neither rectangle is clipped here; callers check it beforehand.
        const uint8_t* s = sbase + static_cast<ptrdiff_t>(sy + y) * sstride;
        uint8_t* d = dbase + static_cast<ptrdiff_t>(dy + y) * dstride;
        if (same) {
            std::memcpy(d + dx * dbpp / 8, s + sx * sbpp / 8, static_cast<size_t>(w) * sbpp / 8);
            continue;
        }
        // Shortcut for a common conversion, giving the same result as the general loop without a
        // format switch per pixel.
        if (sf == PixelFormat32bppARGB && df == PixelFormat32bppPARGB) {
            const auto* sp = reinterpret_cast<const ARGB*>(s) + sx;
            auto* dp = reinterpret_cast<ARGB*>(d) + dx;
            for (int x = 0; x < w; ++x)
                dp[x] = Premultiply(sp[x]);
            continue;
        }
        for (int x = 0; x < w; ++x)
            WriteAt(df, dpal, d, dx + x, ReadAt(sf, spal, s, sx + x));
    }
}

// Gives null both for a null image and for one that is not a GpBitmap, which lets the exported
// functions cover both cases with a single test.
GpBitmap* AsBitmap(GpImage* image) {
    return dynamic_cast<GpBitmap*>(image);
}

} // namespace

// Maps formats whose memory layout Qt shares, so pixels can be used without conversion. Anything
// else gives Format_Invalid, which the caller must handle.
QImage::Format QtFormat(PixelFormat f) {
    switch (f) {
    case PixelFormat32bppARGB:
        return QImage::Format_ARGB32;
    case PixelFormat32bppPARGB:
        return QImage::Format_ARGB32_Premultiplied;
    case PixelFormat32bppRGB:
        return QImage::Format_RGB32;
    case PixelFormat24bppRGB:
        // GDI+ stores 24bpp pixels blue first in memory, which is Qt's BGR888 and not its RGB888.
        return QImage::Format_BGR888;
    case PixelFormat16bppRGB565:
        return QImage::Format_RGB16;
    case PixelFormat16bppRGB555:
        return QImage::Format_RGB555;
    default:
        return QImage::Format_Invalid;
    }
}

// Neither this nor WriteArgb checks coordinates or the lock state; the exported pixel functions do
// that before calling.
ARGB ReadArgb(const GpBitmap& b, int x, int y) {
    return ReadAt(b.format, b.palette, b.Row(y), x);
}
void WriteArgb(GpBitmap& b, int x, int y, ARGB v) {
    WriteAt(b.format, b.palette, b.Row(y), x, v);
}

// Converts row by row with a height of 1 and strides of 0, so the two images may differ in row
// padding and direction.
QImage BitmapToArgb(const GpBitmap& b) {
    QImage out(b.width, b.height, QImage::Format_ARGB32);
    for (int y = 0; y < b.height; ++y)
        CopyRect(b.format, b.palette, b.Row(y), 0, 0, 0, PixelFormat32bppARGB, {}, out.scanLine(y), 0, 0, 0,
                 b.width, 1);
    return out;
}

// Returns null both for bad arguments and for an image that is too large. Callers that want to
// tell the two apart must validate first, as GdipCreateBitmapFromScan0 does.
GpBitmap* NewBitmap(int width, int height, PixelFormat format) {
    if (width <= 0 || height <= 0 || !ValidFormat(format)) return nullptr;
    int stride = StrideFor(width, format);
    // The product is taken in 64 bits, since two valid ints can overflow 32. Anything over 2 GiB
    // of pixels is refused.
    if (static_cast<int64_t>(stride) * height > (int64_t(1) << 31)) return nullptr;
    auto* b = new GpBitmap;
    b->width = width;
    b->height = height;
    b->format = format;
    b->stride = stride;
    b->owned.assign(static_cast<size_t>(stride) * height, 0);
    // scan0 points into the vector, so whatever replaces or copies owned must set scan0 again.
    b->scan0 = b->owned.data();
    if (IsIndexedPixelFormat(format)) b->palette = DefaultPaletteFor(format);
    return b;
}

// Passes through ARGB32 so that CopyRect has one source layout. Indexed targets are matched
// against the default palette that NewBitmap installed.
GpBitmap* BitmapFromQImage(const QImage& image, PixelFormat format) {
    GpBitmap* b = NewBitmap(image.width(), image.height(), format);
    if (!b) return nullptr;
    QImage src = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < b->height; ++y)
        CopyRect(PixelFormat32bppARGB, {}, src.constScanLine(y), 0, 0, 0, format, b->palette, b->Row(y), 0, 0,
                 0, b->width, 1);
    return b;
}

namespace DllExports {

Status GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                 GpBitmap** bitmap) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!bitmap) return InvalidParameter;
    *bitmap = nullptr;
    if (width <= 0 || height <= 0 || !ValidFormat(format)) return InvalidParameter;
    // Without caller memory the bitmap allocates its own, and the stride argument is ignored.
    if (!scan0) {
        GpBitmap* b = NewBitmap(width, height, format);
        if (!b) return OutOfMemory;
        *bitmap = b;
        return Ok;
    }
    // Bytes that hold pixels, without padding: five pixels at 24bpp take 15. Because the stride
    // must also be a multiple of 4, an accepted one is at least 16, the same as StrideFor, which
    // GdipCloneImage relies on when it copies whole rows.
    int minStride = (width * static_cast<int>(GetPixelFormatSize(format)) + 7) / 8;
    // The absolute value admits negative strides, where scan0 is the top row and later rows lie
    // below it in memory.
    if (stride % 4 || std::abs(stride) < minStride) return InvalidParameter;
    auto* b = new GpBitmap;
    b->width = width;
    b->height = height;
    b->format = format;
    b->stride = stride;
    // The pixels are not copied and owned stays empty. The caller must keep this memory alive
    // while the bitmap uses it, and writes to the bitmap show up there.
    b->scan0 = scan0;
    if (IsIndexedPixelFormat(format)) b->palette = DefaultPaletteFor(format);
    *bitmap = b;
    return Ok;
}

Status GdipCreateBitmapFromGraphics(INT width, INT height, GpGraphics* target, GpBitmap** bitmap) {
    if (!target) return InvalidParameter;
    // The target is just checked for null; the result is a premultiplied ARGB bitmap with zeroed,
    // thus transparent, pixels.
    return GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, bitmap);
}

Status GdipCreateBitmapFromGdiDib(GDIPCONST BITMAPINFO* info, VOID* data, GpBitmap** bitmap) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!info || !data || !bitmap) return InvalidParameter;
    vek::gdi::DibDesc d = vek::gdi::ReadDibInfo(info, DIB_RGB_COLORS, nullptr);
    if (!d.ok) return InvalidParameter;
    PixelFormat f;
    switch (d.bpp) {
    case 1:
        f = PixelFormat1bppIndexed;
        break;
    case 4:
        f = PixelFormat4bppIndexed;
        break;
    case 8:
        f = PixelFormat8bppIndexed;
        break;
    case 16:
        // A six-bit green mask identifies 565; other 16-bit layouts are stored as 555.
        f = d.gMask == 0x07E0 ? PixelFormat16bppRGB565 : PixelFormat16bppRGB555;
        break;
    case 24:
        f = PixelFormat24bppRGB;
        break;
    default:
        f = PixelFormat32bppRGB;
        break;
    }
    GpBitmap* b = NewBitmap(d.width, d.height, f);
    if (!b) return OutOfMemory;
    if (IsIndexedPixelFormat(f)) {
        // Replaces the default palette with the DIB's own, because the indices copied below refer
        // to that one.
        b->palette.clear();
        for (auto& q : d.palette)
            b->palette.push_back(0xFF000000u | (static_cast<ARGB>(q.rgbRed) << 16) |
                                 (static_cast<ARGB>(q.rgbGreen) << 8) | q.rgbBlue);
    }
    vek::gdi::Surface s = vek::gdi::DibSurface(d, data);
    // Plain rows already have the target's byte layout. Unusual masks at 16 or 32 bits need each
    // pixel decoded instead.
    bool plain = (d.bpp != 16 || d.rMask == 0x7C00 || d.rMask == 0xF800) && (d.bpp != 32 || s.Is32Plain());
    for (int y = 0; y < d.height; ++y) {
        const uint8_t* row = s.Row(y);
        if (plain) {
            // Copies just the bytes holding pixels, so the padding in the new bitmap stays zero.
            std::memcpy(b->Row(y), row, static_cast<size_t>((d.width * d.bpp + 7) / 8));
        } else {
            for (int x = 0; x < d.width; ++x)
                WriteArgb(*b, x, y, 0xFF000000u | vek::gdi::ReadPixel(s, row, x));
        }
    }
    *bitmap = b;
    return Ok;
}

Status GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE, GpBitmap** bitmap) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!bitmap) return InvalidParameter;
    // Held until return, so the GDI bitmap is read under the lock from lookup to the last row.
    auto lock = vek::gdi::LockGdi();
    auto src = vek::gdi::FindAs<vek::gdi::BitmapObj>(hbm, vek::gdi::Kind::Bitmap);
    if (!src || !src->s.Valid()) return InvalidParameter;
    const vek::gdi::Surface& s = src->s;
    PixelFormat f = PixelFormat32bppRGB;
    if (s.bpp == 24)
        f = PixelFormat24bppRGB;
    else if (s.bpp == 16)
        f = s.gMask == 0x07E0 ? PixelFormat16bppRGB565 : PixelFormat16bppRGB555;
    else if (s.bpp == 8)
        f = PixelFormat8bppIndexed;
    else if (s.bpp == 4)
        f = PixelFormat4bppIndexed;
    else if (s.bpp == 1)
        f = PixelFormat1bppIndexed;
    GpBitmap* b = NewBitmap(s.width, s.height, f);
    if (!b) return OutOfMemory;
    if (IsIndexedPixelFormat(f)) {
        b->palette.clear();
        for (auto& q : s.palette)
            b->palette.push_back(0xFF000000u | (static_cast<ARGB>(q.rgbRed) << 16) |
                                 (static_cast<ARGB>(q.rgbGreen) << 8) | q.rgbBlue);
    }
    // the alpha byte of a 32-bit bitmap is not taken over, as on Windows
    for (int y = 0; y < s.height; ++y) {
        const uint8_t* row = s.Row(y);
        // 16-bit rows go through the per-pixel path whatever their masks, and so do 32-bit ones
        // that aren't plain.
        if (s.bpp == static_cast<int>(GetPixelFormatSize(f)) && (s.bpp != 32 || s.Is32Plain()) &&
            s.bpp != 16) {
            std::memcpy(b->Row(y), row, static_cast<size_t>((s.width * s.bpp + 7) / 8));
        } else {
            for (int x = 0; x < s.width; ++x)
                WriteArgb(*b, x, y, 0xFF000000u | vek::gdi::ReadPixel(s, row, x));
        }
    }
    *bitmap = b;
    return Ok;
}

Status GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbm, ARGB background) {
    if (!bitmap || !hbm) return InvalidParameter;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = bitmap->width;
    // A negative height makes the section top-down, so row y of the bitmap is row y of the output.
    bi.bmiHeader.biHeight = -bitmap->height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP h = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!h) return OutOfMemory;
    // premultiplied pixels over the (premultiplied) background
    ARGB bg = Premultiply(background);
    auto* out = static_cast<ARGB*>(bits);
    for (int y = 0; y < bitmap->height; ++y)
        for (int x = 0; x < bitmap->width; ++x) {
            ARGB s = Premultiply(ReadArgb(*bitmap, x, y));
            // White at alpha 128 over opaque white: each channel is 128 and ia is 127, so the
            // background adds (255 * 127 + 127) / 255 = 127 and the sum is 255. The clamp absorbs
            // rounding above that.
            uint32_t ia = 255 - (s >> 24), v = 0;
            for (int sh = 0; sh < 32; sh += 8)
                v |= std::min<uint32_t>(255, ((s >> sh) & 0xFF) + (((bg >> sh) & 0xFF) * ia + 127) / 255)
                     << sh;
            out[static_cast<size_t>(y) * bitmap->width + x] = v;
        }
    *hbm = h;
    return Ok;
}

Status GdipCloneImage(GpImage* image, GpImage** clone) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !clone) return InvalidParameter;
    // The copy constructor brings over palette, resolution and properties, but scan0 still points
    // at the source's pixels until it is replaced below.
    auto* c = new GpBitmap(*b);
    c->owned.assign(static_cast<size_t>(StrideFor(b->width, b->format)) * b->height, 0);
    // The clone gets its own positive stride, so a source over caller memory with a negative or
    // wider stride becomes an ordinary self-owned bitmap.
    c->stride = StrideFor(b->width, b->format);
    c->scan0 = c->owned.data();
    // A lock belongs to the source alone, so the clone starts unlocked even when the source is
    // locked.
    c->locked = false;
    c->lockBuffer.clear();
    for (int y = 0; y < b->height; ++y)
        std::memcpy(c->Row(y), b->Row(y), static_cast<size_t>(c->stride));
    *clone = c;
    return Ok;
}

Status GdipCloneBitmapArea(REAL x, REAL y, REAL width, REAL height, PixelFormat format, GpBitmap* src,
                           GpBitmap** dst) {
    // The casts drop the fraction: an x of 10.9 becomes 10.
    return GdipCloneBitmapAreaI(static_cast<INT>(x), static_cast<INT>(y), static_cast<INT>(width),
                                static_cast<INT>(height), format, src, dst);
}

Status GdipCloneBitmapAreaI(INT x, INT y, INT width, INT height, PixelFormat format, GpBitmap* src,
                            GpBitmap** dst) {
    if (!src || !dst || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > src->width ||
        y + height > src->height)
        return InvalidParameter;
    if (format == PixelFormatDontCare) format = src->format;
    if (!ValidFormat(format)) return InvalidParameter;
    GpBitmap* b = NewBitmap(width, height, format);
    if (!b) return OutOfMemory;
    // Must come before the copy. CopyRect compares palettes, and with equal ones the indices carry
    // over unchanged; with a different indexed format the default palette stays and colours go to
    // their nearest entry.
    if (IsIndexedPixelFormat(format) && format == src->format) b->palette = src->palette;
    CopyRect(src->format, src->palette, src->scan0, src->stride, x, y, format, b->palette, b->scan0,
             b->stride, 0, 0, width, height);
    b->rawFormat = src->rawFormat;
    *dst = b;
    return Ok;
}

Status GdipDisposeImage(GpImage* image) {
    // Deleting null does nothing, so a null image merely reports InvalidParameter.
    delete image;
    return image ? Ok : InvalidParameter;
}

Status GdipGetImageWidth(GpImage* image, UINT* width) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !width) return InvalidParameter;
    *width = static_cast<UINT>(b->width);
    return Ok;
}
Status GdipGetImageHeight(GpImage* image, UINT* height) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !height) return InvalidParameter;
    *height = static_cast<UINT>(b->height);
    return Ok;
}
Status GdipGetImageDimension(GpImage* image, REAL* width, REAL* height) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !width || !height) return InvalidParameter;
    *width = static_cast<REAL>(b->width);
    *height = static_cast<REAL>(b->height);
    return Ok;
}
Status GdipGetImageBounds(GpImage* image, GpRectF* rect, GpUnit* unit) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !rect || !unit) return InvalidParameter;
    *rect = RectF(0, 0, static_cast<REAL>(b->width), static_cast<REAL>(b->height));
    *unit = UnitPixel;
    return Ok;
}
Status GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !format) return InvalidParameter;
    *format = b->format;
    return Ok;
}
Status GdipGetImageRawFormat(GpImage* image, GUID* format) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !format) return InvalidParameter;
    *format = b->rawFormat;
    return Ok;
}
Status GdipGetImageType(GpImage* image, ImageType* type) {
    // No cast is needed, since every non-null image is reported as a bitmap.
    if (!image || !type) return InvalidParameter;
    *type = ImageTypeBitmap;
    return Ok;
}
Status GdipGetImageFlags(GpImage* image, UINT* flags) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !flags) return InvalidParameter;
    *flags = 0x10;                                               // ImageFlagsColorSpaceRGB
    if (IsAlphaPixelFormat(b->format)) *flags |= 0x2;            // ImageFlagsHasAlpha
    if (b->rawFormat != ImageFormatMemoryBMP) *flags |= 0x10000; // ImageFlagsReadOnly
    return Ok;
}
Status GdipGetImageHorizontalResolution(GpImage* image, REAL* resolution) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !resolution) return InvalidParameter;
    *resolution = b->dpiX;
    return Ok;
}
Status GdipGetImageVerticalResolution(GpImage* image, REAL* resolution) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !resolution) return InvalidParameter;
    *resolution = b->dpiY;
    return Ok;
}
Status GdipBitmapSetResolution(GpBitmap* bitmap, REAL xdpi, REAL ydpi) {
    if (!bitmap || xdpi <= 0 || ydpi <= 0) return InvalidParameter;
    bitmap->dpiX = xdpi;
    bitmap->dpiY = ydpi;
    return Ok;
}
Status GdipGetImagePaletteSize(GpImage* image, INT* size) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !size) return InvalidParameter;
    size_t n = b->palette.size();
    *size = static_cast<INT>(sizeof(ColorPalette) + (n ? n - 1 : 0) * sizeof(ARGB));
    return Ok;
}
Status GdipGetImagePalette(GpImage* image, ColorPalette* palette, INT size) {
    GpBitmap* b = AsBitmap(image);
    INT need = 0;
    // A larger buffer than needed is accepted, a smaller one is refused before anything is
    // written.
    if (!b || !palette || GdipGetImagePaletteSize(image, &need) != Ok || size < need) return InvalidParameter;
    palette->Flags = b->paletteFlags;
    palette->Count = static_cast<UINT>(b->palette.size());
    for (size_t i = 0; i < b->palette.size(); ++i)
        palette->Entries[i] = b->palette[i];
    return Ok;
}
Status GdipSetImagePalette(GpImage* image, GDIPCONST ColorPalette* palette) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !palette || palette->Count == 0 || palette->Count > 256) return InvalidParameter;
    // Pixel indices are left alone, so existing pixels change colour at once. Indices beyond a
    // shorter palette read as transparent black.
    b->palette.assign(palette->Entries, palette->Entries + palette->Count);
    b->paletteFlags = palette->Flags;
    return Ok;
}

Status GdipImageRotateFlip(GpImage* image, RotateFlipType type) {
    GpBitmap* b = AsBitmap(image);
    if (!b || type < RotateNoneFlipNone || type > Rotate270FlipX) return InvalidParameter;
    if (b->locked) return WrongState;
    if (type == RotateNoneFlipNone) return Ok;
    QImage img = BitmapToArgb(*b);
    QTransform t;
    // The low two bits count quarter turns clockwise, and bit 4 adds a horizontal mirror after
    // turning. Type 5 therefore rotates by 90 degrees and then mirrors.
    int rot = type & 3;
    t.rotate(90.0 * rot);
    img = img.transformed(t);
    if (type & 4) img = img.mirrored(true, false);
    GpBitmap* fresh = BitmapFromQImage(img, b->format);
    if (!fresh) return OutOfMemory;
    // The first conversion matched colours against the default palette. It is redone here with the
    // bitmap's own palette, so the pixels find their original colours.
    if (IsIndexedPixelFormat(b->format)) {
        delete fresh;
        fresh = NewBitmap(img.width(), img.height(), b->format);
        fresh->palette = b->palette;
        QImage src = img.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < fresh->height; ++y)
            for (int x = 0; x < fresh->width; ++x)
                WriteArgb(*fresh, x, y, reinterpret_cast<const ARGB*>(src.constScanLine(y))[x]);
    }
    // The result moves into the existing object, so the caller's pointer stays valid. A bitmap
    // over caller memory uses its own storage from here on and no longer touches that buffer.
    b->width = fresh->width;
    b->height = fresh->height;
    b->stride = fresh->stride;
    b->owned = std::move(fresh->owned);
    b->scan0 = b->owned.data();
    delete fresh;
    return Ok;
}

Status GdipImageGetFrameDimensionsCount(GpImage* image, UINT* count) {
    if (!AsBitmap(image) || !count) return InvalidParameter;
    *count = 1;
    return Ok;
}
Status GdipImageGetFrameDimensionsList(GpImage* image, GUID* dimensions, UINT count) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !dimensions || count < 1) return InvalidParameter;
    dimensions[0] = b->frameDimension;
    return Ok;
}
Status GdipImageGetFrameCount(GpImage* image, GDIPCONST GUID* dimension, UINT* count) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !dimension || !count) return InvalidParameter;
    if (*dimension != b->frameDimension) return InvalidParameter;
    *count = b->frames.empty() ? 1u : static_cast<UINT>(b->frames.size());
    return Ok;
}
Status GdipImageSelectActiveFrame(GpImage* image, GDIPCONST GUID* dimension, UINT index) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !dimension || *dimension != b->frameDimension) return InvalidParameter;
    UINT n = b->frames.empty() ? 1u : static_cast<UINT>(b->frames.size());
    if (index >= n) return InvalidParameter;
    if (b->locked) return WrongState;
    // Selecting the current frame again changes nothing, so edits to its pixels survive. Switching
    // away discards them, because they are not written back to frames.
    if (b->frames.empty() || index == b->activeFrame) return Ok;
    QImage f = b->frames[index];
    GpBitmap* fresh = BitmapFromQImage(f, PixelFormat32bppARGB);
    if (!fresh) return OutOfMemory;
    // Frames are unpacked as 32-bit ARGB, so the format may change and the palette no longer
    // applies.
    b->format = PixelFormat32bppARGB;
    b->palette.clear();
    b->width = fresh->width;
    b->height = fresh->height;
    b->stride = fresh->stride;
    b->owned = std::move(fresh->owned);
    b->scan0 = b->owned.data();
    b->activeFrame = index;
    delete fresh;
    return Ok;
}

// ---- properties ----

Status GdipGetPropertyCount(GpImage* image, UINT* count) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !count) return InvalidParameter;
    *count = static_cast<UINT>(b->properties.size());
    return Ok;
}
Status GdipGetPropertyIdList(GpImage* image, UINT count, PROPID* list) {
    GpBitmap* b = AsBitmap(image);
    // The count must match exactly, so callers ask GdipGetPropertyCount first. Ids come out in
    // stored order.
    if (!b || !list || count != b->properties.size()) return InvalidParameter;
    for (size_t i = 0; i < b->properties.size(); ++i)
        list[i] = b->properties[i].id;
    return Ok;
}
Status GdipGetPropertyItemSize(GpImage* image, PROPID id, UINT* size) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !size) return InvalidParameter;
    for (auto& p : b->properties)
        if (p.id == id) {
            *size = static_cast<UINT>(sizeof(PropertyItem) + p.value.size());
            return Ok;
        }
    return PropertyNotFound;
}
Status GdipGetPropertyItem(GpImage* image, PROPID id, UINT size, PropertyItem* item) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !item) return InvalidParameter;
    for (auto& p : b->properties) {
        if (p.id != id) continue;
        // The size must equal what GdipGetPropertyItemSize reports: the struct plus the value
        // bytes.
        if (size != sizeof(PropertyItem) + p.value.size()) return InvalidParameter;
        item->id = p.id;
        item->type = p.type;
        item->length = static_cast<ULONG>(p.value.size());
        // The value follows the struct in the same caller buffer. Moving that buffer leaves this
        // pointer aimed at the old place.
        item->value = reinterpret_cast<BYTE*>(item) + sizeof(PropertyItem);
        if (!p.value.empty()) std::memcpy(item->value, p.value.data(), p.value.size());
        return Ok;
    }
    return PropertyNotFound;
}
Status GdipSetPropertyItem(GpImage* image, GDIPCONST PropertyItem* item) {
    GpBitmap* b = AsBitmap(image);
    // An empty value may have a null pointer, but a non-zero length needs data.
    if (!b || !item || (item->length && !item->value) || item->type < 1 || item->type > 10)
        return InvalidParameter;
    GpBitmap::Property p{item->id, item->type, {}};
    if (item->length)
        p.value.assign(static_cast<const BYTE*>(item->value),
                       static_cast<const BYTE*>(item->value) + item->length);
    // Replacing an existing id in place avoids adding a duplicate, which the lookups would never
    // reach since they stop at the first match.
    for (auto& q : b->properties)
        if (q.id == item->id) {
            q = p;
            return Ok;
        }
    b->properties.push_back(p);
    return Ok;
}
Status GdipRemovePropertyItem(GpImage* image, PROPID id) {
    GpBitmap* b = AsBitmap(image);
    if (!b) return InvalidParameter;
    for (auto it = b->properties.begin(); it != b->properties.end(); ++it)
        if (it->id == id) {
            b->properties.erase(it);
            return Ok;
        }
    return PropertyNotFound;
}

// ---- locking and pixels ----

Status GdipBitmapLockBits(GpBitmap* b, GDIPCONST GpRect* rect, UINT flags, PixelFormat format,
                          BitmapData* data) {
    if (!b || !data || !(flags & (ImageLockModeRead | ImageLockModeWrite)) || !ValidFormat(format))
        return InvalidParameter;
    if (b->locked) return WrongState;
    Rect r = rect ? *rect : Rect(0, 0, b->width, b->height);
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X + r.Width > b->width ||
        r.Y + r.Height > b->height)
        return InvalidParameter;
    // indexed results only in the bitmap's own format
    if (IsIndexedPixelFormat(format) && format != b->format) return InvalidParameter;
    int bpp = static_cast<int>(GetPixelFormatSize(format));
    // The rectangle must start on a byte boundary, as Scan0 can't address a part of one. At 4bpp x
    // = 2 is fine, while x = 3 starts at bit 12 and fails.
    if (bpp < 8 && (r.X * bpp) % 8) return InvalidParameter;
    b->lockRect = r;
    b->lockFlags = flags;
    b->lockFormat = format;
    data->Width = static_cast<UINT>(r.Width);
    data->Height = static_cast<UINT>(r.Height);
    data->PixelFormat = format;
    data->Reserved = 0;
    // Same format and no caller buffer: Scan0 points straight into the bitmap with its own stride.
    // Changes take effect at once, so unlocking has nothing to copy.
    if (format == b->format && !(flags & ImageLockModeUserInputBuf)) {
        b->lockDirect = true;
        data->Stride = b->stride;
        data->Scan0 = b->Row(r.Y) + r.X * bpp / 8;
    } else {
        b->lockDirect = false;
        uint8_t* dst;
        int stride;
        // Here Scan0 and Stride are inputs that the caller fills in before the call.
        if (flags & ImageLockModeUserInputBuf) {
            if (!data->Scan0) return InvalidParameter;
            dst = static_cast<uint8_t*>(data->Scan0);
            stride = data->Stride;
        } else {
            stride = StrideFor(r.Width, format);
            b->lockBuffer.assign(static_cast<size_t>(stride) * r.Height, 0);
            dst = b->lockBuffer.data();
            data->Scan0 = dst;
            data->Stride = stride;
        }
        // A write-only lock skips the conversion, so the internal buffer starts as zeros. Pixels
        // the caller doesn't fill are still written back on unlock.
        if (flags & ImageLockModeRead)
            CopyRect(b->format, b->palette, b->scan0, b->stride, r.X, r.Y, format, b->palette, dst, stride, 0,
                     0, r.Width, r.Height);
    }
    // Set last, so a failure above leaves the bitmap unlocked.
    b->locked = true;
    return Ok;
}

Status GdipBitmapUnlockBits(GpBitmap* b, BitmapData* data) {
    if (!b || !data) return InvalidParameter;
    if (!b->locked) return WrongState;
    // Just converted or caller-buffer locks with the write flag need copying back; changes made
    // under a read-only one are dropped.
    if (!b->lockDirect && (b->lockFlags & ImageLockModeWrite)) {
        const Rect& r = b->lockRect;
        // Address and stride come from data, so the caller must pass the values the lock gave.
        // Area and format come from the state saved at lock time.
        CopyRect(b->lockFormat, b->palette, static_cast<const uint8_t*>(data->Scan0), data->Stride, 0, 0,
                 b->format, b->palette, b->scan0, b->stride, r.X, r.Y, r.Width, r.Height);
    }
    // Freed after the copy, because data->Scan0 may point into this buffer.
    b->lockBuffer.clear();
    b->lockBuffer.shrink_to_fit();
    b->locked = false;
    return Ok;
}

Status GdipBitmapGetPixel(GpBitmap* b, INT x, INT y, ARGB* color) {
    if (!b || !color || x < 0 || y < 0 || x >= b->width || y >= b->height) return InvalidParameter;
    if (b->locked) return WrongState;
    *color = ReadArgb(*b, x, y);
    return Ok;
}

Status GdipBitmapSetPixel(GpBitmap* b, INT x, INT y, ARGB color) {
    // Indexed bitmaps are refused here, although GdipBitmapGetPixel reads them through the
    // palette.
    if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height || IsIndexedPixelFormat(b->format))
        return InvalidParameter;
    if (b->locked) return WrongState;
    WriteArgb(*b, x, y, color);
    return Ok;
}

// Draws the whole image at the requested size with smooth scaling. The abort callback and its data
// are not used.
Status GdipGetImageThumbnail(GpImage* image, UINT width, UINT height, GpImage** thumb, GetThumbnailImageAbort,
                             VOID*) {
    GpBitmap* b = AsBitmap(image);
    if (!b || !thumb) return InvalidParameter;
    // With no size given the thumbnail is 120 by 120 whatever the image's shape.
    if (width == 0 && height == 0) width = height = 120;
    // A single missing side follows the aspect ratio: 400 by 200 with height 50 gives 50 * 400 /
    // 200 = 100. The minimum of 1 covers very narrow images, where the division would give 0.
    if (width == 0)
        width = std::max<UINT>(1, height * static_cast<UINT>(b->width) / static_cast<UINT>(b->height));
    if (height == 0)
        height = std::max<UINT>(1, width * static_cast<UINT>(b->height) / static_cast<UINT>(b->width));
    // When both sides are given they are used as they are, even if that distorts the image.
    QImage img = BitmapToArgb(*b).scaled(static_cast<int>(width), static_cast<int>(height),
                                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    GpBitmap* t = BitmapFromQImage(img, PixelFormat32bppPARGB);
    if (!t) return OutOfMemory;
    *thumb = t;
    return Ok;
}

} // namespace DllExports
} // namespace Gdiplus
