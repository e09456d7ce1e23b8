// Image lists: rows of equal-sized pictures made from bitmap strips (with a
// mask bitmap or a mask colour) and icons, drawn into device contexts.

#include "platform/ui/UiInternal.h"

#ifdef VEK_UI_HAVE_GDI
#include "platform/gdi/WinGdi.h"
#endif

#include <QImage>
#include <QPainter>

#include <map>
#include <mutex>

namespace vek::ui::detail {
#ifdef VEK_UI_HAVE_GDI
// Defined in Icons.cpp and repeated here by hand, so a change to its signature has to be made in
// both places.
HBITMAP BitmapFromImage(const QImage& src, bool premultiplied);
#endif
namespace {

// Pictures are stored as ARGB32 at cx by cy, with a mask or mask colour already turned into alpha,
// so drawing needs no mask. A back of CLR_NONE means no background colour.
struct ImageListObj {
    int cx = 16, cy = 16;
    UINT flags = 0;
    std::vector<QImage> images;
    COLORREF back = CLR_NONE;
};

// Guards the handle table and the handle counter.
std::mutex g_lockIl;
std::map<uintptr_t, std::shared_ptr<ImageListObj>>& TableIl() {
    // Allocated once and not freed, so the table is still there for calls made while static
    // objects are being destroyed.
    static auto* t = new std::map<uintptr_t, std::shared_ptr<ImageListObj>>;
    return *t;
}
// Handles are plain numbers looked up in the table, not pointers, so an unknown or destroyed
// handle is found out without being dereferenced.
uintptr_t g_nextIl = 0x50000;

// Returns a shared owner, so a list destroyed during a call stays alive until that call ends. An
// unknown handle gives null, which callers turn into their own failure value.
std::shared_ptr<ImageListObj> Get(HIMAGELIST h) {
    std::lock_guard<std::mutex> g(g_lockIl);
    auto it = TableIl().find(reinterpret_cast<uintptr_t>(h));
    return it == TableIl().end() ? nullptr : it->second;
}

// Cuts a strip into pictures cx wide and returns the index of the first one added, or -1. With cx
// 16 a strip 50 wide gives 50 / 16 = 3 pictures and the last 2 columns are dropped. A list that
// already held 2 pictures returns 2.
int AddStrip(ImageListObj& l, QImage strip, const QImage* mask, const COLORREF* maskColor) {
    if (strip.isNull() || l.cx <= 0) return -1;
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    int first = static_cast<int>(l.images.size());
    int count = strip.width() / l.cx;
    for (int k = 0; k < count; ++k) {
        // Rows beyond cy are cut off. A strip that is too low is copied onto a transparent picture
        // of full height, so stored pictures keep one size.
        QImage img = strip.copy(k * l.cx, 0, l.cx, std::min(l.cy, strip.height()));
        if (img.height() < l.cy) {
            QImage full(l.cx, l.cy, QImage::Format_ARGB32);
            full.fill(Qt::transparent);
            for (int y = 0; y < img.height(); ++y) std::memcpy(full.scanLine(y), img.constScanLine(y), static_cast<size_t>(l.cx) * 4);
            img = full;
        }
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                bool clear = false;
                if (maskColor) {
                    COLORREF c = *maskColor;
                    // A COLORREF has red in its low byte while the pixels have it in the third, so
                    // the bytes are reordered before comparing. RGB(255, 0, 128) is 0x8000FF as a
                    // COLORREF and 0xFF0080 here.
                    uint32_t rgb = (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
                    clear = (row[x] & 0xFFFFFF) == rgb;
                } else if (mask && !mask->isNull() && y < mask->height() && k * l.cx + x < mask->width()) {
                    clear = (mask->pixel(k * l.cx + x, y) & 0xFFFFFF) != 0; // white: transparent
                }
                // Only the alpha is cleared. The colour bits stay under the transparent pixel.
                if (clear) row[x] &= 0x00FFFFFFu;
            }
        }
        l.images.push_back(img);
    }
    // A strip narrower than one picture adds nothing and counts as a failure.
    return count > 0 ? first : -1;
}

} // namespace
} // namespace vek::ui::detail

using namespace vek::ui::detail;

// The initial count only reserves room; the new list is empty. The growth argument is not used,
// since the vector grows by itself.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int) {
    if (cx <= 0 || cy <= 0) return nullptr;
    auto l = std::make_shared<ImageListObj>();
    l->cx = cx;
    l->cy = cy;
    l->flags = flags;
    // A negative count would become a huge size_t, so it is raised to zero first.
    l->images.reserve(static_cast<size_t>(std::max(initial, 0)));
    std::lock_guard<std::mutex> g(g_lockIl);
    uintptr_t h = g_nextIl;
    g_nextIl += 4;
    TableIl()[h] = l;
    return reinterpret_cast<HIMAGELIST>(h);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    std::lock_guard<std::mutex> g(g_lockIl);
    // Drops the table's reference. Calls still holding the list finish with it.
    return TableIl().erase(reinterpret_cast<uintptr_t>(list)) ? TRUE : FALSE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    auto l = Get(list);
    return l ? static_cast<int>(l->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    auto l = Get(list);
    if (!l) return FALSE;
    if (cx) *cx = l->cx;
    if (cy) *cy = l->cy;
    return TRUE;
}

// The mask bitmap counts only when the list was created with ILC_MASK. Its pixels that are not
// black make the picture transparent at the same place in the strip.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    auto l = Get(list);
    if (!l) return -1;
    QImage strip = ImageFromBitmap(image);
    QImage m = mask ? ImageFromBitmap(mask) : QImage();
    return AddStrip(*l, strip, (mask && (l->flags & ILC_MASK)) ? &m : nullptr, nullptr);
}

// The colour works as a mask whatever flags the list was created with.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) {
    auto l = Get(list);
    if (!l) return -1;
    return AddStrip(*l, ImageFromBitmap(image), nullptr, &mask);
}

// An index of -1 appends and returns the new index; another index must already exist. The icon is
// stretched to the list's size without keeping its proportions.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    auto l = Get(list);
    QImage img = ImageFromIcon(icon);
    if (!l || img.isNull()) return -1;
    img = img.scaled(l->cx, l->cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
    if (index == -1) {
        l->images.push_back(img);
        return static_cast<int>(l->images.size()) - 1;
    }
    if (index < 0 || index >= static_cast<int>(l->images.size())) return -1;
    l->images[static_cast<size_t>(index)] = img;
    return index;
}

// An index of -1 empties the list. Otherwise the pictures behind the removed one move down, so
// indices a caller holds for them are one too high afterwards.
BOOL ImageList_Remove(HIMAGELIST list, int index) {
    auto l = Get(list);
    if (!l) return FALSE;
    if (index == -1) {
        l->images.clear();
        return TRUE;
    }
    if (index < 0 || index >= static_cast<int>(l->images.size())) return FALSE;
    l->images.erase(l->images.begin() + index);
    return TRUE;
}

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
    auto l = Get(list);
    if (!l || index < 0 || index >= static_cast<int>(l->images.size())) return nullptr;
    const QImage& img = l->images[static_cast<size_t>(index)];
    // The icon call takes a bare pixel pointer with no row stride, so the rows are packed one
    // after another.
    std::vector<uint32_t> px(static_cast<size_t>(img.width()) * static_cast<size_t>(img.height()));
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(px.data() + static_cast<size_t>(y) * static_cast<size_t>(img.width()), img.constScanLine(y), static_cast<size_t>(img.width()) * 4);
    return vek::ui::CreateIconFromPixels(img.width(), img.height(), px.data());
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
    auto l = Get(list);
    if (!l) return CLR_NONE;
    COLORREF old = l->back;
    l->back = color;
    return old;
}

// Blends one picture onto the DC through a temporary bitmap. The background colour goes under it
// unless none is set or ILD_TRANSPARENT asks for it to be left out.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
#ifdef VEK_UI_HAVE_GDI
    auto l = Get(list);
    if (!l || !dc || index < 0 || index >= static_cast<int>(l->images.size())) return FALSE;
    QImage img = l->images[static_cast<size_t>(index)];
    if (l->back != CLR_NONE && !(style & ILD_TRANSPARENT)) {
        // Painted onto a separate image, so the stored picture keeps its transparency.
        QImage filled(img.size(), QImage::Format_ARGB32);
        filled.fill(QColor(GetRValue(l->back), GetGValue(l->back), GetBValue(l->back)));
        QPainter p(&filled);
        p.drawImage(0, 0, img);
        p.end();
        img = filled;
    }
    // AlphaBlend with AC_SRC_ALPHA expects colours already multiplied by their alpha, hence the
    // premultiplied copy.
    HBITMAP bmp = BitmapFromImage(img, true);
    if (!bmp) return FALSE;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bmp);
    // A constant alpha of 255 leaves the blending to the pixels' own alpha.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    BOOL ok = AlphaBlend(dc, x, y, img.width(), img.height(), mem, 0, 0, img.width(), img.height(), bf);
    // The bitmap has to leave the DC before it can be deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
    return ok;
#else
    (void)list;
    (void)index;
    (void)dc;
    (void)x;
    (void)y;
    (void)style;
    return FALSE;
#endif
}
