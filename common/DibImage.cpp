/*
 * Keeps a picture in a DIB section and copies, converts, blends and scales its pixels. Create and
 * LoadResource set up the state the other methods share (bitmap, pixel pointer, size, stride,
 * palette), and Destroy clears it. Blits and blends trim their coordinates in ClipBlit, while
 * Stretch and StretchSmooth use ClipStretch, before pixel rows are touched. Source and destination
 * must have the same depth, so ConvertDepth comes first where they differ. GDI drawing goes
 * through a memory DC, which must let go of the bitmap before the bitmap is deleted.
 */
#include "common/DibImage.h"

#include "platform/gdi/Cursors.h"
#include "platform/gdi/WinGdi.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <new>
#include <vector>

namespace {

// The largest pixel memory an image may have: what a 32-bit process could map,
// and what keeps every row offset inside 31 bits.
constexpr uint64_t kMaxPixelBytes = 0x7FFFFFFFu;

bool IsValidBitCount(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
           bitCount == 32;
}

// The arguments come in the order pixels are stored, blue first, while a COLORREF keeps red in its
// low byte.
COLORREF ColourOf(BYTE blue, BYTE green, BYTE red) {
    return RGB(red, green, blue);
}

// Expands a 5-bit channel to 8 bits so that full intensity stays full.
inline BYTE Expand5(unsigned v) {
    // The top three bits are repeated at the bottom: 31 becomes 248 + 7 = 255, 16 becomes 128 + 4
    // = 132, and 0 stays 0.
    return static_cast<BYTE>((v << 3) | (v >> 2));
}

// The blend products, shared by all images and rebuilt when the alpha changes.
struct BlendTable {
    // Blend holds this while it reads the products as well as while it rebuilds them, because a
    // blend with another alpha on a second thread would replace them midway.
    std::mutex lock;
    // The alpha the products were made for. Blend clamps its alpha to 0..255, so -1 matches none
    // and the first blend builds the table.
    int alpha = -1;
    // Indexed by source byte first, then destination byte.
    BYTE products[256][256];
};
BlendTable& SharedBlendTable() {
    static BlendTable table;
    return table;
}

} // namespace

// Starts as an empty image without a bitmap. The initial transparent colour is magenta, full red
// and blue without green.
CDibImage::CDibImage()
    : bitmap(nullptr), width(0), height(0), bitCount(0), colorCount(0), bits(nullptr), memoryDc(nullptr),
      previousObject(nullptr), clipEnabled(0), clipRect{0, 0, 0, 0}, transparentColor(0xFF00FF), stride(0),
      bytesPerPixel(0), progressCallback(nullptr), callbackUser(0), palette_{} {}

CDibImage::~CDibImage() {
    Destroy();
}

// Returns the image to its empty state and may be called repeatedly. The progress callback and its
// user value are left alone, so they survive a later Create, whereas the transparent colour and
// the clip go back to their defaults.
void CDibImage::Destroy() {
    // This must come first: GDI does not delete a bitmap that is still selected into a DC.
    ReleaseDC();
    if (bitmap) DeleteObject(bitmap);
    bitmap = nullptr;
    width = height = 0;
    bitCount = 0;
    colorCount = 0;
    bits = nullptr;
    memoryDc = nullptr;
    previousObject = nullptr;
    clipEnabled = 0;
    clipRect = RECT{0, 0, 0, 0};
    transparentColor = 0xFF00FF;
    stride = 0;
    bytesPerPixel = 0;
    std::memset(palette_, 0, sizeof(palette_));
}

// Makes a new picture in place of the old one. A size out of range is refused before anything
// changes, so the old picture stays; any later failure leaves the image empty.
BOOL CDibImage::Create(LONG w, LONG h, int newBitCount, int paletteSize, const RGBQUAD* palette) {
    if (w < 1 || w > 0x7FFFFFFE || h < 1 || h > 0x7FFFFFFE) return 0;
    // The palette may be this image's own (CopyFrom, CreateLike): take it before Destroy.
    RGBQUAD entries[256] = {};
    int entryCount = 0;
    const bool indexed = newBitCount == 1 || newBitCount == 4 || newBitCount == 8;
    if (indexed) {
        const int maxEntries = 1 << newBitCount;
        // A missing or oversized count becomes the depth's full table, so a 4-bit image gets 16
        // entries for a paletteSize of 0 or of 256.
        entryCount = paletteSize > 0 ? std::min(paletteSize, maxEntries) : maxEntries;
        if (palette && paletteSize > 0)
            std::memcpy(entries, palette, sizeof(RGBQUAD) * std::min(paletteSize, maxEntries));
    }
    Destroy();
    if (!IsValidBitCount(newBitCount)) return 0;

    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, rounded up to 4
    // words, or 16 bytes.
    const uint64_t rowBytes = ((static_cast<uint64_t>(w) * static_cast<uint64_t>(newBitCount) + 31) / 32) * 4;
    const uint64_t total = rowBytes * static_cast<uint64_t>(h);
    // The product cannot wrap before this check: a row takes less than 2^33 bytes and there are
    // fewer than 2^31 rows.
    if (total > kMaxPixelBytes) return 0;

    // A bottom-up uncompressed section with this image's colour table.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info = {};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = w;
    info.header.biHeight = h;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(newBitCount);
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = info.header.biClrImportant = static_cast<DWORD>(entryCount);
    std::memcpy(info.colours, entries, sizeof(entries));
    void* memory = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                       &memory, nullptr, 0);
    if (!section || !memory) {
        if (section) DeleteObject(section);
        return 0;
    }

    // The members are set only now that the section exists, so a failure above leaves none of them
    // half filled.
    bitmap = section;
    bits = static_cast<BYTE*>(memory);
    width = static_cast<DWORD>(w);
    height = static_cast<DWORD>(h);
    bitCount = static_cast<WORD>(newBitCount);
    colorCount = static_cast<DWORD>(entryCount);
    std::memcpy(palette_, entries, sizeof(entries));
    stride = static_cast<LONG>(rowBytes);
    // Packed 1-bit and 4-bit images count as 1 byte here, so this value must not be used to find
    // their pixels; PixelAddress works from bitCount instead.
    bytesPerPixel = newBitCount <= 8 ? 1 : newBitCount / 8;
    return 1;
}

BOOL CDibImage::LoadResource(LPCWSTR name, HINSTANCE instance) {
    Destroy();
    if (!name) return 0;
    HBITMAP loaded = static_cast<HBITMAP>(
        LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_DEFAULTSIZE));
    if (!loaded) return 0;
    DIBSECTION section{};
    // GetObjectW fills a whole DIBSECTION only for a bitmap that is a section. The returned size
    // is compared below, so that a bitmap without directly readable pixels is refused.
    const int got = GetObjectW(loaded, sizeof section, &section);
    const BITMAP& bm = section.dsBm;
    const LONG w = bm.bmWidth;
    const LONG h = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    const int depth = bm.bmBitsPixel;
    const int64_t rowBytes = ((static_cast<int64_t>(w) * depth + 31) / 32) * 4;
    // The bitmap's own row length must equal the padded length computed here, because that value
    // becomes the stride or the length of each row copied.
    if (got != static_cast<int>(sizeof section) || !bm.bmBits || w < 1 || h < 1 || !IsValidBitCount(depth) ||
        bm.bmWidthBytes != rowBytes) {
        DeleteObject(loaded);
        return 0;
    }
    RGBQUAD table[256] = {};
    UINT entries = 0;
    if (depth <= 8) {
        if (HDC dc = CreateCompatibleDC(nullptr)) {
            // GDI reads a section's colour table only through a DC that has it selected. The
            // bitmap is selected out again before the DC goes, so that it can be used or deleted
            // later.
            HGDIOBJ old = SelectObject(dc, loaded);
            entries = GetDIBColorTable(dc, 0, 1u << depth, table);
            SelectObject(dc, old);
            DeleteDC(dc);
        }
    }
    if (section.dsBmih.biHeight < 0) {
        // Pictures other than BMP come as top-down sections; this image keeps its
        // rows bottom-up, so they are copied over in that order.
        const auto* source = static_cast<const BYTE*>(bm.bmBits);
        // Create makes a section of its own and copies the table, so the loaded bitmap is no
        // longer needed after the copy and is deleted on success and on failure alike.
        if (!Create(w, h, depth, depth <= 8 ? static_cast<int>(entries) : 0, table)) {
            DeleteObject(loaded);
            return 0;
        }
        for (LONG y = 0; y < h; ++y)
            std::memcpy(Row(static_cast<DWORD>(y)),
                        source + static_cast<size_t>(y) * static_cast<size_t>(rowBytes),
                        static_cast<size_t>(rowBytes));
        DeleteObject(loaded);
    } else {
        // A bottom-up section is adopted without copying: the image now owns the handle, and
        // Destroy deletes it.
        bitmap = loaded;
        bits = static_cast<BYTE*>(bm.bmBits);
        width = static_cast<DWORD>(w);
        height = static_cast<DWORD>(h);
        bitCount = static_cast<WORD>(depth);
        stride = static_cast<LONG>(rowBytes);
        std::memcpy(palette_, table, sizeof table);
    }
    colorCount = depth == 8 ? 256 : 0;
    bytesPerPixel = depth < 8 ? 1 : depth / 8;
    return 1;
}

BOOL CDibImage::Create24(LONG w, LONG h) {
    return Create(w, h, 24, 0, nullptr);
}

// Makes an image of another size with the source's depth and, up to 8 bits, its palette; pixels
// are not copied. The source may be this same image, because Create takes the palette before it
// destroys anything.
BOOL CDibImage::CreateLike(const CDibImage& source, LONG w, LONG h) {
    if (!source.bits) {
        Destroy();
        return 0;
    }
    const int sourceBits = source.bitCount;
    if (sourceBits <= 8)
        return Create(w, h, sourceBits, static_cast<int>(source.colorCount), source.palette_);
    return Create(w, h, sourceBits, 0, nullptr);
}

BYTE* CDibImage::PixelAddress(DWORD x, DWORD y) const {
    // Coordinates outside the image give null, which callers that compute positions rely on being
    // unable to pass the last row or column.
    if (!bits || x >= width || y >= height) return nullptr;
    // For packed depths this is the byte that holds the pixel: at 4 bits, x = 3 gives 12 / 8 = 1,
    // the byte shared by pixels 2 and 3.
    return Row(y) + (static_cast<size_t>(x) * bitCount) / 8;
}

// Reads 8-bit and 24-bit images only. The failure value cannot be mistaken for a colour, since a
// colour made by RGB has a zero top byte.
COLORREF CDibImage::GetPixel(int x, int y) const {
    if (!bits || x < 0 || y < 0 || static_cast<DWORD>(x) >= width || static_cast<DWORD>(y) >= height)
        return 0xFFFFFFFF;
    const BYTE* row = Row(static_cast<DWORD>(y));
    if (bitCount == 24) {
        const BYTE* p = row + static_cast<size_t>(x) * 3;
        return ColourOf(p[0], p[1], p[2]);
    }
    if (bitCount == 8) {
        // Cleared first, because GetPalette fills only colorCount entries; an index beyond them
        // then reads as black.
        RGBQUAD entries[256] = {};
        GetPalette(entries);
        const RGBQUAD& e = entries[row[x]];
        return ColourOf(e.rgbBlue, e.rgbGreen, e.rgbRed);
    }
    return 0xFFFFFFFF;
}

// Works on 24-bit images only and ignores the clip rectangle. Returns the colour on success, or
// 0xFFFFFFFF when nothing was written.
COLORREF CDibImage::SetPixel(int x, int y, COLORREF colour) {
    if (!bits || bitCount != 24 || x < 0 || y < 0 || static_cast<DWORD>(x) >= width ||
        static_cast<DWORD>(y) >= height)
        return 0xFFFFFFFF;
    BYTE* p = Row(static_cast<DWORD>(y)) + static_cast<size_t>(x) * 3;
    p[0] = GetBValue(colour);
    p[1] = GetGValue(colour);
    p[2] = GetRValue(colour);
    return colour;
}

// The caller's array must have room for colorCount entries, which can be 256.
int CDibImage::GetPalette(RGBQUAD* entries) const {
    if (!entries) return 0;
    std::memcpy(entries, palette_, sizeof(RGBQUAD) * colorCount);
    return static_cast<int>(colorCount);
}

BOOL CDibImage::Fill24(COLORREF colour) try {
    if (!bits || bitCount != 24) return 0;
    // One row is prepared, its padding bytes left at 0, and then copied to each line. The clip
    // rectangle is not consulted.
    std::vector<BYTE> row(static_cast<size_t>(stride), 0);
    for (DWORD x = 0; x < width; ++x) {
        row[x * 3u + 0] = GetBValue(colour);
        row[x * 3u + 1] = GetGValue(colour);
        row[x * 3u + 2] = GetRValue(colour);
    }
    for (DWORD y = 0; y < height; ++y)
        std::memcpy(Row(y), row.data(), row.size());
    return 1;
} catch (const std::bad_alloc&) {
    return 0;
}

BOOL CDibImage::Fill32(COLORREF colour) try {
    if (!bits || bitCount != 32) return 0;
    // The word is 0x00RRGGBB, which little-endian memory stores as blue, green, red, 0. Pure red
    // gives 0x00FF0000.
    const uint32_t value = (static_cast<uint32_t>(GetRValue(colour)) << 16) |
                           (static_cast<uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
    std::vector<uint32_t> row(width, value);
    // At 32 bits a row has no padding, so width * 4 covers it completely.
    for (DWORD y = 0; y < height; ++y)
        std::memcpy(Row(y), row.data(), static_cast<size_t>(width) * 4);
    return 1;
} catch (const std::bad_alloc&) {
    return 0;
}

CDibImage& CDibImage::CopyFrom(const CDibImage& source) {
    // Copying an image onto itself has to stop here, since Create below would destroy the pixels
    // before they were copied.
    if (&source == this) return *this;
    if (!source.bits) {
        Destroy();
        return *this;
    }
    const size_t bytes = static_cast<size_t>(source.stride) * source.height;
    // An image of the same size and depth keeps its section, and with it any DC that holds it.
    // Indexed images do not take this path, because their section's colour table has to be
    // replaced as well.
    if (bits && width == source.width && height == source.height && bitCount == source.bitCount &&
        bitCount > 8) {
        std::memcpy(bits, source.bits, bytes);
        return *this;
    }
    // A failed Create may leave this image without pixels. The method returns no status, so
    // callers have to look at `bits`, as ConvertDepth does.
    if (!Create(static_cast<LONG>(source.width), static_cast<LONG>(source.height), source.bitCount,
                static_cast<int>(source.colorCount), source.palette_))
        return *this;
    std::memcpy(bits, source.bits, bytes);
    transparentColor = source.transparentColor;
    return *this;
}

BOOL CDibImage::FitsSize(int w, int h) const {
    // The sign is tested before the cast, because a negative number turned into a DWORD would be
    // huge. Zero fits.
    return w >= 0 && static_cast<DWORD>(w) <= width && h >= 0 && static_cast<DWORD>(h) <= height;
}

// The DC is made on first use and kept, so repeated calls return the same one. It belongs to the
// image: callers give it back through ReleaseDC rather than deleting it themselves.
HDC CDibImage::GetDC() {
    if (memoryDc) return memoryDc;
    memoryDc = CreateCompatibleDC(nullptr);
    if (!memoryDc) return nullptr;
    previousObject = bitmap ? SelectObject(memoryDc, bitmap) : nullptr;
    return memoryDc;
}

void CDibImage::ReleaseDC() {
    if (!memoryDc) return;
    // The former object is selected back first, so that the bitmap is free for another DC or for
    // deletion once this DC is gone.
    if (previousObject) SelectObject(memoryDc, previousObject);
    DeleteDC(memoryDc);
    memoryDc = nullptr;
    previousObject = nullptr;
}

namespace {

// The bitmap selected into a DC compatible with the target for one blit. A
// bitmap can be selected into one DC only: while the image's own memory DC
// holds it, that DC is the source.
class SourceDc {
public:
    SourceDc(HDC target, HBITMAP bitmap, HDC held) {
        if (held) {
            dc_ = held;
            return;
        }
        temporary_ = CreateCompatibleDC(target);
        if (!temporary_) return;
        previous_ = SelectObject(temporary_, bitmap);
        // The DC is offered only if the bitmap really was selected; otherwise Dc() stays null and
        // the drawing methods report failure.
        if (previous_) dc_ = temporary_;
    }
    ~SourceDc() {
        // A DC borrowed from the image leaves `temporary_` null, so it is neither changed nor
        // deleted here.
        if (!temporary_) return;
        if (previous_) SelectObject(temporary_, previous_);
        DeleteDC(temporary_);
    }
    SourceDc(const SourceDc&) = delete;
    SourceDc& operator=(const SourceDc&) = delete;
    HDC Dc() const { return dc_; }

private:
    HDC dc_ = nullptr;
    HDC temporary_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

} // namespace

BOOL CDibImage::Draw(HDC dc, int x, int y) {
    if (!bitmap || width == 0 || height == 0 || !dc) return 0;
    SourceDc source(dc, bitmap, memoryDc);
    if (!source.Dc()) return 0;
    return BitBlt(dc, x, y, static_cast<int>(width), static_cast<int>(height), source.Dc(), 0, 0, SRCCOPY)
               ? 1
               : 0;
}

BOOL CDibImage::StretchDraw(HDC dc, int dw, int dh, int sw, int sh) {
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return 0;
    // For the source size, -1 means the whole extent. Other negative values fail FitsSize below,
    // and 0 has already been refused.
    if (sw == -1) sw = static_cast<int>(width);
    if (sh == -1) sh = static_cast<int>(height);
    if (!bitmap || !dc || !FitsSize(sw, sh)) return 0;
    SourceDc source(dc, bitmap, memoryDc);
    if (!source.Dc()) return 0;
    return StretchBlt(dc, 0, 0, dw, dh, source.Dc(), 0, 0, sw, sh, SRCCOPY) ? 1 : 0;
}

// Converts 1, 4 or 8 bits to 24, 16 or 24 bits to 32, and 32 bits to 24. Other pairs return 1 with
// the image unchanged, as does an empty image, so a caller that needs the new depth must check
// bitCount afterwards.
BOOL CDibImage::ConvertDepth(int target) {
    if (target == bitCount || !bits) return 1;
    const int from = bitCount;
    const bool indexedTo24 = (from == 1 || from == 4 || from == 8) && target == 24;
    const bool to32 = (from == 16 || from == 24) && target == 32;
    const bool to24 = from == 32 && target == 24;
    if (!indexedTo24 && !to32 && !to24) return 1;

    // The result is built in a second image, since the row lengths differ and the source rows must
    // stay readable until the end.
    CDibImage converted;
    if (!converted.Create(static_cast<LONG>(width), static_cast<LONG>(height), target, 0, nullptr)) return 0;
    for (DWORD y = 0; y < height; ++y) {
        const BYTE* s = Row(y);
        BYTE* d = converted.Row(y);
        if (indexedTo24) {
            for (DWORD x = 0; x < width; ++x) {
                unsigned index;
                // Packed pixels start at the high end of a byte. At 4 bits an even x is the upper
                // half; at 1 bit, x = 10 lies in byte 1 and is shifted right by 7 - 2 = 5.
                if (from == 8)
                    index = s[x];
                else if (from == 4)
                    index = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
                else
                    index = (s[x >> 3] >> (7 - (x & 7))) & 1;
                const RGBQUAD& e = palette_[index];
                d[x * 3 + 0] = e.rgbBlue;
                d[x * 3 + 1] = e.rgbGreen;
                d[x * 3 + 2] = e.rgbRed;
            }
        } else if (to32 && from == 24) {
            for (DWORD x = 0; x < width; ++x) {
                d[x * 4 + 0] = s[x * 3 + 0];
                d[x * 4 + 1] = s[x * 3 + 1];
                d[x * 4 + 2] = s[x * 3 + 2];
            }
        } else if (to32) {
            // 16-bit pixels are X1R5G5B5, as a DIB without masks stores them.
            for (DWORD x = 0; x < width; ++x) {
                // The two bytes are joined low byte first. A value of 0x7C00 has only the red
                // field set, 31, which Expand5 turns into 255.
                const unsigned v = s[x * 2] | (static_cast<unsigned>(s[x * 2 + 1]) << 8);
                d[x * 4 + 0] = Expand5(v & 31);
                d[x * 4 + 1] = Expand5((v >> 5) & 31);
                d[x * 4 + 2] = Expand5((v >> 10) & 31);
            }
        } else {
            for (DWORD x = 0; x < width; ++x) {
                d[x * 3 + 0] = s[x * 4 + 0];
                d[x * 3 + 1] = s[x * 4 + 1];
                d[x * 3 + 2] = s[x * 4 + 2];
            }
        }
    }
    // The depths differ here, so CopyFrom creates a new section. If that fails the image ends up
    // empty, which the return value reports.
    CopyFrom(converted);
    return bits ? 1 : 0;
}

// Trims a copy to both images and to the destination's clip, moving source and destination
// together so that each remaining pixel keeps its partner. False means nothing is left to copy,
// and the caller's values are then unchanged.
bool CDibImage::ClipBlit(const CDibImage& destination, int& dxRef, int& dyRef, int& sxRef, int& syRef,
                         int& wRef, int& hRef) const {
    // The work is done in 64 bits because sums such as dx + w could overflow an int for extreme
    // arguments.
    int64_t dx = dxRef, dy = dyRef, sx = sxRef, sy = syRef, w = wRef, h = hRef;
    if (w <= 0 || h <= 0) return false;
    // With dx = -10, sx = 0 and w = 50, the first 10 columns fall away: sx becomes 10, w becomes
    // 40 and dx becomes 0.
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    // A source that starts outside its image is treated the other way round: the destination start
    // moves right by the missing columns.
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    // The remaining extents may come out negative when a start lies beyond an edge; the test after
    // these lines catches that.
    w = std::min<int64_t>(w, static_cast<int64_t>(width) - sx);
    w = std::min<int64_t>(w, static_cast<int64_t>(destination.width) - dx);
    h = std::min<int64_t>(h, static_cast<int64_t>(height) - sy);
    h = std::min<int64_t>(h, static_cast<int64_t>(destination.height) - dy);
    if (w <= 0 || h <= 0) return false;
    if (destination.clipEnabled) {
        const RECT& c = destination.clipRect;
        const int64_t left = std::max<int64_t>(dx, c.left), top = std::max<int64_t>(dy, c.top);
        const int64_t right = std::min<int64_t>(dx + w, c.right),
                      bottom = std::min<int64_t>(dy + h, c.bottom);
        if (right <= left || bottom <= top) return false;
        // The source start follows the clip: with dx = 0, sx = 10 and a clip starting at 5, the
        // copy goes from source column 15 to destination column 5.
        sx += left - dx;
        sy += top - dy;
        dx = left;
        dy = top;
        w = right - left;
        h = bottom - top;
    }
    dxRef = static_cast<int>(dx);
    dyRef = static_cast<int>(dy);
    sxRef = static_cast<int>(sx);
    syRef = static_cast<int>(sy);
    wRef = static_cast<int>(w);
    hRef = static_cast<int>(h);
    return true;
}

void CDibImage::MapPaletteNearest(const RGBQUAD* source, int sourceCount, const RGBQUAD* destination,
                                  int destinationCount, BYTE* map) {
    for (int i = 0; i < sourceCount; ++i) {
        // Larger than the greatest possible distance, 3 * 255 * 255 = 195075, so the first entry
        // is always accepted. Equal distances keep the lower index, and an empty destination
        // palette maps everything to 0.
        int best = 3 * 256 * 256;
        int bestIndex = 0;
        for (int j = 0; j < destinationCount; ++j) {
            const int db = source[i].rgbBlue - destination[j].rgbBlue;
            const int dg = source[i].rgbGreen - destination[j].rgbGreen;
            const int dr = source[i].rgbRed - destination[j].rgbRed;
            const int distance = db * db + dg * dg + dr * dr;
            if (distance < best) {
                best = distance;
                bestIndex = j;
            }
        }
        map[i] = static_cast<BYTE>(bestIndex);
    }
}

// The common path of Blit and BlitTransparent. Clipping comes before the depth check, so a copy
// that falls wholly outside succeeds even between different depths.
BOOL CDibImage::BlitRows(CDibImage& destination, int dx, int dy, int sx, int sy, int w, int h,
                         bool transparent) {
    if (w == -1) w = static_cast<int>(width);
    if (h == -1) h = static_cast<int>(height);
    if (!ClipBlit(destination, dx, dy, sx, sy, w, h)) return 1;
    if (bitCount != destination.bitCount) return 0;
    if (bitCount == 1 || bitCount == 4) return 1; // packed pixels are not copied

    if (bitCount == 8) {
        // Indices mean different colours in the two palettes, so each source index is translated
        // once to the destination's closest entry, and the pixel loop only looks it up.
        BYTE map[256] = {};
        MapPaletteNearest(palette_, 256, destination.palette_, static_cast<int>(destination.colorCount), map);
        for (int k = 0; k < h; ++k) {
            const BYTE* s = Row(static_cast<DWORD>(sy + k)) + sx;
            BYTE* d = destination.Row(static_cast<DWORD>(dy + k)) + dx;
            for (int i = 0; i < w; ++i) {
                // In 8-bit images the transparent value is compared with the palette index, not
                // with the colour behind it. The default 0xFF00FF is larger than a byte, so it
                // skips no pixel.
                if (transparent && s[i] == transparentColor) continue;
                d[i] = map[s[i]];
            }
        }
        return 1;
    }

    const int pixelBytes = bitCount / 8;
    const size_t rowBytes = static_cast<size_t>(w) * pixelBytes;
    const BYTE keyBlue = GetBValue(transparentColor), keyGreen = GetGValue(transparentColor),
               keyRed = GetRValue(transparentColor);
    // Built with blue in the low byte, matching the way the pixel's bytes are joined below. At 32
    // bits the fourth byte takes part, so a pixel in the key colour is skipped only if that byte
    // is 0.
    const uint32_t key =
        (static_cast<uint32_t>(keyRed) << 16) | (static_cast<uint32_t>(keyGreen) << 8) | keyBlue;
    for (int k = 0; k < h; ++k) {
        const BYTE* s = Row(static_cast<DWORD>(sy + k)) + static_cast<size_t>(sx) * pixelBytes;
        BYTE* d = destination.Row(static_cast<DWORD>(dy + k)) + static_cast<size_t>(dx) * pixelBytes;
        if (!transparent) {
            // memmove allows the two spans of a row to overlap when an image is copied within
            // itself.
            std::memmove(d, s, rowBytes);
            continue;
        }
        for (int i = 0; i < w; ++i) {
            const BYTE* sp = s + static_cast<size_t>(i) * pixelBytes;
            BYTE* dp = d + static_cast<size_t>(i) * pixelBytes;
            if (pixelBytes == 3) {
                if (sp[0] == keyBlue && sp[1] == keyGreen && sp[2] == keyRed) continue;
            } else {
                uint32_t value = 0;
                for (int b = 0; b < pixelBytes; ++b)
                    value |= static_cast<uint32_t>(sp[b]) << (8 * b);
                if (value == key) continue;
            }
            std::memcpy(dp, sp, static_cast<size_t>(pixelBytes));
        }
    }
    return 1;
}

BOOL CDibImage::Blit(CDibImage& destination, int dx, int dy, int sx, int sy, int w, int h) {
    return BlitRows(destination, dx, dy, sx, sy, w, h, false);
}

BOOL CDibImage::BlitTransparent(CDibImage& destination, int dx, int dy, int sx, int sy, int w, int h) {
    return BlitRows(destination, dx, dy, sx, sy, w, h, true);
}

BOOL CDibImage::Tile(CDibImage& destination, const RECT& rect, BOOL transparent, int sx, int sy,
                     int tileWidth, int tileHeight) {
    if (tileWidth == -1) tileWidth = static_cast<int>(width);
    if (tileHeight == -1) tileHeight = static_cast<int>(height);
    if (tileWidth <= 0 || tileHeight <= 0) return 1;
    if (sx == -1) sx = 0;
    if (sy == -1) sy = 0;
    // Tiles wholly outside the destination copy nothing; start at the first one
    // that can reach it so a huge rectangle costs no more than the destination.
    const int64_t right = std::min<int64_t>(rect.right, destination.width);
    const int64_t bottom = std::min<int64_t>(rect.bottom, destination.height);
    int64_t firstX = rect.left, firstY = rect.top;
    // Whole tiles left of the image are skipped without shifting the pattern: a start of -250 with
    // tiles 100 wide moves by 200 to -50, and that tile still reaches column 0.
    if (firstX < 0) firstX += ((-firstX) / tileWidth) * tileWidth;
    if (firstY < 0) firstY += ((-firstY) / tileHeight) * tileHeight;
    BOOL result = 1;
    for (int64_t y = firstY; y < bottom; y += tileHeight) {
        // The last row of tiles is cut at the rectangle's own edge, which is always at least 1
        // away here. The part beyond the destination is left to ClipBlit.
        const int h = static_cast<int>(std::min<int64_t>(tileHeight, rect.bottom - y));
        for (int64_t x = firstX; x < right; x += tileWidth) {
            const int w = static_cast<int>(std::min<int64_t>(tileWidth, rect.right - x));
            const BOOL ok =
                transparent
                    ? BlitTransparent(destination, static_cast<int>(x), static_cast<int>(y), sx, sy, w, h)
                    : Blit(destination, static_cast<int>(x), static_cast<int>(y), sx, sy, w, h);
            // A tile that fails is remembered, but the remaining tiles are still drawn.
            if (!ok) result = 0;
        }
    }
    return result;
}

// Mixes this image over the destination from their top left corners; alpha 255 gives the source
// alone and 0 leaves the destination. Equal depths other than 24 bits return 1 without changing
// anything.
BOOL CDibImage::Blend(CDibImage& destination, int alpha) {
    if (bitCount != destination.bitCount) return 0;
    if (bitCount != 24) return 1;
    int dx = 0, dy = 0, sx = 0, sy = 0, w = static_cast<int>(width), h = static_cast<int>(height);
    if (!ClipBlit(destination, dx, dy, sx, sy, w, h)) return 1;
    alpha = std::clamp(alpha, 0, 255);

    BlendTable& table = SharedBlendTable();
    std::lock_guard<std::mutex> guard(table.lock);
    // The 65,536 products are rebuilt only for a new alpha. With alpha 128, source 200 over
    // destination 100 gives (200 * 128 + 100 * 127) / 255 = 150, truncated.
    if (table.alpha != alpha) {
        for (int s = 0; s < 256; ++s)
            for (int d = 0; d < 256; ++d)
                table.products[s][d] = static_cast<BYTE>((s * alpha + d * (255 - alpha)) / 255);
        table.alpha = alpha;
    }
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    for (int k = 0; k < h; ++k) {
        const BYTE* s = Row(static_cast<DWORD>(sy + k)) + static_cast<size_t>(sx) * 3;
        BYTE* d = destination.Row(static_cast<DWORD>(dy + k)) + static_cast<size_t>(dx) * 3;
        // The channels are weighted alike, so the row is handled as plain bytes without regard to
        // pixel borders.
        for (size_t i = 0; i < rowBytes; ++i)
            d[i] = table.products[s[i]][d[i]];
    }
    return 1;
}

// Trims the destination rectangle to its image and moves the source start to match. dw and dh keep
// their full values, because callers derive the scale from them; the visible size comes back
// separately. The source image must not be empty, since the clamps need a last column and row.
bool CDibImage::ClipStretch(const CDibImage& destination, int& dx, int& dy, int& dw, int& dh, int& sx,
                            int& sy, int& sw, int& sh, int& clippedWidth, int& clippedHeight) const {
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
    const int64_t left = std::max<int64_t>(dx, 0);
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(dx) + dw, destination.width);
    const int64_t top = std::max<int64_t>(dy, 0);
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(dy) + dh, destination.height);
    if (right <= left || bottom <= top) return false;
    if (destination.clipEnabled) return false;
    sx = std::clamp(sx, 0, static_cast<int>(width) - 1);
    sy = std::clamp(sy, 0, static_cast<int>(height) - 1);
    // The source start moves with the part of the destination cut off on the left and top.
    sx += static_cast<int>((sw + 1.0) / (dw + 1.0) * static_cast<double>(left - dx));
    sy += static_cast<int>((sh + 1.0) / (dh + 1.0) * static_cast<double>(top - dy));
    // The shift can carry the start past the image, so it is held at the last column. For sw =
    // 100, dw = 200 and dx = -50 the shift is 101 / 201 * 50, truncated to 25.
    sx = std::min(sx, static_cast<int>(width) - 1);
    sy = std::min(sy, static_cast<int>(height) - 1);
    dx = static_cast<int>(left);
    dy = static_cast<int>(top);
    clippedWidth = static_cast<int>(right - left);
    clippedHeight = static_cast<int>(bottom - top);
    return true;
}

namespace {

// Resolves the defaulted source rectangle: a size of 0 or less is the whole image.
void ResolveSource(const CDibImage& image, int& sx, int& sy, int& sw, int& sh) {
    // A defaulted width also drops the caller's sx, as a defaulted height drops sy.
    if (sw <= 0) {
        sx = 0;
        sw = static_cast<int>(image.width);
    }
    if (sh <= 0) {
        sy = 0;
        sh = static_cast<int>(image.height);
    }
    sx = std::clamp(sx, 0, static_cast<int>(image.width) - 1);
    sy = std::clamp(sy, 0, static_cast<int>(image.height) - 1);
    // The size is cut to what lies right of the start: in an image 100 wide, sx = 90 with sw = 30
    // leaves 10.
    sw = std::min(sw, static_cast<int>(image.width) - sx);
    sh = std::min(sh, static_cast<int>(image.height) - sy);
}

// Scales by picking one source pixel for each destination pixel, without mixing. Positions advance
// in 16.16 fixed point, and their whole part is the source column or row.
template <int PixelBytes>
void StretchNearestRows(const CDibImage& source, CDibImage& destination, int dx, int dy, int cw, int ch,
                        int sx, int sy, uint32_t xStep, uint32_t yStep) {
    const uint32_t lastColumn = source.width - 1, lastRow = source.height - 1;
    // The byte offset of each source column is worked out once here and reused for every row.
    std::vector<uint32_t> columns(static_cast<size_t>(cw));
    // 64 bits are needed because a column of 65536 or more, shifted by 16, no longer fits in 32.
    uint64_t xPosition = static_cast<uint64_t>(sx) << 16;
    for (int c = 0; c < cw; ++c, xPosition += xStep)
        columns[c] = static_cast<uint32_t>(std::min<uint64_t>(xPosition >> 16, lastColumn)) * PixelBytes;
    uint64_t yPosition = static_cast<uint64_t>(sy) << 16;
    for (int r = 0; r < ch; ++r, yPosition += yStep) {
        // The position is held at the last row, so PixelAddress does not return null for it.
        const uint32_t sourceRow = static_cast<uint32_t>(std::min<uint64_t>(yPosition >> 16, lastRow));
        const BYTE* s = source.PixelAddress(0, sourceRow);
        BYTE* d = destination.PixelAddress(static_cast<DWORD>(dx), static_cast<DWORD>(dy + r));
        if constexpr (PixelBytes == 4) {
            uint32_t* d32 = reinterpret_cast<uint32_t*>(d);
            for (int c = 0; c < cw; ++c)
                std::memcpy(d32 + c, s + columns[c], 4);
        } else {
            for (int c = 0; c < cw; ++c) {
                const BYTE* p = s + columns[c];
                d[0] = p[0];
                d[1] = p[1];
                d[2] = p[2];
                d += 3;
            }
        }
    }
}

} // namespace

BOOL CDibImage::Stretch(CDibImage& destination, int dx, int dy, int dw, int dh) try {
    int sx = 0, sy = 0, sw = 0, sh = 0;
    if (bitCount != destination.bitCount) return 0;
    if (!bits || !destination.bits) return 0;
    // A negative size stands for the destination's full extent; 0 is refused by ClipStretch.
    if (dw < 0) dw = static_cast<int>(destination.width);
    if (dh < 0) dh = static_cast<int>(destination.height);
    ResolveSource(*this, sx, sy, sw, sh);
    int cw = 0, ch = 0;
    if (!ClipStretch(destination, dx, dy, dw, dh, sx, sy, sw, sh, cw, ch)) return 0;
    if (bitCount != 24 && bitCount != 32) return 1;
    // The step uses the unclipped width, so clipping does not change the scale. From 100 to 200
    // columns it is 0.5 * 65536 = 32768, which reads source columns 0, 0, 1, 1 and so on.
    const auto xStep = static_cast<uint32_t>(static_cast<double>(sw) / dw * 65536.0);
    const auto yStep = static_cast<uint32_t>(static_cast<double>(sh) / dh * 65536.0);
    if (bitCount == 24)
        StretchNearestRows<3>(*this, destination, dx, dy, cw, ch, sx, sy, xStep, yStep);
    else
        StretchNearestRows<4>(*this, destination, dx, dy, cw, ch, sx, sy, xStep, yStep);
    return 1;
} catch (const std::bad_alloc&) {
    return 0;
}

namespace {

// The weight of a neighbour at a distance (16.16 units halved, 1..65536):
// 2^24 / distance, truncated. A table of every distance spares four integer
// divisions a pixel.
const uint32_t* SmoothWeights() {
    // Built once, on first use, and shared afterwards. Distance 1 weighs 16777216 and distance
    // 65536 weighs 256. Entry 0 stays 0 and must not be used: the row code handles that distance
    // separately.
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(65537, 0); // distances reach 65536 (the nearest-pixel case)
        for (uint32_t d = 1; d < t.size(); ++d) t[d] = 0x1000000u / d;
        return t;
    }();
    return table.data();
}

// value / divisor truncated, for value <= 255 x divisor < 2^34 and divisor < 2^27,
// by one reciprocal a pixel: the product is within 2^-44 of the quotient and a
// quotient that is not whole lies at least 1/divisor (> 2^-27) below the next
// whole number, so adding 2^-30 before truncating gives the integer quotient.
inline BYTE SmoothQuotient(uint64_t value, double reciprocal) {
    return static_cast<BYTE>(static_cast<double>(value) * reciprocal + 0x1p-30);
}

#if defined(__x86_64__)
// Four pixels a step with the same arithmetic: the weights from the table, the
// sums exact in doubles (below 2^35), one reciprocal a pixel, truncation after
// adding 2^-30 - the results equal the one-pixel code's. Columns whose right
// neighbour is the row's last pixel, and steps where a neighbour lies at
// distance 0, are left to the one-pixel code (four bytes are read a
// neighbour). Returns the first column not done.
__attribute__((target("avx2"))) int SmoothRowAvx2(const BYTE* upper, const BYTE* lower, BYTE* d, int cw,
                                                  const uint32_t* columns, const uint32_t* fractions,
                                                  uint32_t fy, uint32_t lastOffset, const uint32_t* weights) {
    const __m128i vfy = _mm_set1_epi32(static_cast<int>(fy));
    const __m128i full = _mm_set1_epi32(65536);
    const __m128i three = _mm_set1_epi32(3);
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m256d epsilon = _mm256_set1_pd(0x1p-30);
    const __m256d one = _mm256_set1_pd(1.0);
    int c = 0;
    for (; c + 4 <= cw; c += 4) {
        // Four bytes are read from each right neighbour: it must not be the last pixel.
        if (columns[c + 3] + 3 >= lastOffset) break;
        const __m128i fx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fractions + c));
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + c));
        // The right neighbour needs no clamp here, because the check above has stopped before the
        // last pixel.
        const __m128i x1 = _mm_add_epi32(x0, three);
        const __m128i ifx = _mm_sub_epi32(full, fx), ify = _mm_sub_epi32(full, vfy);
        const __m128i dist[4] = {_mm_srli_epi32(_mm_add_epi32(fx, vfy), 1), _mm_srli_epi32(_mm_add_epi32(ifx, vfy), 1),
                                 _mm_srli_epi32(_mm_add_epi32(fx, ify), 1), _mm_srli_epi32(_mm_add_epi32(ifx, ify), 1)};
        const __m128i zero = _mm_setzero_si128();
        const __m128i anyZero = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(dist[0], zero), _mm_cmpeq_epi32(dist[1], zero)),
                                             _mm_or_si128(_mm_cmpeq_epi32(dist[2], zero), _mm_cmpeq_epi32(dist[3], zero)));
        if (_mm_movemask_epi8(anyZero)) break;
        // Plain loads rather than gather instructions, which are slow on some processors.
        alignas(16) uint32_t at0[4], at1[4], far[4][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at0), x0);
        _mm_store_si128(reinterpret_cast<__m128i*>(at1), x1);
        for (int i = 0; i < 4; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(far[i]), dist[i]);
        // Each load takes a pixel's three bytes plus the first byte of the next one; the masks and
        // shifts below leave that extra byte out.
        auto load4 = [](const BYTE* row, const uint32_t* at) __attribute__((target("avx2"))) {
            int32_t v[4];
            for (int k = 0; k < 4; ++k) std::memcpy(&v[k], row + at[k], 4);
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
        };
        const __m128i px[4] = {load4(upper, at0), load4(upper, at1), load4(lower, at0), load4(lower, at1)};
        __m256d sum = _mm256_setzero_pd(), blue = sum, green = sum, red = sum;
        for (int i = 0; i < 4; ++i) {
            const __m256d w = _mm256_cvtepi32_pd(_mm_setr_epi32(static_cast<int>(weights[far[i][0]]), static_cast<int>(weights[far[i][1]]),
                                                                static_cast<int>(weights[far[i][2]]), static_cast<int>(weights[far[i][3]])));
            sum = _mm256_add_pd(sum, w);
            blue = _mm256_add_pd(blue, _mm256_mul_pd(w, _mm256_cvtepi32_pd(_mm_and_si128(px[i], byteMask))));
            green = _mm256_add_pd(green, _mm256_mul_pd(w, _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(px[i], 8), byteMask))));
            red = _mm256_add_pd(red, _mm256_mul_pd(w, _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(px[i], 16), byteMask))));
        }
        const __m256d reciprocal = _mm256_div_pd(one, sum);
        alignas(16) int32_t b[4], g[4], r[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(blue, reciprocal), epsilon)));
        _mm_store_si128(reinterpret_cast<__m128i*>(g), _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(green, reciprocal), epsilon)));
        _mm_store_si128(reinterpret_cast<__m128i*>(r), _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(red, reciprocal), epsilon)));
        // The results are written three bytes at a time, so nothing beyond the fourth pixel of the
        // destination is touched.
        for (int i = 0; i < 4; ++i, d += 3) {
            d[0] = static_cast<BYTE>(b[i]);
            d[1] = static_cast<BYTE>(g[i]);
            d[2] = static_cast<BYTE>(r[i]);
        }
    }
    return c;
}
#endif

// Columns [from, to) of a row of the smoothed stretch, one pixel at a time.
void SmoothPixels(const BYTE* upper, const BYTE* lower, BYTE* d, int from, int to, const uint32_t* columns,
                  const uint32_t* fractions, uint32_t fy, uint32_t lastOffset, const uint32_t* weights) {
    // `columns` and `fractions` are indexed from the start of the row, but `d` must already point
    // at the pixel for column `from`.
    for (int c = from; c < to; ++c, d += 3) {
        const uint32_t x0 = columns[c];
        // At the right edge the last pixel serves as its own neighbour.
        const uint32_t x1 = std::min(x0 + 3, lastOffset);
        const uint32_t fx = fractions[c];
        const BYTE* p[4] = {upper + x0, upper + x1, lower + x0, lower + x1};
        // The distance is the horizontal plus the vertical offset, halved. For fx = 16384 and fy =
        // 0 the four are 8192, 24576, 40960 and 57344, which weigh 2048, 682, 409 and 292.
        const uint32_t distance[4] = {(fx + fy) / 2, (65536 - fx + fy) / 2, (fx + 65536 - fy) / 2,
                                      (65536 - fx + 65536 - fy) / 2};
        // Distance 0 has no usable weight, so that neighbour's colour is copied as it is. It
        // arises when the position falls on the pixel, or one unit from it, since 1 / 2 truncates
        // to 0.
        int nearest = -1;
        for (int i = 0; i < 4; ++i)
            if (distance[i] == 0) {
                nearest = i;
                break;
            }
        if (nearest >= 0) {
            d[0] = p[nearest][0];
            d[1] = p[nearest][1];
            d[2] = p[nearest][2];
            continue;
        }
        // The weighted sums can approach 2^34, which is more than 32 bits hold.
        uint64_t weightSum = 0, blue = 0, green = 0, red = 0;
        for (int i = 0; i < 4; ++i) {
            const uint64_t weight = weights[distance[i]];
            weightSum += weight;
            blue += weight * p[i][0];
            green += weight * p[i][1];
            red += weight * p[i][2];
        }
        const double reciprocal = 1.0 / static_cast<double>(weightSum);
        d[0] = SmoothQuotient(blue, reciprocal);
        d[1] = SmoothQuotient(green, reciprocal);
        d[2] = SmoothQuotient(red, reciprocal);
    }
}

// One destination row of the smoothed stretch: each pixel mixes its four source
// neighbours, weighted by the inverse of their distance in 16.16 units.
void SmoothRow(const CDibImage& source, BYTE* d, int cw, const uint32_t* columns, const uint32_t* fractions,
               uint32_t sourceRow, uint32_t fy) {
    const BYTE* upper = source.PixelAddress(0, sourceRow);
    // Below the last row there is nothing to mix with, so that row stands in for both.
    const BYTE* lower = sourceRow + 1 < source.height ? source.PixelAddress(0, sourceRow + 1) : upper;
    const uint32_t lastOffset = (source.width - 1) * 3;
    const uint32_t* weights = SmoothWeights();
    int c = 0;
#if defined(__x86_64__)
    // Decided once per process: the processor must support AVX2, and setting the environment
    // variable, to whatever value, selects the one-pixel code.
    static const bool avx2 = __builtin_cpu_supports("avx2") && !std::getenv("VEK_NO_AVX2");
    // Vector steps until one cannot be taken; the one-pixel code does that step, then vectors go on.
    while (avx2 && c < cw) {
        // The call gets arrays advanced by `c`, so its result counts from there and is added to
        // `c` and, three bytes a pixel, to `d`.
        const int done = SmoothRowAvx2(upper, lower, d, cw - c, columns + c, fractions + c, fy, lastOffset, weights);
        c += done;
        d += 3 * done;
        // When fewer than four columns are left or the right edge is reached, vector steps cannot
        // resume, so the final call finishes the row. Otherwise a zero distance stopped them, and
        // just these four columns are done singly.
        if (c + 4 > cw || columns[c + 3] + 3 >= lastOffset) break;
        SmoothPixels(upper, lower, d, c, c + 4 <= cw ? c + 4 : cw, columns, fractions, fy, lastOffset, weights);
        d += 3 * (std::min(c + 4, cw) - c);
        c = std::min(c + 4, cw);
    }
#endif
    SmoothPixels(upper, lower, d, c, cw, columns, fractions, fy, lastOffset, weights);
}

BOOL SmoothRows(const CDibImage& source, CDibImage& destination, int dx, int dy, int cw, int ch, int sx,
                int sy, int sw, int sh, int dw, int dh, bool withCallback) try {
    // Using sw - 1 keeps a right neighbour available. From 100 to 200 columns the step is 32440,
    // and the last position, 199 * 32440, lies at source column 98.5, between columns 98 and 99.
    const auto xStep = static_cast<uint32_t>(static_cast<double>(sw - 1) / dw * 65536.0);
    const auto yStep = static_cast<uint32_t>(static_cast<double>(sh - 1) / dh * 65536.0);
    const uint32_t lastColumn = source.width - 1, lastRow = source.height - 1;
    std::vector<uint32_t> columns(static_cast<size_t>(cw)), fractions(static_cast<size_t>(cw));
    uint64_t xPosition = static_cast<uint64_t>(sx) << 16;
    for (int c = 0; c < cw; ++c, xPosition += xStep) {
        // `columns` holds byte offsets, three to a pixel, and `fractions` holds how far the
        // position lies towards the next column, from 0 to 65535.
        columns[c] = static_cast<uint32_t>(std::min<uint64_t>(xPosition >> 16, lastColumn)) * 3;
        fractions[c] = static_cast<uint32_t>(xPosition & 0xFFFF);
    }
    uint64_t yPosition = static_cast<uint64_t>(sy) << 16;
    for (int r = 0; r < ch; ++r, yPosition += yStep) {
        // The callback is asked before each row with the row number and the row count. A nonzero
        // answer stops the stretch with 0, and the rows already written stay in the destination.
        if (withCallback && source.progressCallback && source.progressCallback(r, ch, source.callbackUser))
            return 0;
        const auto sourceRow = static_cast<uint32_t>(std::min<uint64_t>(yPosition >> 16, lastRow));
        BYTE* d = destination.PixelAddress(static_cast<DWORD>(dx), static_cast<DWORD>(dy + r));
        SmoothRow(source, d, cw, columns.data(), fractions.data(), sourceRow,
                  static_cast<uint32_t>(yPosition & 0xFFFF));
    }
    return 1;
} catch (const std::bad_alloc&) {
    return 0;
}

} // namespace

// Scales with smoothing from a part of the image, where a source size of 0 or less selects the
// full extent. Only 24-bit images are processed; other equal depths return 1 with the destination
// unchanged.
BOOL CDibImage::StretchSmooth(CDibImage& destination, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
                              int sh) {
    if (bitCount != destination.bitCount) return 0;
    if (!bits || !destination.bits) return 0;
    if (bitCount != 24) return 1;
    if (dw < 0) dw = static_cast<int>(destination.width);
    if (dh < 0) dh = static_cast<int>(destination.height);
    ResolveSource(*this, sx, sy, sw, sh);
    int cw = 0, ch = 0;
    if (!ClipStretch(destination, dx, dy, dw, dh, sx, sy, sw, sh, cw, ch)) return 0;
    // Both sizes are passed on: the clipped one sets how many pixels are written, the full one
    // sets the scale.
    return SmoothRows(*this, destination, dx, dy, cw, ch, sx, sy, sw, sh, dw, dh, true);
}

// Scales the whole image over the whole destination. The target rectangle is the destination's own
// size, so ClipStretch is not used and the clip rectangle is not consulted. The progress callback
// is not called either, so it cannot stop this stretch.
BOOL CDibImage::StretchSmoothTo(CDibImage& destination) {
    if (bitCount != destination.bitCount) return 0;
    if (!bits || !destination.bits) return 0;
    if (bitCount != 24) return 1;
    const int dw = static_cast<int>(destination.width), dh = static_cast<int>(destination.height);
    return SmoothRows(*this, destination, 0, 0, dw, dh, 0, 0, static_cast<int>(width),
                      static_cast<int>(height), dw, dh, false);
}
