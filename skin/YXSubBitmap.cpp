// Skin surfaces: creation, loading, pixel operations and the GDI+ graphics over
// the pixels. The blit modes are in SkinBlit.cpp.

#include "skin/YXSubBitmap.h"

#include "platform/com/Streams.h"
#include "platform/core/LargePages.h"
#include "platform/core/Memory.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/ui/WinResources.h"
#include "platform/user/UserLayer.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/text/TextConv.h"

namespace {

// Every surface and skin font is a user of GDI+: the first starts it, the last
// shuts it down.
std::mutex g_gdiplusLock;
// Zero means GDI+ is not running. The token and the user count change together under
// g_gdiplusLock.
ULONG_PTR g_gdiplusToken = 0;
int g_gdiplusUsers = 0;

// Descriptions, pictures and cursors are small; anything larger than this is
// refused before it is read.
constexpr size_t kMaxPictureBytes = 32u * 1024 * 1024;

// The header's size decides before any pixel is decoded: a picture of more
// pixels than a skin surface may hold is refused.
bool PictureSizeAcceptable(const void* bytes, size_t length) {
    // fromRawData makes no copy, so the caller's bytes must stay in place until the reader is
    // done.
    QByteArray data =
        QByteArray::fromRawData(static_cast<const char*>(bytes), static_cast<qsizetype>(length));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // A format whose header gives no size is left to the decoder's own limit.
    if (!size.isValid()) return true;
    // The product is taken in 64 bits, since 65536 x 65536 would overflow an int. The limit is
    // inclusive: 8192 x 4096 is exactly 33554432 pixels and passes, 8192 x 4097 is refused.
    return size.width() >= 1 && size.height() >= 1 &&
           static_cast<long long>(size.width()) * size.height() <= kSkinPictureMaxPixels;
}

} // namespace

void YXSkinGdiplusAddUser() {
    std::lock_guard<std::mutex> g(g_gdiplusLock);
    // The user is counted even when the startup fails; the token then stays 0, which keeps the
    // last RemoveUser from shutting down a library that never started.
    if (g_gdiplusUsers++ == 0 && !g_gdiplusToken) {
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr) != Gdiplus::Ok) g_gdiplusToken = 0;
    }
}

void YXSkinGdiplusRemoveUser() {
    std::lock_guard<std::mutex> g(g_gdiplusLock);
    // The test for a positive count keeps an unmatched call from driving it below zero, which
    // would make the next AddUser miss its turn as the first.
    if (g_gdiplusUsers > 0 && --g_gdiplusUsers == 0 && g_gdiplusToken) {
        Gdiplus::GdiplusShutdown(g_gdiplusToken);
        g_gdiplusToken = 0;
    }
}

HBITMAP CreateDib32(int width, int height, BYTE** pixels) {
    // Cleared before the checks, so a caller sees null pixels on each failing path.
    if (pixels) *pixels = nullptr;
    if (width < 1 || height < 1) return nullptr;
    // At 4 bytes a pixel this limit is 1 GB. The 64-bit product keeps two large sides from
    // wrapping to a small number that would pass.
    if (static_cast<long long>(width) * height > 256LL * 1024 * 1024) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP surface = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!surface || !bits) {
        if (surface) DeleteObject(surface);
        return nullptr;
    }
    // The drawing layer hands DIB sections out zeroed. A skin surface is drawn
    // over in whole (a window's back buffer at full screen is 8 MB): large
    // pages bring it in with few faults.
    vek::user::AdviseLargePages(bits, static_cast<size_t>(width) * height * 4);
    if (pixels) *pixels = static_cast<BYTE*>(bits);
    return surface;
}

HBITMAP DuplicateDib(HBITMAP surface) {
    DIBSECTION ds{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for another kind of bitmap it
    // returns a smaller size, and there would be no pixel address to copy from.
    if (!surface || GetObjectW(surface, sizeof ds, &ds) != sizeof ds || ds.dsBm.bmBitsPixel != 32) return nullptr;
    BYTE* bits = nullptr;
    HBITMAP copy = CreateDib32(ds.dsBm.bmWidth, std::abs(ds.dsBm.bmHeight), &bits);
    // Rows of 32-bit pixels need no padding, so the picture is one block of width x height x 4
    // bytes.
    if (copy) std::memcpy(bits, ds.dsBm.bmBits, static_cast<size_t>(ds.dsBm.bmWidth) * std::abs(ds.dsBm.bmHeight) * 4);
    return copy;
}

YXSubBitmap::YXSubBitmap() {
    YXSkinGdiplusAddUser();
}

YXSubBitmap::~YXSubBitmap() {
    Destroy();
    // Comes after Destroy, because the Graphics and Bitmap objects deleted there need GDI+ still
    // running.
    YXSkinGdiplusRemoveUser();
}

void YXSubBitmap::Create(int w, int h) {
    if (w < 1 || h < 1) return;
    // The old surface goes before the new one is made, so two large blocks need not exist at once;
    // if CreateDib32 then fails, the object is left empty.
    Destroy();
    BYTE* bits = nullptr;
    HBITMAP made = CreateDib32(w, h, &bits);
    if (!made) return;
    surface = made;
    pixels = bits;
    width = w;
    height = h;
}

int YXSubBitmap::LoadFile(const wchar_t* path) {
    Destroy();
    if (!path) return 0;
    std::ifstream in(vek::text::WideToUtf8(path), std::ios::binary);
    if (!in) return 0;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // A failed tellg gives -1, which this test refuses together with an empty file.
    if (size <= 0 || static_cast<unsigned long long>(size) > kMaxPictureBytes) return 0;
    in.seekg(0);
    std::vector<char> data(static_cast<size_t>(size));
    if (!in.read(data.data(), size)) return 0;
    if (!LoadMemory(data.data(), data.size())) return 0;
    // A picture file becomes a plain GDI surface on an opaque black ground:
    // premultiplied colours over black keep their values and become opaque.
    std::lock_guard<std::recursive_mutex> g(lock);
    // Only the alpha byte changes: half-transparent red, 0x80800000 premultiplied, becomes
    // 0xFF800000, the same colour as that red drawn over black.
    DWORD* p = reinterpret_cast<DWORD*>(pixels);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i)
        p[i] |= 0xFF000000u;
    return 1;
}

int YXSubBitmap::LoadResource(HMODULE module, const wchar_t* name, const wchar_t* type) {
    Destroy();
    if (!name) return 0;
    // The type plays no part in this first attempt. If the bitmap is found but cannot be turned
    // into a surface, the search goes on with the raw resource below.
    if (HBITMAP resource = LoadBitmapW(module, name)) {
        Gdiplus::Bitmap picture(resource, nullptr);
        const bool made = picture.GetLastStatus() == Gdiplus::Ok;
        if (made) FromGdiplusBitmap(&picture);
        DeleteObject(resource);
        if (made && surface) return 1;
    }
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return 0;
    const DWORD size = SizeofResource(module, found);
    // The leading :: is needed, because inside the class the plain name means this method.
    // Resource memory belongs to the module and is not freed here.
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size == 0) return 0;
    return LoadMemory(bytes, size);
}

// The old surface is destroyed first, so the bytes must not point into this object's own pixels.
// The checks run from cheap to costly: byte count, size in the header, then decoding;
// FromGdiplusBitmap tests the size again for formats whose header gave none.
int YXSubBitmap::LoadMemory(const void* bytes, size_t length) {
    Destroy();
    if (!bytes || length == 0 || length > kMaxPictureBytes) return 0;
    if (!PictureSizeAcceptable(bytes, length)) return 0;
    // Decoded by GDI+ from a stream over a moveable memory block of its own.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, length);
    if (!block) return 0;
    if (void* copy = GlobalLock(block)) {
        std::memcpy(copy, bytes, length);
        GlobalUnlock(block);
    } else {
        GlobalFree(block);
        return 0;
    }
    IStream* stream = nullptr;
    // TRUE hands the block to the stream, which frees it with its last reference. GlobalFree is
    // therefore right only where no stream was made; after this point it would free the block
    // twice.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
        GlobalFree(block);
        return 0;
    }
    std::unique_ptr<Gdiplus::Bitmap> picture(Gdiplus::Bitmap::FromStream(stream));
    // GDI+ holds its own reference to the stream and may read from it while decoding, so the block
    // lives as long as the picture does.
    stream->Release();
    if (!picture || picture->GetLastStatus() != Gdiplus::Ok) return 0;
    FromGdiplusBitmap(picture.get());
    // FromGdiplusBitmap returns nothing; whether a surface exists afterwards is the only sign of
    // success.
    return surface ? 1 : 0;
}

void YXSubBitmap::FromGdiplusBitmap(Gdiplus::Bitmap* bitmap) {
    // Destroy takes the same lock again, which works because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> g(lock);
    Destroy();
    if (!bitmap) return;
    int w = static_cast<int>(bitmap->GetWidth()), h = static_cast<int>(bitmap->GetHeight());
    if (w < 1 || h < 1 || static_cast<long long>(w) * h > kSkinPictureMaxPixels) return;
    GUID raw{};
    bitmap->GetRawFormat(&raw);
    format = raw == Gdiplus::ImageFormatPNG ? 4 : raw == Gdiplus::ImageFormatJPEG ? 1
           : raw == Gdiplus::ImageFormatTIFF ? 3 : raw == Gdiplus::ImageFormatGIF ? 2 : 0;
    BYTE* bits = nullptr;
    HBITMAP made = CreateDib32(w, h, &bits);
    if (!made) return;
    Gdiplus::Rect all(0, 0, w, h);
    Gdiplus::BitmapData data{};
    // GDI+ converts to premultiplied ARGB here, whatever the pixel format of the source, so the
    // loop below can copy bytes unchanged.
    if (bitmap->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) {
        DeleteObject(made);
        return;
    }
    // These fields must be set before the copy loop, since Row computes its address from pixels,
    // width and height.
    surface = made;
    pixels = bits;
    width = w;
    height = h;
    // Copied row by row because the two sides differ in row order and perhaps in stride: with a
    // height of 3, source row 0 goes to the third row in memory and source row 2 to the first.
    for (int y = 0; y < h; ++y)
        std::memcpy(Row(y), static_cast<const BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                    static_cast<size_t>(w) * 4);
    bitmap->UnlockBits(&data);
}

void YXSubBitmap::CopyFrom(const YXSubBitmap& other) {
    if (&other == this) return;
    if (!other.surface) {
        Destroy();
        return;
    }
    // With equal sizes the pixels are overwritten in place, so the handle, the clip, the format
    // and any GDI+ graphics stay as they are. The path below goes through Destroy and resets them
    // all.
    if (surface && width == other.width && height == other.height) {
        std::memcpy(pixels, other.pixels, static_cast<size_t>(width) * height * 4);
        return;
    }
    Destroy();
    HBITMAP copy = DuplicateDib(other.surface);
    if (!copy) return;
    // DuplicateDib returns just the handle, so the address of the pixels is read back from the
    // bitmap.
    DIBSECTION ds{};
    GetObjectW(copy, sizeof ds, &ds);
    surface = copy;
    pixels = static_cast<BYTE*>(ds.dsBm.bmBits);
    width = other.width;
    height = other.height;
}

void YXSubBitmap::SetClipRect(const RECT* rect) {
    if (rect) {
        clip = *rect;
        clipOn = 1;
    } else {
        clip = RECT{};
        clipOn = 0;
    }
}

void YXSubBitmap::ReleaseArea(const RECT& r) {
    std::lock_guard<std::recursive_mutex> g(lock);
    RECT part{};
    const RECT whole{0, 0, width, height};
    // IntersectRect returns 0 for an empty overlap, so past this line the part has at least one
    // pixel and Row stays inside the surface.
    if (!pixels || !IntersectRect(&part, &r, &whole)) return;
    const size_t bytes = static_cast<size_t>(part.right - part.left) * 4;
    // The rows lie bottom-up: the part's last row comes first in memory. The
    // surface asked for large pages; this stretch no longer does, or the
    // system would fill the pages given back to make large pages again.
    const auto* first = reinterpret_cast<const BYTE*>(Row(part.bottom - 1) + part.left);
    const auto* end = reinterpret_cast<const BYTE*>(Row(part.top) + part.left) + bytes;
    vek::core::KeepSmallPages(const_cast<BYTE*>(first), static_cast<size_t>(end - first));
    // Pages are given back one row at a time, because the stretch from first to end also holds
    // pixels left and right of the part, which must keep their values.
    for (int y = part.top; y < part.bottom; ++y)
        vek::core::ReleasePages(Row(y) + part.left, bytes);
}

// Overwrites without blending, so a translucent colour must already be premultiplied. The far
// edges are added in 64 bits, as x + w could overflow an int. With x = -5, w = 20 and a width of
// 100, columns 0 to 14 are set.
void YXSubBitmap::Fill(int x, int y, int w, int h, DWORD argb) {
    std::lock_guard<std::recursive_mutex> g(lock);
    if (!pixels || w <= 0 || h <= 0) return;
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = static_cast<int>(std::min<long long>(static_cast<long long>(x) + w, width));
    int y1 = static_cast<int>(std::min<long long>(static_cast<long long>(y) + h, height));
    for (int row = y0; row < y1; ++row) {
        DWORD* p = Row(row);
        // The max gives an empty range when the rectangle misses the picture sideways: x = -30 and
        // w = 20 give x0 = 0 and x1 = -10, which std::fill must not receive as a range.
        std::fill(p + x0, p + std::max(x0, x1), argb);
    }
}

void YXSubBitmap::FillAll(DWORD argb) {
    Fill(0, 0, width, height, argb);
}

void YXSubBitmap::FillAllColorRef(COLORREF color) {
    // A COLORREF keeps red in its lowest byte while the surface keeps blue there, so the two swap
    // places: 0x000080FF becomes 0xFFFF8000, made opaque.
    FillAll(0xFF000000u | (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color));
}

void YXSubBitmap::FillClip(DWORD argb) {
    if (clipOn)
        Fill(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, argb);
    else
        FillAll(argb);
}

void YXSubBitmap::FillClipColorRef(COLORREF color) {
    FillClip(0xFF000000u | (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color));
}

// The order matters: the graphics draws on gdipBitmap, and gdipBitmap works directly on the memory
// of the surface, so each goes before what it rests on. Pointers handed out by GetGraphics are
// dead afterwards, even if their users have not released them.
void YXSubBitmap::Destroy() {
    std::lock_guard<std::recursive_mutex> g(lock);
    if (graphicsUsers > 0) ReleaseGraphics();
    delete graphics;
    graphics = nullptr;
    delete gdipBitmap;
    gdipBitmap = nullptr;
    graphicsUsers = 0;
    if (surface) DeleteObject(surface);
    surface = nullptr;
    pixels = nullptr;
    clip = RECT{};
    format = 0;
    width = height = 0;
    clipOn = 0;
}

Gdiplus::Graphics* YXSubBitmap::GetGraphics() {
    std::lock_guard<std::recursive_mutex> g(lock);
    if (!pixels) return nullptr;
    if (!graphics) {
        // The negative stride makes GDI+ step backwards through memory: for 10 x 3 pixels the
        // stride is 40, picture row 0 starts at byte 80, row 1 at 40 and row 2 at 0.
        const int stride = width * 4;
        // The surface is stored bottom-up: the picture's first row is the last in memory.
        gdipBitmap = new Gdiplus::Bitmap(width, height, -stride, PixelFormat32bppPARGB,
                                         pixels + static_cast<size_t>(height - 1) * stride);
        // A failure leaves both pointers null and the count unchanged, so a later call tries
        // again, and a caller that got null must not call ReleaseGraphics.
        if (gdipBitmap->GetLastStatus() != Gdiplus::Ok) {
            delete gdipBitmap;
            gdipBitmap = nullptr;
            return nullptr;
        }
        graphics = Gdiplus::Graphics::FromImage(gdipBitmap);
        if (!graphics || graphics->GetLastStatus() != Gdiplus::Ok) {
            delete graphics;
            graphics = nullptr;
            delete gdipBitmap;
            gdipBitmap = nullptr;
            return nullptr;
        }
    }
    // Later callers share the same Graphics object, including any transform or clip an earlier
    // user set on it.
    ++graphicsUsers;
    return graphics;
}

void YXSubBitmap::ReleaseGraphics() {
    std::lock_guard<std::recursive_mutex> g(lock);
    // A surplus call, or one made after Destroy has reset the count, does nothing.
    if (graphicsUsers <= 0) return;
    if (--graphicsUsers == 0) {
        delete graphics;
        graphics = nullptr;
        delete gdipBitmap;
        gdipBitmap = nullptr;
    }
}

void YXSubBitmap::ApplyColorOffset(float red, float green, float blue, float alpha) {
    if (!pixels) return;
    // The theme's colour matrix: identity with the offsets as its translation row.
    float matrix[5][5] = {};
    float translation[5][5] = {};
    for (int i = 0; i < 5; ++i) matrix[i][i] = translation[i][i] = 1.0f;
    translation[4][0] = red;
    translation[4][1] = green;
    translation[4][2] = blue;
    translation[4][3] = alpha;
    MultiplyColorMatrix(matrix, translation);
    // Offsets become steps of 1/255, rounded to the nearest with halves away from zero: 0.5 gives
    // 127.5 and so 128, -0.5 gives -128.
    const int dr = static_cast<int>(std::lround(matrix[4][0] * 255.0f));
    const int dg = static_cast<int>(std::lround(matrix[4][1] * 255.0f));
    const int db = static_cast<int>(std::lround(matrix[4][2] * 255.0f));
    const int da = static_cast<int>(std::lround(matrix[4][3] * 255.0f));
    DWORD* p = reinterpret_cast<DWORD*>(pixels);
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) {
        const DWORD v = p[i];
        const int a = static_cast<int>(v >> 24);
        // The matrix works on straight colours: undo the premultiplication,
        // add the offsets, and premultiply with the new alpha.
        auto straight = [&](int shift) {
            const int c = static_cast<int>((v >> shift) & 0xFF);
            // A pixel with alpha 0 has no colour to recover and counts as black, which also avoids
            // dividing by zero. For alpha 128 and a stored 64 the result is (16320 + 64) / 128 =
            // 128. The min covers a channel stored larger than its alpha.
            return a == 0 ? 0 : a == 255 ? c : std::min(255, (c * 255 + a / 2) / a);
        };
        const int na = std::clamp(a + da, 0, 255);
        auto channel = [&](int shift, int delta) {
            const int c = std::clamp(straight(shift) + delta, 0, 255);
            // Adding 127 rounds the division to the nearest: a straight 128 at alpha 128 gives
            // 16511 / 255 = 64, the stored value it came from. At a new alpha of 0 each channel
            // becomes 0, as premultiplied pixels require.
            return static_cast<DWORD>(na == 255 ? c : (c * na + 127) / 255);
        };
        p[i] =
            (static_cast<DWORD>(na) << 24) | (channel(16, dr) << 16) | (channel(8, dg) << 8) | channel(0, db);
    }
}

DWORD YXSubBitmap::PixelAt(int x, int y) const {
    // Zero is also the value of a fully transparent pixel, so the result alone does not tell
    // inside from outside.
    if (!pixels || x < 0 || y < 0 || x >= width || y >= height) return 0;
    return Row(y)[x];
}

// The comparison takes in all 32 bits, alpha included, so the key must be given as the surface
// stores it; an opaque colour needs 0xFF on top. Limits beyond the surface are cut to its size.
void ClearKeyColor(YXSubBitmap* surface, int widthLimit, int heightLimit, DWORD key) {
    if (!surface || !surface->pixels || heightLimit <= 0 || widthLimit <= 0) return;
    const int w = std::min(widthLimit, surface->width), h = std::min(heightLimit, surface->height);
    for (int y = 0; y < h; ++y) {
        DWORD* row = surface->Row(y);
        for (int x = 0; x < w;) {
            if (row[x] != key) {
                ++x;
                continue;
            }
            // Neighbouring key pixels are cleared as one run. The pixel at x matches, so end moves
            // at least one step and the loop cannot stall.
            int end = x;
            while (end < w && row[end] == key) ++end;
            std::fill(row + x, row + end, 0u);
            x = end;
        }
    }
}

RECT FitRectKeepRatio(const RECT& target, int pictureWidth, int pictureHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0) return target;
    const int tw = target.right - target.left, th = target.bottom - target.top;
    // The smaller ratio wins, so both sides fit: a 400 x 100 picture in a 200 x 100 target gets
    // min(1.0, 0.5) = 0.5, becomes 200 x 50 and starts 25 below the top. Small pictures are
    // enlarged by the same rule.
    double scale = std::min(static_cast<double>(th) / pictureHeight, static_cast<double>(tw) / pictureWidth);
    int fw = static_cast<int>(pictureWidth * scale), fh = static_cast<int>(pictureHeight * scale);
    RECT r;
    r.left = target.left + (tw - fw) / 2;
    r.top = target.top + (th - fh) / 2;
    r.right = r.left + fw;
    r.bottom = r.top + fh;
    return r;
}

int MultiplyColorMatrix(float a[5][5], const float b[5][5]) {
    if (!b) return 2;
    // The product is gathered apart because each sum still reads the old values of A. For colours
    // as row vectors B takes effect first, then A: a red offset of 0.1 in B and a red factor of 2
    // in A give an offset of 0.2.
    float result[5][4];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 5; ++k) sum += b[i][k] * a[k][j];
            result[i][j] = sum;
        }
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) a[i][j] = result[i][j];
    return 0;
}
