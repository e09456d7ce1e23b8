// What the control layer takes from the drawing layer: dialog fonts and their
// base units, the default GUI font, text widths, and Qt fonts for logical
// fonts. The drawing layer is optional at build time; without it fonts are
// null and sizes use the Windows defaults.

#include "platform/ui/ListModel.h"

#ifdef VEK_UI_HAVE_GDI
#include "platform/gdi/FontFaces.h"
#include "platform/gdi/WinGdi.h"
#endif

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cstring>

namespace vek::ui::detail {

#ifdef VEK_UI_HAVE_GDI
// Returns a new font that the caller owns and has to delete. A size or weight of zero or less
// means 8 points and FW_NORMAL, and an empty face means MS Shell Dlg. The height is negative
// because that asks for the em height and not the cell height: 9 points give -MulDiv(9, 96, 72) =
// -12.
HFONT CreateDialogFont(const std::wstring& face, int pointSize, int weight, bool italic) {
    LOGFONTW lf{};
    // points at the layer's 96 dots per inch
    lf.lfHeight = -MulDiv(pointSize > 0 ? pointSize : 8, 96, 72);
    lf.lfWeight = weight > 0 ? weight : FW_NORMAL;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::wstring f = face.empty() ? std::wstring(L"MS Shell Dlg") : face;
    // lfFaceName holds LF_FACESIZE characters including the terminator, so a longer name is cut to
    // make room for the zero written below.
    size_t n = std::min<size_t>(f.size(), LF_FACESIZE - 1);
    std::wmemcpy(lf.lfFaceName, f.data(), n);
    lf.lfFaceName[n] = 0;
    return CreateFontIndirectW(&lf);
}

// Measures a font in a memory DC and returns the average character width and the height. A null
// font, a missing DC or a failed measurement gives 6 by 13, so a caller gets usable units in every
// case.
SIZE FontBaseUnits(HFONT font) {
    SIZE units{6, 13};
    if (!font) return units;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return units;
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    SIZE ext{};
    static const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The extent covers all 52 letters, so dividing by 26 and then halving with 1 added rounds the
    // average to the nearest pixel. An extent of 338 gives 338 / 26 = 13, then (13 + 1) / 2 = 7,
    // where the exact average is 6.5.
    if (GetTextMetricsW(dc, &tm) && GetTextExtentPoint32W(dc, kAlphabet, 52, &ext)) {
        // the average width as the dialog manager computes it
        units.cx = (ext.cx / 26 + 1) / 2;
        units.cy = tm.tmHeight;
    }
    // The font belongs to the caller, so it is taken out of the DC before the DC goes.
    SelectObject(dc, old);
    DeleteDC(dc);
    // Each axis falls back on its own, so a bad width does not throw away a good height.
    if (units.cx <= 0) units.cx = 6;
    if (units.cy <= 0) units.cy = 13;
    return units;
}

// This is a stock object, so unlike a font from CreateDialogFont it is not the caller's to delete.
HFONT DefaultGuiFont() {
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Width of the text in pixels on one line. A null font measures with the one a new DC starts with.
// Without a DC the width is estimated at 6 pixels a character, the fallback width of
// FontBaseUnits, so five characters count as 30.
int TextWidth(HFONT font, const std::wstring& text) {
    if (text.empty()) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return static_cast<int>(text.size()) * 6;
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    // Starts at zero, so a failed measurement returns 0 and not stack contents.
    SIZE ext{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &ext);
    if (old) SelectObject(dc, old);
    DeleteDC(dc);
    return ext.cx;
}

namespace {
bool LogFontOf(HFONT font, LOGFONTW& lf) {
    return font && GetObjectW(font, sizeof lf, &lf) == static_cast<int>(sizeof lf);
}
} // namespace

QFont QtFontFor(HFONT font) {
    QFont f;
    // A view draws its text in the font the drawing layer measures and draws
    // it with (family from the alias table, em size from the cell height), so
    // a check box is as wide as its text measured through a DC.
    if (!font || !vek::gdi::QtFontOf(font, f)) return QApplication::font();
    // The drawing layer's sizes are pixels at 96 dots per inch; a view's
    // points are converted at its screen's resolution.
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen && f.pointSizeF() > 0) {
        // Scaling by 96 / dpi keeps the pixel size the drawing layer measured with. At 120 dots
        // per inch a 9 point font becomes 7.2 points, and both are 12 pixels high at their own
        // resolution. A font sized in pixels reports a point size of -1 and does not get here.
        const qreal dpi = screen->logicalDotsPerInchY();
        if (dpi > 0 && dpi != 96) f.setPointSizeF(f.pointSizeF() * 96 / dpi);
    }
    return f;
}
#else
// Without the drawing layer there are no font objects. The null font is accepted by the other
// functions of this branch, which do not look at their font argument.
HFONT CreateDialogFont(const std::wstring&, int, int, bool) {
    return nullptr;
}
SIZE FontBaseUnits(HFONT) {
    return SIZE{6, 13};
}
HFONT DefaultGuiFont() {
    return nullptr;
}
// The same 6 pixels a character that the drawing-layer version falls back to when it has no DC.
int TextWidth(HFONT, const std::wstring& text) {
    return static_cast<int>(text.size()) * 6;
}
QFont QtFontFor(HFONT) {
    return QApplication::font();
}
#endif

} // namespace vek::ui::detail

#include <QImage>

namespace vek::ui::detail {

#ifdef VEK_UI_HAVE_GDI
// Asks the parent to draw an item straight onto the control. Pass paint as true only while
// handling WM_PAINT, because BeginPaint is what validates the update region; at other times GetDC
// is used. SendMessageW returns after the parent has drawn, so the structure can live on the stack
// and the DC can be released right after.
void OwnerDraw(HWND control, UINT ctlType, UINT itemId, UINT action, UINT state, ULONG_PTR data, bool paint) {
    HWND parent = GetParent(control);
    PAINTSTRUCT ps{};
    HDC dc = paint ? BeginPaint(control, &ps) : GetDC(control);
    // Without a parent nobody draws, but the code still goes on to EndPaint or ReleaseDC, so the
    // DC is handed back either way.
    if (dc && parent) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ctlType;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
        dis.itemID = itemId;
        dis.itemAction = action;
        dis.itemState = state;
        dis.hwndItem = control;
        dis.hDC = dc;
        GetClientRect(control, &dis.rcItem);
        dis.itemData = data;
        SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    }
    if (paint)
        EndPaint(control, &ps);
    else if (dc)
        ReleaseDC(control, dc);
}

// Lets the parent draw an item into an off-screen bitmap and returns the result as a picture of
// its own, independent of the bitmap. The image is null when there is no parent, when a side is
// zero or negative, or when the bitmap cannot be made, so callers test isNull before drawing.
QImage DrawItemImage(HWND control, UINT ctlType, UINT itemId, UINT action, UINT state, ULONG_PTR data, int width,
                     int height, HFONT font) {
    HWND parent = GetParent(control);
    if (!parent || width <= 0 || height <= 0) return QImage();
    BITMAPINFO bi = TopDown32(width, height);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits) return QImage();
    // Every byte 0xFF is white, so parts the parent leaves untouched come out white and not black.
    std::memset(bits, 0xFF, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    // A parent that selects no font of its own then writes in the control's font.
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ctlType;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
    dis.itemID = itemId;
    dis.itemAction = action;
    dis.itemState = state;
    dis.hwndItem = control;
    dis.hDC = dc;
    // The bitmap covers just this item, so its rectangle starts at 0, 0 wherever the row stands in
    // the control.
    dis.rcItem = RECT{0, 0, width, height};
    dis.itemData = data;
    SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    // GDI may batch its drawing, so it is flushed before the bits are read directly.
    GdiFlush();
    QImage img(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* src = static_cast<const uint32_t*>(bits) + static_cast<size_t>(y) * static_cast<size_t>(width);
        auto* dst = reinterpret_cast<uint32_t*>(img.scanLine(y));
        // GDI drawing does not maintain the alpha byte, and a pixel left at alpha 0 would vanish
        // in an ARGB32 image. Setting it turns 0x00336699 into 0xFF336699.
        for (int x = 0; x < width; ++x) dst[x] = src[x] | 0xFF000000u;
    }
    if (oldFont) SelectObject(dc, oldFont);
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(dc, oldBmp);
    DeleteDC(dc);
    DeleteObject(bmp);
    return img;
}

// Paints an empty list background of the given size off screen. The parent is asked for a brush
// first, then the control gets WM_ERASEBKGND on the same DC, so whatever the control erases with
// lies on top of the brush colour.
QImage ListBoxEraseImage(HWND control, int width, int height) {
    if (width <= 0 || height <= 0) return QImage();
    BITMAPINFO bi = TopDown32(width, height);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits) return QImage();
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    RECT rc{0, 0, width, height};
    HWND parent = GetParent(control);
    auto brush = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc),
                                                                reinterpret_cast<LPARAM>(control)))
                        : nullptr;
    // A missing parent or a null answer falls back to the window colour. The brush stays the
    // parent's, so it is not deleted here.
    FillRect(dc, &rc, brush ? brush : GetSysColorBrush(COLOR_WINDOW));
    SendMessageW(control, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    GdiFlush();
    QImage img(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* src = static_cast<const uint32_t*>(bits) + static_cast<size_t>(y) * static_cast<size_t>(width);
        auto* dst = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) dst[x] = src[x] | 0xFF000000u;
    }
    SelectObject(dc, oldBmp);
    DeleteDC(dc);
    DeleteObject(bmp);
    return img;
}
// Fills a control's rectangle with its brush. A null brush means the 3D face colour, while a
// hollow brush means the parent should show through, so the parent's pixels are copied instead.
void FillControlBackground(HWND control, HDC dc, const RECT& rect, HBRUSH brush) {
    LOGBRUSH lb{};
    const bool hollow =
        brush && GetObjectW(brush, sizeof lb, &lb) == static_cast<int>(sizeof lb) && lb.lbStyle == BS_NULL;
    if (!hollow) {
        FillRect(dc, &rect, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
        return;
    }
    // A control has pixels of its own here, unlike on Windows: left alone
    // they would show whatever the surface held (black at first).
    HWND parent = GetParent(control);
    HDC parentDc = parent ? GetDC(parent) : nullptr;
    if (!parentDc) {
        FillRect(dc, &rect, GetSysColorBrush(COLOR_3DFACE));
        return;
    }
    // The same corner in the parent's client coordinates. For a control at 20, 30 in its parent,
    // the corner 0, 0 maps to 20, 30, and the copy reads from there.
    POINT at{rect.left, rect.top};
    MapWindowPoints(control, parent, &at, 1);
    BitBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parentDc, at.x, at.y,
           SRCCOPY);
    ReleaseDC(parent, parentDc);
}
#else
void FillControlBackground(HWND, HDC, const RECT&, HBRUSH) {}
QImage ListBoxEraseImage(HWND, int, int) {
    return QImage();
}
void OwnerDraw(HWND, UINT, UINT, UINT, UINT, ULONG_PTR, bool paint) {
    (void)paint;
}
// A null image tells the caller to draw nothing for the item.
QImage DrawItemImage(HWND, UINT, UINT, UINT, UINT, ULONG_PTR, int, int, HFONT) {
    return QImage();
}
#endif

// Asks the parent for an item's height. The structure starts with the default, so a parent that
// ignores WM_MEASUREITEM leaves it in place, and an answer of zero is replaced by it too. This
// works with or without the drawing layer, since it needs no DC.
UINT MeasureItem(HWND control, UINT ctlType, UINT itemId, ULONG_PTR data, UINT defaultHeight) {
    HWND parent = GetParent(control);
    if (!parent) return defaultHeight;
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = ctlType;
    mis.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
    mis.itemID = itemId;
    mis.itemHeight = defaultHeight;
    mis.itemData = data;
    SendMessageW(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    return mis.itemHeight ? mis.itemHeight : defaultHeight;
}

} // namespace vek::ui::detail
