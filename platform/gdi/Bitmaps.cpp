// Bitmaps: DIB sections, compatible bitmaps, and the DIB transfer functions.

#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <cstring>

#include <sys/mman.h>

namespace vek::gdi {

// Gives the colours a bitmap has when no table was supplied: 2, 16 or 256 entries for depths 1, 4
// and 8, and an empty list for other depths. NewBitmap and GetDIBits rely on the full count.
std::vector<RGBQUAD> DefaultPalette(int bpp) {
    std::vector<RGBQUAD> p;
    if (bpp == 1) {
        p = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    } else if (bpp == 4) {
        static const BYTE vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                        {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                        {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                        {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        // The table above lists red, green, blue, while RGBQUAD starts with blue, hence the
        // reversed indexes: {128, 0, 0} becomes blue 0, green 0, red 128.
        for (auto& c : vga)
            p.push_back(RGBQUAD{c[2], c[1], c[0], 0});
    } else if (bpp == 8) {
        // the 6 x 6 x 6 colour cube and a grey ramp
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p.push_back(RGBQUAD{static_cast<BYTE>(b * 51), static_cast<BYTE>(g * 51),
                                        static_cast<BYTE>(r * 51), 0});
        // The cube takes 6 * 6 * 6 = 216 entries and the ramp the other 40, 256 in all. The ramp
        // runs from 0 at i = 0 through 6 at i = 1 (255 / 39, rounded down) to exactly 255 at i =
        // 39.
        for (int i = 0; i < 40; ++i) {
            BYTE v = static_cast<BYTE>(i * 255 / 39);
            p.push_back(RGBQUAD{v, v, v, 0});
        }
    }
    return p;
}

// Turns either kind of DIB header into one description: size, direction, depth, masks, colour
// table, and the bytes that header and table take. Callers must test ok, which is set only at the
// very end; a rejected header may leave other fields half filled. The DC matters only for
// DIB_PAL_COLORS.
DibDesc ReadDibInfo(const BITMAPINFO* info, UINT usage, const DcObj* dc) {
    DibDesc d;
    if (!info) return d;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const BYTE* base = reinterpret_cast<const BYTE*>(info);
    size_t after;
    // The old header has 16-bit fields at other offsets, so they are copied out by position
    // instead of read through h. It has no compression, masks or sign of the height.
    if (h.biSize == 12) {
        // BITMAPCOREHEADER: WORD width and height, RGBTRIPLE colours
        WORD w, ht, planes, bpp;
        std::memcpy(&w, base + 4, 2);
        std::memcpy(&ht, base + 6, 2);
        std::memcpy(&planes, base + 8, 2);
        std::memcpy(&bpp, base + 10, 2);
        d.width = w;
        d.height = ht;
        d.bpp = bpp;
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return d;
        if (bpp <= 8) {
            int n = 1 << bpp;
            for (int i = 0; i < n; ++i) {
                // Three bytes per colour, blue first, which is already the order of RGBQUAD. At 8
                // bits the table has 256 entries and headerBytes comes to 12 + 768 = 780.
                const BYTE* t = base + 12 + i * 3;
                d.palette.push_back(RGBQUAD{t[0], t[1], t[2], 0});
            }
            d.headerBytes = 12 + static_cast<size_t>(n) * 3;
        } else {
            d.headerBytes = 12;
        }
    } else if (h.biSize >= 40) {
        // INT32_MIN is ruled out before std::abs, as its negation doesn't fit an int. The limit of
        // 32768 on each side keeps the later stride and size sums within range.
        if (h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 0x8000 || h.biHeight == INT32_MIN ||
            std::abs(h.biHeight) > 0x8000)
            return d;
        d.width = h.biWidth;
        d.height = std::abs(h.biHeight);
        // The sign of the height gives the row order: 240 is bottom-up, -240 is top-down with 240
        // rows.
        d.bottomUp = h.biHeight > 0;
        d.bpp = h.biBitCount;
        d.compression = h.biCompression;
        if (d.bpp != 1 && d.bpp != 4 && d.bpp != 8 && d.bpp != 16 && d.bpp != 24 && d.bpp != 32) return d;
        after = h.biSize;
        if (h.biCompression == BI_BITFIELDS) {
            if (d.bpp != 16 && d.bpp != 32) return d;
            // Headers of 52 bytes or more hold the masks inside, at offset 40. With the 40-byte
            // header they follow it and push the colour table or pixels 12 bytes further, to
            // offset 52.
            const BYTE* m = h.biSize >= 52 ? base + 40 : base + h.biSize;
            std::memcpy(&d.rMask, m, 4);
            std::memcpy(&d.gMask, m + 4, 4);
            std::memcpy(&d.bMask, m + 8, 4);
            if (h.biSize == 40) after += 12;
            if (!d.rMask || !d.gMask || !d.bMask) return d;
        } else if (h.biCompression != BI_RGB) {
            return d; // run-length and embedded JPEG/PNG data are not DIB section formats
        }
        if (d.bpp <= 8) {
            int max = 1 << d.bpp;
            // A biClrUsed of 0 means the full table, and larger values are cut to what the depth
            // can address. A 4-bit DIB that says 10 has 10 entries read, 40 bytes, and is then
            // filled up to 16.
            int n = h.biClrUsed ? std::min(static_cast<int>(h.biClrUsed), max) : max;
            // Here the table holds 16-bit indexes into the DC's logical palette, so an entry takes
            // 2 bytes instead of 4. They are resolved to colours now; an index past the palette's
            // end, or any index without a DC, gives black.
            if (usage == DIB_PAL_COLORS) {
                const auto* idx = reinterpret_cast<const WORD*>(base + after);
                std::vector<PALETTEENTRY> pal;
                if (dc && dc->st.palette) pal = dc->st.palette->entries;
                for (int i = 0; i < n; ++i) {
                    WORD k = idx[i];
                    PALETTEENTRY e = k < pal.size() ? pal[k] : PALETTEENTRY{0, 0, 0, 0};
                    d.palette.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
                }
                after += static_cast<size_t>(n) * 2;
            } else {
                const auto* q = reinterpret_cast<const RGBQUAD*>(base + after);
                d.palette.assign(q, q + n);
                after += static_cast<size_t>(n) * 4;
            }
            // fewer entries than the depth allows: the rest are black
            d.palette.resize(static_cast<size_t>(max), RGBQUAD{0, 0, 0, 0});
        }
        d.headerBytes = after;
    } else {
        return d;
    }
    if (d.bpp != 1 && d.bpp != 4 && d.bpp != 8 && d.bpp != 16 && d.bpp != 24 && d.bpp != 32) return d;
    if (d.width <= 0 || d.height <= 0) return d;
    // 16-bit pixels without masks are 5-5-5, as BI_RGB defines them.
    if (d.bpp == 16 && !d.rMask) {
        d.rMask = 0x7C00;
        d.gMask = 0x03E0;
        d.bMask = 0x001F;
    }
    // The usual 32-bit masks are stored as zero, the form a BI_RGB bitmap has, so that both kinds
    // look the same to later code and zero masks mean plain 8-bit channels.
    if (d.bpp == 32 && d.rMask == 0xFF0000 && d.gMask == 0xFF00 && d.bMask == 0xFF)
        d.rMask = d.gMask = d.bMask = 0;
    d.stride = DibStride(d.width, d.bpp);
    d.ok = true;
    return d;
}

// Wraps the caller's pixels in a Surface without copying them, so the memory must outlive it. The
// const is cast away only to fit the field: a surface made from source pixels must be read, not
// written.
Surface DibSurface(const DibDesc& d, const void* bits) {
    Surface s;
    s.bits = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits));
    s.width = d.width;
    s.height = d.height;
    s.stride = d.stride;
    s.bottomUp = d.bottomUp;
    s.bpp = d.bpp;
    s.rMask = d.rMask;
    s.gMask = d.gMask;
    s.bMask = d.bMask;
    s.palette = d.palette;
    return s;
}

// Pixels from this size on are a mapping of their own (the C library's own
// first threshold for that).
constexpr size_t kOwnPagesFrom = 128 * 1024;

// Makes a zero-filled bitmap with the default palette or 5-5-5 masks for its depth; callers with
// other colours put theirs in afterwards. Returns null for an empty size, so callers turn a zero
// size into 1 x 1 first, and also for more than 2 GiB or when memory runs out. It isn't a handle
// until InsertObject has registered it.
std::shared_ptr<BitmapObj> NewBitmap(int width, int height, int bpp, bool bottomUp) {
    if (width <= 0 || height <= 0) return nullptr;
    int stride = DibStride(width, bpp);
    size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    if (bytes > (size_t(1) << 31)) return nullptr;
    auto b = std::make_shared<BitmapObj>();
    // Large pixels get pages of their own, zero as the system hands them out:
    // they take memory only where something is drawn, and all of it goes back
    // when the bitmap goes. (calloc gives that only while the C library still
    // maps blocks of this size apart; once a larger block was freed it hands
    // them out of its heap, cleared page by page, and keeps them after.)
    if (bytes >= kOwnPagesFrom) {
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure with MAP_FAILED, which isn't null, so the test further down
        // wouldn't catch it.
        if (mapped == MAP_FAILED) return nullptr;
        b->owned = static_cast<uint8_t*>(mapped);
        // The length is kept because unmapping needs it, and because it tells a mapping from a
        // block that came from calloc, which has to be freed in another way.
        b->ownedMapping = bytes;
    } else {
        b->owned = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    }
    if (!b->owned) return nullptr;
    b->s.bits = b->owned;
    b->s.width = width;
    b->s.height = height;
    b->s.stride = stride;
    b->s.bpp = bpp;
    b->s.bottomUp = bottomUp;
    if (bpp == 16) {
        b->s.rMask = 0x7C00;
        b->s.gMask = 0x03E0;
        b->s.bMask = 0x001F;
    }
    if (bpp <= 8) b->s.palette = DefaultPalette(bpp);
    return b;
}

} // namespace vek::gdi

using namespace vek::gdi;

// Checks everything before it allocates, then makes the bitmap and overlays the caller's format on
// it. The pointer given through bits is the bitmap's own memory, so what the program writes there
// is the picture, and it lasts no longer than the bitmap's pixels do.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    // Cleared first, so that each failure below leaves the caller a null pointer.
    if (bits) *bits = nullptr;
    auto lock = LockGdi();
    auto dc = hdc ? FindDc(hdc) : nullptr;
    // An unknown DC is an error only when its palette is needed; with DIB_RGB_COLORS it is
    // ignored.
    if (hdc && !dc && usage == DIB_PAL_COLORS) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DibDesc d = ReadDibInfo(info, usage, dc.get());
    if (!d.ok || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (section) { // file-mapping backed sections are not supported here
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto b = NewBitmap(d.width, d.height, d.bpp, d.bottomUp);
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    b->dib = true;
    // Replaces the default colours and masks from NewBitmap. A 5-6-5 section, for instance, would
    // otherwise be read as 5-5-5.
    if (d.bpp <= 8) b->s.palette = d.palette;
    b->s.rMask = d.rMask;
    b->s.gMask = d.gMask;
    b->s.bMask = d.bMask;
    b->header = info->bmiHeader;
    // The 12-byte header has a different layout, and the copy above also took bytes that lie
    // beyond it. The stored header is therefore built anew from the parsed values.
    if (info->bmiHeader.biSize == 12) {
        b->header = BITMAPINFOHEADER{};
        b->header.biWidth = d.width;
        b->header.biHeight = d.height;
        b->header.biPlanes = 1;
        b->header.biBitCount = static_cast<WORD>(d.bpp);
    }
    // Whatever header came in, the stored one is given the size of a BITMAPINFOHEADER and a
    // computed image size, since callers may leave biSizeImage at 0.
    b->header.biSize = sizeof(BITMAPINFOHEADER);
    b->header.biSizeImage = static_cast<DWORD>(static_cast<size_t>(d.stride) * d.height);
    if (d.bpp <= 8 && b->header.biClrUsed == 0) b->header.biClrUsed = 0;
    if (bits) *bits = b->s.bits;
    return static_cast<HBITMAP>(InsertObject(b));
}

// Colour bitmaps are always 32-bit, top-down and without the dib mark, so the colour table
// functions refuse them.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int bpp = 32;
    // A memory DC that holds a plain monochrome bitmap gives a monochrome one, as GDI does. That
    // includes a fresh memory DC, so programs pass the screen's DC when they want colour. A 1-bit
    // DIB section doesn't count.
    if (dc->dcKind == DcKind::Memory && dc->st.bitmap && dc->st.bitmap->s.bpp == 1 && !dc->st.bitmap->dib)
        bpp = 1;
    // GDI answers an empty size with a 1 x 1 monochrome bitmap, not with an error.
    if (width == 0 || height == 0) {
        width = height = 1;
        bpp = 1;
    }
    auto b = NewBitmap(width, height, bpp, false);
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBITMAP>(InsertObject(b));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
    if (width < 0 || height < 0 || planes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Rounds up to the next depth supported: 0 gives 1, 5 gives 8, 15 gives 16, and anything above
    // 24 gives 32.
    int bpp = bitCount <= 1    ? 1
              : bitCount <= 4  ? 4
              : bitCount <= 8  ? 8
              : bitCount <= 16 ? 16
              : bitCount <= 24 ? 24
                               : 32;
    if (width == 0 || height == 0) {
        width = height = 1;
        bpp = 1;
    }
    auto b = NewBitmap(width, height, bpp, false);
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (bits) {
        // device-dependent rows are padded to 16 bits
        int srcStride = ((width * bpp + 15) / 16) * 2;
        // The rows differ in padding, so they are copied one by one. An 8-bit row of 5 pixels
        // takes ((40 + 15) / 16) * 2 = 6 bytes in the source and 8 in the bitmap; the smaller
        // number is copied, which keeps both sides within their rows.
        for (int y = 0; y < height; ++y)
            std::memcpy(b->s.Row(y), static_cast<const uint8_t*>(bits) + static_cast<size_t>(y) * srcStride,
                        static_cast<size_t>(std::min(srcStride, b->s.stride)));
    }
    return static_cast<HBITMAP>(InsertObject(b));
}

HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
    if (!bm) return nullptr;
    return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

// Takes no lock of its own: the functions it calls each lock for themselves. The size comes from
// header, while the pixels are described by info.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
    if (!header) return nullptr;
    int w = header->biWidth, h = std::abs(header->biHeight);
    HBITMAP b;
    // Without a DC there is nothing to be compatible with, and the result is monochrome.
    if (hdc)
        b = CreateCompatibleBitmap(hdc, w, h);
    else
        b = CreateBitmap(w, h, 1, 1, nullptr);
    // The pixels are converted only when CBM_INIT is given; otherwise the bitmap stays
    // zero-filled.
    if (b && (init & CBM_INIT) && bits && info) SetDIBits(hdc, b, 0, static_cast<UINT>(h), bits, info, usage);
    return b;
}

// Works in three ways: a bit count of 0 asks for a description of the bitmap, null bits ask for
// the header and colour table of a format, and otherwise the scan lines are converted into the
// caller's buffer. The header is written to in each of them. The DC must exist, though nothing is
// read from it.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    auto b = FindAs<BitmapObj>(bitmap, Kind::Bitmap);
    if (!dc || !b || !info || !b->s.Valid()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < 12) return 0;
    if (h.biBitCount == 0) {
        // describe the bitmap
        h.biWidth = b->s.width;
        h.biHeight = b->s.height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(b->s.bpp);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(DibStride(b->s.width, b->s.bpp) * b->s.height);
        h.biXPelsPerMeter = h.biYPelsPerMeter = 0;
        h.biClrUsed = 0;
        h.biClrImportant = 0;
        // 16-bit pixels can be 5-5-5 or 5-6-5, so the masks are reported along with them. The
        // caller needs room for three DWORDs after the header.
        if (b->s.bpp == 16 || (b->s.bpp == 32 && b->s.rMask)) {
            h.biCompression = BI_BITFIELDS;
            auto* m = reinterpret_cast<DWORD*>(info->bmiColors);
            m[0] = b->s.rMask;
            m[1] = b->s.gMask;
            m[2] = b->s.bMask;
        }
        return b->s.height;
    }
    if (h.biWidth <= 0) h.biWidth = b->s.width;
    if (h.biHeight == 0) h.biHeight = b->s.height;
    // the caller's header names the format wanted; its size is the bitmap's
    int wantBpp = h.biBitCount;
    if (wantBpp != 1 && wantBpp != 4 && wantBpp != 8 && wantBpp != 16 && wantBpp != 24 && wantBpp != 32)
        return 0;
    if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return 0;
    // Only the sign of the caller's height is kept, as the row order wanted; the size itself is
    // replaced by the bitmap's, so nothing is ever scaled.
    bool topDown = h.biHeight < 0;
    h.biWidth = b->s.width;
    h.biHeight = topDown ? -b->s.height : b->s.height;
    h.biPlanes = 1;
    int stride = DibStride(b->s.width, wantBpp);
    h.biSizeImage = static_cast<DWORD>(static_cast<size_t>(stride) * b->s.height);
    Surface out;
    out.width = b->s.width;
    out.height = b->s.height;
    out.bpp = wantBpp;
    out.stride = stride;
    out.bottomUp = !topDown;
    if (wantBpp == 16) {
        if (h.biCompression == BI_BITFIELDS && h.biSize == 40) {
            auto* m = reinterpret_cast<DWORD*>(info->bmiColors);
            // The caller's masks are used if all three are set; otherwise 5-5-5 is chosen and
            // written back, so that the header tells what the pixels are.
            if (!m[0] || !m[1] || !m[2]) {
                m[0] = 0x7C00;
                m[1] = 0x03E0;
                m[2] = 0x1F;
            }
            out.rMask = m[0];
            out.gMask = m[1];
            out.bMask = m[2];
        } else {
            out.rMask = 0x7C00;
            out.gMask = 0x03E0;
            out.bMask = 0x1F;
        }
    } else if (wantBpp == 32 && h.biCompression == BI_BITFIELDS && h.biSize == 40) {
        // The masks are written for the caller to read. Those of out stay unset, which stands for
        // the same plain 8-bit channels.
        auto* m = reinterpret_cast<DWORD*>(info->bmiColors);
        m[0] = 0xFF0000;
        m[1] = 0xFF00;
        m[2] = 0xFF;
    }
    if (wantBpp <= 8) {
        // At the same depth the bitmap's own colours go out. From another depth, pixels are
        // matched to the default palette. The caller needs room for the full table, 256 entries at
        // 8 bits.
        out.palette = (b->s.bpp == wantBpp && !b->s.palette.empty()) ? b->s.palette : DefaultPalette(wantBpp);
        if (usage == DIB_RGB_COLORS) {
            std::memcpy(info->bmiColors, out.palette.data(), out.palette.size() * sizeof(RGBQUAD));
        } else {
            // For DIB_PAL_COLORS the table is the plain sequence 0, 1, 2 and so on, 2 bytes each.
            auto* idx = reinterpret_cast<WORD*>(info->bmiColors);
            for (size_t i = 0; i < out.palette.size(); ++i)
                idx[i] = static_cast<WORD>(i);
        }
        h.biClrUsed = 0;
    }
    // Left until header and table are filled in, because programs call once with null bits to
    // learn the format and size, then again for the pixels.
    if (!bits) return b->s.height;
    if (start >= static_cast<UINT>(b->s.height)) return 0;
    // A band past the end is cut short: with 10 rows, start 8 and 5 lines, 2 are copied. The
    // subtraction can't wrap, as start is below the height here.
    UINT n = std::min(lines, static_cast<UINT>(b->s.height) - start);
    // scan line `start` is the bottom row of the picture for a bottom-up result
    out.bits = static_cast<uint8_t*>(bits);
    // The surface covers just the band, so the buffer needs n rows and not the whole picture.
    out.height = static_cast<int>(n);
    for (UINT i = 0; i < n; ++i) {
        // For a bottom-up band of 4 from start 0 in a bitmap of 10 rows, i = 0 takes picture row 9
        // to row 3 of the band, and i = 3 takes row 6 to row 0. Top-down, both simply count up
        // from the top.
        int pictureRow =
            topDown ? static_cast<int>(start + i) : b->s.height - 1 - static_cast<int>(start + i);
        int outRow = topDown ? static_cast<int>(i) : static_cast<int>(n) - 1 - static_cast<int>(i);
        const uint8_t* s = b->s.Row(pictureRow);
        uint8_t* d = out.Row(outRow);
        for (int x = 0; x < out.width; ++x)
            WritePixel(out, d, x, ReadPixel(b->s, s, x));
    }
    return static_cast<int>(n);
}

// Converts a band of the caller's DIB into the bitmap pixel by pixel, so depths, masks and
// palettes may differ. bits points to the first line of the band, not of the whole DIB, while info
// describes the whole. The DC may be null; it serves only to look up DIB_PAL_COLORS indexes.
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage) {
    auto lock = LockGdi();
    auto dc = hdc ? FindDc(hdc) : nullptr;
    auto b = FindAs<BitmapObj>(bitmap, Kind::Bitmap);
    if (!b || !bits || !b->s.Valid()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DibDesc d = ReadDibInfo(info, usage, dc.get());
    if (!d.ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (start >= static_cast<UINT>(d.height)) return 0;
    UINT n = std::min(lines, static_cast<UINT>(d.height) - start);
    Surface src = DibSurface(d, bits);
    // No scaling: a wider DIB is cut, and with a narrower one the columns to the right keep their
    // pixels.
    int w = std::min(d.width, b->s.width);
    UINT copied = 0;
    for (UINT i = 0; i < n; ++i) {
        // memory row i of the band is scan line start + i; bottom-up scan lines count from the bottom
        const uint8_t* s = static_cast<const uint8_t*>(bits) + static_cast<size_t>(i) * d.stride;
        int k = static_cast<int>(start + i);
        int dstRow = d.bottomUp ? b->s.height - 1 - k : k;
        if (dstRow < 0 || dstRow >= b->s.height) continue;
        uint8_t* dr = b->s.Row(dstRow);
        for (int x = 0; x < w; ++x)
            WritePixel(b->s, dr, x, ReadPixel(src, s, x));
        ++copied;
    }
    return static_cast<int>(copied);
}

// Copies the raw pixels, unconverted, from the top row down. Null bits ask for the size needed.
LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, LPVOID bits) {
    auto lock = LockGdi();
    auto b = FindAs<BitmapObj>(bitmap, Kind::Bitmap);
    if (!b || !b->s.Valid()) return 0;
    // Rows go out padded to 16 bits, the layout CreateBitmap takes in, whatever the stride in
    // memory is: 17 pixels of 1 bit take 4 bytes.
    int rowBytes = ((b->s.width * b->s.bpp + 15) / 16) * 2;
    LONG total = rowBytes * b->s.height;
    if (!bits) return total;
    LONG done = 0;
    for (int y = 0; y < b->s.height && done < bytes; ++y) {
        // The last row may be partial: with rows of 4 bytes and room for 6, it copies 4 and then
        // 2.
        LONG n = std::min<LONG>(rowBytes, bytes - done);
        std::memcpy(static_cast<uint8_t*>(bits) + done, b->s.Row(y), static_cast<size_t>(n));
        done += n;
    }
    return done;
}

LONG SetBitmapBits(HBITMAP bitmap, DWORD bytes, const void* bits) {
    auto lock = LockGdi();
    auto b = FindAs<BitmapObj>(bitmap, Kind::Bitmap);
    if (!b || !bits || !b->s.Valid()) return 0;
    int rowBytes = ((b->s.width * b->s.bpp + 15) / 16) * 2;
    LONG done = 0;
    for (int y = 0; y < b->s.height && done < static_cast<LONG>(bytes); ++y) {
        LONG n = std::min<LONG>(std::min(rowBytes, b->s.stride), static_cast<LONG>(bytes) - done);
        std::memcpy(b->s.Row(y), static_cast<const uint8_t*>(bits) + done, static_cast<size_t>(n));
        // Steps by the whole source row even when less was copied, so the next row starts at the
        // right place. With rows of 4 and 6 bytes given, done ends at 8, and the final minimum
        // brings the result back to 6.
        done += rowBytes;
    }
    return std::min<LONG>(done, static_cast<LONG>(bytes));
}

// Works on the bitmap selected into the DC, and only on a DIB section of up to 8 bits; otherwise
// it returns 0.
UINT GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* colors) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    BitmapObj* b = dc ? dc->Target() : nullptr;
    if (!b || !colors || b->s.bpp > 8 || !b->dib) return 0;
    UINT n = static_cast<UINT>(b->s.palette.size());
    if (start >= n) return 0;
    // Cut to the end of the table: of 16 colours, start 10 and count 10 give 6. The test above
    // keeps n - start from wrapping.
    UINT k = std::min(count, n - start);
    std::memcpy(colors, b->s.palette.data() + start, k * sizeof(RGBQUAD));
    return k;
}

UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    BitmapObj* b = dc ? dc->Target() : nullptr;
    if (!b || !colors || b->s.bpp > 8 || !b->dib) return 0;
    UINT n = static_cast<UINT>(b->s.palette.size());
    if (start >= n) return 0;
    UINT k = std::min(count, n - start);
    // Pixels hold indexes, so this recolours the picture without touching its bits. The table
    // keeps its length; entries outside the range stay as they were.
    std::memcpy(b->s.palette.data() + start, colors, k * sizeof(RGBQUAD));
    return k;
}

// Reports the separately stored dimension, which isn't the width and height in pixels.
BOOL GetBitmapDimensionEx(HBITMAP bitmap, LPSIZE size) {
    auto lock = LockGdi();
    auto b = FindAs<BitmapObj>(bitmap, Kind::Bitmap);
    if (!b || !size) return FALSE;
    *size = b->dimension;
    return TRUE;
}
