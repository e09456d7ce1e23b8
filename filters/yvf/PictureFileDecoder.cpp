/*
 * Loads a picture file through GDI+ and hands its pixels over as one tightly packed block of
 * 32-bit rows.
 */
#include "filters/yvf/PictureFileDecoder.h"

#include "filters/yvf/GdiplusSession.h"

#include <cstring>
#include <new>

namespace yvf {

namespace {

bool ReadBitmap(Gdiplus::Bitmap& bitmap, PixelBlock& block) {
    const UINT w = bitmap.GetWidth(), h = bitmap.GetHeight();
    // Keeps w * 4, the bytes of one row, within a positive int, and rejects an empty picture.
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu / 4 || h > 0x7FFFFFFFu) return false;
    Gdiplus::Rect all(0, 0, static_cast<INT>(w), static_cast<INT>(h));
    Gdiplus::BitmapData data{};
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return false;
    bool ok = false;
    try {
        PixelBlock out;
        out.width = static_cast<int>(w);
        out.height = static_cast<int>(h);
        out.pixels.resize(size_t(w) * h * 4);
        // ARGB words in memory are the block's blue, green, red, alpha bytes.
        for (UINT y = 0; y < h; ++y)
            std::memcpy(out.pixels.data() + size_t(y) * w * 4,
                        static_cast<const uint8_t*>(data.Scan0) + ptrdiff_t(y) * data.Stride, size_t(w) * 4);
        // The caller's block changes only here, once all rows are copied; a failed allocation
        // leaves it as it was.
        block = std::move(out);
        ok = true;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    bitmap.UnlockBits(&data);
    return ok;
}

} // namespace

bool GdiPictureFileDecoder::Decode(const std::wstring& path, PixelBlock& block) {
    if (path.empty()) return false;
    GdiplusSession session;
    if (!session.Ok()) return false;
    // Declared after the session, so it is destroyed first, while GDI+ is still running.
    Gdiplus::Bitmap bitmap(path.c_str());
    if (bitmap.GetLastStatus() != Gdiplus::Ok) return false;
    return ReadBitmap(bitmap, block);
}

} // namespace yvf
