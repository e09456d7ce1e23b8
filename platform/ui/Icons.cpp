// Pictures of icons and bitmaps for the widgets, and the program's picture
// resources handed to the drawing layer, which owns icons and cursors.

#include "platform/ui/Resources.h"
#include "platform/ui/UiInternal.h"

#include "platform/gdi/Cursors.h"
#include "platform/gdi/WinGdi.h"

#include <QImage>

#include <cstring>

namespace vek::ui::detail {
namespace {

// Copies a picture resource out for the drawing layer. A type that is neither bitmap nor cursor is
// looked up as an icon group.
bool ResourcePicture(UINT type, LPCWSTR name, vek::gdi::ResourceImage& out) {
    LPCWSTR rt = type == IMAGE_BITMAP ? RT_BITMAP : type == IMAGE_CURSOR ? RT_GROUP_CURSOR : RT_GROUP_ICON;
    return CopyResourcePicture(rt, name, out.data, out.hotspot, out.serial);
}

// The constructor of this one static object registers the callback during static initialization,
// so no start-up code has to call it.
struct InstallResourcePictures {
    InstallResourcePictures() { vek::gdi::SetResourceImageSource(&ResourcePicture); }
} g_installResourcePictures;

} // namespace

QImage ImageFromIcon(HICON icon) {
    QImage img;
    return vek::gdi::IconPicture(icon, img) ? img : QImage();
}

// Reads a bitmap of any depth as 32-bit pixels. A null image comes back for a bad handle, an empty
// bitmap or a failed read. The height may be negative, so its absolute value is used, and
// TopDown32 rows of four bytes a pixel match the image's own layout, letting GetDIBits write
// straight into it.
QImage ImageFromBitmap(HBITMAP bitmap) {
    BITMAP bm{};
    if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight == 0) return QImage();
    int w = bm.bmWidth, h = std::abs(bm.bmHeight);
    QImage img(w, h, QImage::Format_ARGB32);
    BITMAPINFO bi = TopDown32(w, h);
    HDC dc = CreateCompatibleDC(nullptr);
    int got = GetDIBits(dc, bitmap, 0, static_cast<UINT>(h), img.bits(), &bi, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (got <= 0) return QImage();
    // a bitmap without alpha reads as alpha 0: it is opaque
    bool anyAlpha = false;
    for (int y = 0; y < h && !anyAlpha; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (row[x] >> 24) {
                anyAlpha = true;
                break;
            }
    }
    // Below 32 bits the top byte has no meaning, and a 32-bit bitmap with alpha 0 throughout
    // carries none either. Both become opaque; otherwise they would draw as nothing.
    if (!anyAlpha || bm.bmBitsPixel < 32)
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
        }
    return img;
}

// A 32-bit top-down DIB section holding the picture (premultiplied when asked).
HBITMAP BitmapFromImage(const QImage& src, bool premultiplied) {
    // Both formats use four bytes a pixel, which the row copy below relies on. The caller owns the
    // returned bitmap.
    QImage img = src.convertToFormat(premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
    BITMAPINFO bi = TopDown32(img.width(), img.height());
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits) return bmp;
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * img.width() * 4, img.constScanLine(y),
                    static_cast<size_t>(img.width()) * 4);
    return bmp;
}
} // namespace vek::ui::detail

using namespace vek::ui::detail;

// Zero width and height without LR_DEFAULTSIZE keep the resource's own size.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}
