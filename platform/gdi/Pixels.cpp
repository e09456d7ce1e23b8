// Pixel formats of surfaces, solid and brush fills, and Qt painting on surfaces.

#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <cstring>

namespace vek::gdi {
namespace {

// Converts single pixels between 0xRRGGBB values and the surface formats from 1 to 32 bits, fills
// regions, and lets Qt paint on surfaces. ReadPixel and WritePixel know the layouts; the fills and
// image copies fall back on them where no direct way exists. SurfacePainter paints straight into
// the surface memory when QtFormatFor finds a matching Qt format and otherwise into a temporary
// copy. Its destructor ends the painting and finishes the pixels, so the surface is not up to date
// until the painter is gone.
int MaskShift(uint32_t mask) {
    // A zero mask has no set bit to stop the loop below. As an example, 0x7C00 shifts down 10
    // places.
    if (!mask) return 0;
    int s = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}
int MaskBits(uint32_t mask) {
    mask >>= MaskShift(mask);
    int n = 0;
    while (mask & 1) {
        mask >>= 1;
        ++n;
    }
    return n;
}
// Brings a channel of the given number of bits to 8. For 5 bits, 16 becomes 128 | 4 = 132 and 31
// becomes 248 | 7 = 255.
uint32_t Expand(uint32_t v, int bits) {
    if (bits <= 0) return 0;
    if (bits >= 8) return v >> (bits - 8);
    // replicate the high bits so that full scale reads as 255
    uint32_t r = v << (8 - bits);
    r |= r >> bits;
    // Two and three bits need another copy to fill the byte: the 2-bit value 3 goes 192, 240, 255.
    if (bits < 4) r |= r >> (2 * bits);
    return r & 0xFF;
}
uint32_t FromMasks(uint32_t v, uint32_t r, uint32_t g, uint32_t b) {
    uint32_t R = Expand((v & r) >> MaskShift(r), MaskBits(r));
    uint32_t G = Expand((v & g) >> MaskShift(g), MaskBits(g));
    uint32_t B = Expand((v & b) >> MaskShift(b), MaskBits(b));
    return (R << 16) | (G << 8) | B;
}
uint32_t ToMasks(uint32_t argb, uint32_t r, uint32_t g, uint32_t b) {
    auto pack = [](uint32_t c, uint32_t mask) {
        int bits = MaskBits(mask);
        // Keeps the top bits: 200 in a 5-bit channel becomes 25 and reads back as 206, which packs
        // to 25 again. A zero mask yields 0.
        uint32_t v = bits >= 8 ? c << (bits - 8) : c >> (8 - bits);
        return (v << MaskShift(mask)) & mask;
    };
    return pack((argb >> 16) & 0xFF, r) | pack((argb >> 8) & 0xFF, g) | pack(argb & 0xFF, b);
}

} // namespace

uint32_t ColorRefToArgb(COLORREF c) {
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}
COLORREF ArgbToColorRef(uint32_t argb) {
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

int NearestIndex(const std::vector<RGBQUAD>& palette, uint32_t argb) {
    int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    int best = 0;
    long bestD = 0x7FFFFFFF;
    for (size_t i = 0; i < palette.size(); ++i) {
        long dr = palette[i].rgbRed - r, dg = palette[i].rgbGreen - g, db = palette[i].rgbBlue - b;
        long d = dr * dr + dg * dg + db * db;
        // Strictly less, so the first of several equal colours wins. An empty palette yields 0.
        if (d < bestD) {
            bestD = d;
            best = static_cast<int>(i);
            if (d == 0) break;
        }
    }
    return best;
}

// Returns the colour as 0xRRGGBB; just the plain 32-bit case passes the stored top byte through.
// Neither x nor row is checked, so callers must clip first.
uint32_t ReadPixel(const Surface& s, const uint8_t* row, int x) {
    switch (s.bpp) {
    case 32: {
        uint32_t v;
        std::memcpy(&v, row + x * 4, 4);
        if (s.Is32Plain()) return v;
        return FromMasks(v, s.rMask, s.gMask, s.bMask);
    }
    case 24:
        return (static_cast<uint32_t>(row[x * 3 + 2]) << 16) | (static_cast<uint32_t>(row[x * 3 + 1]) << 8) |
               row[x * 3];
    case 16: {
        uint32_t v = row[x * 2] | (static_cast<uint32_t>(row[x * 2 + 1]) << 8);
        if (s.rMask) return FromMasks(v, s.rMask, s.gMask, s.bMask);
        return FromMasks(v, 0x7C00, 0x03E0, 0x001F);
    }
    case 8:
    case 4:
    case 1: {
        // The leftmost pixel sits in the high bits. At 1 bit per pixel, x = 10 is in byte 1,
        // shifted right by 5.
        int index;
        if (s.bpp == 8)
            index = row[x];
        else if (s.bpp == 4)
            index = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;
        else
            index = (row[x / 8] >> (7 - (x & 7))) & 1;
        // An index past the end of a short palette reads as black.
        if (index >= static_cast<int>(s.palette.size())) return 0;
        const RGBQUAD& q = s.palette[index];
        return (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
    }
    default:
        return 0;
    }
}

void WritePixel(Surface& s, uint8_t* row, int x, uint32_t argb) {
    switch (s.bpp) {
    case 32: {
        uint32_t v = s.Is32Plain() ? argb : ToMasks(argb, s.rMask, s.gMask, s.bMask);
        std::memcpy(row + x * 4, &v, 4);
        break;
    }
    case 24:
        row[x * 3] = argb & 0xFF;
        row[x * 3 + 1] = (argb >> 8) & 0xFF;
        row[x * 3 + 2] = (argb >> 16) & 0xFF;
        break;
    case 16: {
        uint32_t v =
            s.rMask ? ToMasks(argb, s.rMask, s.gMask, s.bMask) : ToMasks(argb, 0x7C00, 0x03E0, 0x001F);
        row[x * 2] = v & 0xFF;
        row[x * 2 + 1] = (v >> 8) & 0xFF;
        break;
    }
    case 8:
        row[x] = static_cast<uint8_t>(NearestIndex(s.palette, argb));
        break;
    case 4: {
        int i = NearestIndex(s.palette, argb) & 0xF;
        uint8_t& b = row[x / 2];
        // Two pixels share the byte, so the other half is kept.
        b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | i) : static_cast<uint8_t>((b & 0x0F) | (i << 4));
        break;
    }
    case 1: {
        int i = NearestIndex(s.palette, argb) & 1;
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        if (i)
            row[x / 8] |= bit;
        else
            row[x / 8] &= static_cast<uint8_t>(~bit);
        break;
    }
    default:
        break;
    }
}

void FillSolid(Surface& s, const QRegion& area, uint32_t argb) {
    if (!s.Valid()) return;
    // After this clip the rows and columns below are in range, which WritePixel relies on.
    QRegion r = area.intersected(QRect(0, 0, s.width, s.height));
    for (const QRect& rc : r) {
        if (s.Is32Plain()) {
            for (int y = rc.top(); y <= rc.bottom(); ++y) {
                auto* p = reinterpret_cast<uint32_t*>(s.Row(y)) + rc.left();
                std::fill(p, p + rc.width(), argb);
            }
            continue;
        }
        // one converted row, copied down
        uint8_t* first = s.Row(rc.top());
        for (int x = rc.left(); x <= rc.right(); ++x)
            WritePixel(s, first, x, argb);
        if (s.bpp >= 8) {
            int bytes = s.bpp / 8;
            for (int y = rc.top() + 1; y <= rc.bottom(); ++y)
                std::memcpy(s.Row(y) + rc.left() * bytes, first + rc.left() * bytes,
                            static_cast<size_t>(rc.width()) * bytes);
        } else {
            // Below 8 bits a rectangle can start or end inside a byte, so copying bytes would
            // overwrite neighbouring pixels.
            for (int y = rc.top() + 1; y <= rc.bottom(); ++y)
                for (int x = rc.left(); x <= rc.right(); ++x)
                    WritePixel(s, s.Row(y), x, argb);
        }
    }
}

// ---- Qt painting ----

QImage::Format QtFormatFor(const Surface& s, bool premultiplied) {
    // Format_Invalid means Qt can't paint on this layout directly, and SurfacePainter then works
    // on a copy. Indexed surfaces end up there, as do unusual masks.
    switch (s.bpp) {
    case 32:
        if (!s.Is32Plain()) return QImage::Format_Invalid;
        return premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    case 24:
        return QImage::Format_BGR888;
    case 16:
        if (!s.rMask || (s.rMask == 0x7C00 && s.gMask == 0x03E0 && s.bMask == 0x1F))
            return QImage::Format_RGB555;
        if (s.rMask == 0xF800 && s.gMask == 0x07E0 && s.bMask == 0x1F) return QImage::Format_RGB16;
        return QImage::Format_Invalid;
    default:
        return QImage::Format_Invalid;
    }
}

// The result has the clipped size, which may be smaller than rect, and is opaque whatever the
// stored top byte was.
QImage SurfaceImage(const Surface& s, const QRect& rect) {
    QRect r = rect.intersected(QRect(0, 0, s.width, s.height));
    QImage out(r.size(), QImage::Format_ARGB32);
    if (r.isEmpty()) return out;
    for (int y = 0; y < r.height(); ++y) {
        const uint8_t* row = s.Row(r.top() + y);
        auto* o = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < r.width(); ++x)
            o[x] = ReadPixel(s, row, r.left() + x) | 0xFF000000u;
    }
    return out;
}

SurfacePainter::SurfacePainter(Surface& s, const QRegion& clip, bool gdiAlpha, const QRect& bounds,
                               bool premultiplied)
    : s_(s) {
    if (!s.Valid()) return;
    QRegion c = clip.intersected(QRect(0, 0, s.width, s.height));
    area_ = c.boundingRect();
    if (!bounds.isNull()) area_ = area_.intersected(bounds);
    if (area_.isEmpty()) return;
    gdiAlpha_ = gdiAlpha && s.bpp == 32 && !s.windowSurface;
    QImage::Format f = QtFormatFor(s, premultiplied && !s.windowSurface);
    if (f == QImage::Format_Invalid) {
        temp_ = true;
        image_ = SurfaceImage(s, area_);
        image_ = image_.convertToFormat(QImage::Format_RGB32);
        image_.setDotsPerMeterX(3780);
        image_.setDotsPerMeterY(3780);
        painter_.begin(&image_);
        // Callers go on using surface coordinates; this maps the corner of area_ to pixel (0, 0)
        // of the copy.
        painter_.translate(-area_.left(), -area_.top());
    } else {
        if (gdiAlpha_) {
            // Remembers the pixels before painting so that the destructor can tell which ones
            // changed.
            before_.resize(static_cast<size_t>(area_.width()) * area_.height());
            for (int y = 0; y < area_.height(); ++y)
                std::memcpy(&before_[static_cast<size_t>(y) * area_.width()],
                            reinterpret_cast<uint32_t*>(s.Row(area_.top() + y)) + area_.left(),
                            static_cast<size_t>(area_.width()) * 4);
        }
        // Wraps the surface memory without copying, so the bits must outlive the painter.
        image_ = QImage(s.bits, s.width, s.height, s.stride, f);
        image_.setDotsPerMeterX(3780);
        image_.setDotsPerMeterY(3780);
        painter_.begin(&image_);
        // Memory holds the bottom row first, so y is flipped: at height 100, row 10 spans 90 down
        // to 89 and lands in memory row 89.
        if (s.bottomUp) painter_.setTransform(QTransform(1, 0, 0, -1, 0, s.height));
    }
    // Set after the transform, because the clip is given in the painter's current coordinates.
    painter_.setClipRegion(c);
    active_ = true;
}

SurfacePainter::~SurfacePainter() {
    if (!active_) return;
    painter_.end();
    if (temp_) {
        for (int y = 0; y < area_.height(); ++y) {
            uint8_t* row = s_.Row(area_.top() + y);
            const auto* src = reinterpret_cast<const uint32_t*>(image_.constScanLine(y));
            for (int x = 0; x < area_.width(); ++x) {
                uint32_t now = src[x] & 0xFFFFFFu;
                // Writing just the changed pixels keeps the others exact; going through RGB and
                // back could pick another palette index of the same colour.
                if ((ReadPixel(s_, row, area_.left() + x) & 0xFFFFFFu) != now)
                    WritePixel(s_, row, area_.left() + x, now);
            }
        }
        return;
    }
    if (gdiAlpha_) {
        for (int y = 0; y < area_.height(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(s_.Row(area_.top() + y)) + area_.left();
            const uint32_t* old = &before_[static_cast<size_t>(y) * area_.width()];
            // Changed pixels get a zero top byte, as GDI drawing leaves it: 0xFF102030 repainted
            // as 0xFF405060 ends as 0x00405060.
            for (int x = 0; x < area_.width(); ++x)
                if (row[x] != old[x]) row[x] &= 0x00FFFFFFu;
        }
    }
}

} // namespace vek::gdi
