// Device contexts: creation, saved states, attributes, origins and clipping.

#include "platform/gdi/GdiInternal.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <cstring>

namespace vek::gdi {

// Yields null when the handle is unknown or belongs to another kind of object. The returned shared
// pointer keeps the DC alive while the caller uses it.
std::shared_ptr<DcObj> FindDc(HDC dc) {
    return FindAs<DcObj>(dc, Kind::DC);
}

// selectedIn is a plain back pointer to the DC, so it must be cleared in the current bitmap and in
// those held by saved states before this object goes away. A bitmap that points at another DC by
// now is left alone.
DcObj::~DcObj() {
    if (st.bitmap && st.bitmap->selectedIn == this) st.bitmap->selectedIn = nullptr;
    for (auto& s : saved)
        if (s.bitmap && s.bitmap->selectedIn == this) s.bitmap->selectedIn = nullptr;
}

// Makes bitmap the DC's current one and keeps the back pointers in step: the outgoing bitmap is
// released first, then the new one is marked as held by this DC. A null bitmap just leaves the DC
// without one.
void SelectBitmapInto(DcObj& dc, const std::shared_ptr<BitmapObj>& bitmap) {
    if (dc.st.bitmap && dc.st.bitmap != bitmap && dc.st.bitmap->selectedIn == &dc) {
        // A state pushed by SaveDC may still hold the outgoing bitmap, and RestoreDC would bring
        // it back, so it stays marked as selected here until no saved state refers to it.
        bool stillSaved = false;
        for (auto& s : dc.saved)
            stillSaved |= s.bitmap == dc.st.bitmap;
        if (!stillSaved) dc.st.bitmap->selectedIn = nullptr;
    }
    dc.st.bitmap = bitmap;
    // Stock bitmaps are never marked, so one of them can sit in many DCs at once.
    if (bitmap && !bitmap->stock) bitmap->selectedIn = &dc;
}

// The pixels that may be drawn, in surface coordinates: the surface bounds cut by the visible
// region and then by the clip region. Without a valid target the result is empty.
QRegion EffectiveClip(const DcObj& dc) {
    BitmapObj* t = dc.Target();
    if (!t || !t->s.Valid()) return QRegion();
    QRegion r(0, 0, t->s.width, t->s.height);
    // visRgn and clip are kept in device coordinates, so surfaceOrigin is subtracted before they
    // meet the surface bounds. With an origin of (20, 30), a clip starting at (25, 40) starts at
    // (5, 10) on the surface.
    QPoint o(-dc.surfaceOrigin.x, -dc.surfaceOrigin.y);
    if (dc.visRgn) r &= dc.visRgn->translated(o);
    if (dc.st.clip) r &= dc.st.clip->translated(o);
    return r;
}

namespace {

// Resets everything to the DcState defaults and then fills in the stock objects. This also drops
// the bitmap, so a bitmap has to be selected after this call.
void InitState(DcState& st) {
    st = DcState{};
    st.brush = FindAs<BrushObj>(GetStockObject(WHITE_BRUSH), Kind::Brush);
    st.pen = FindAs<PenObj>(GetStockObject(BLACK_PEN), Kind::Pen);
    st.font = FindAs<FontObj>(GetStockObject(SYSTEM_FONT), Kind::Font);
    st.palette = FindAs<PaletteObj>(GetStockObject(DEFAULT_PALETTE), Kind::Palette);
}

// Shared frame of most DC calls: takes the GDI lock, resolves the handle and runs f on the DC with
// the lock still held. For a bad handle f is not run, the last error is set and fail is returned.
// dc is declared after lock, so the reference is dropped before the lock is.
template <class T, class F> T WithDc(HDC hdc, T fail, F&& f) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return fail;
    }
    return f(*dc);
}

// Maps a region to the GDI result codes: no rectangles, exactly one, or several.
int RegionKind(const QRegion& r) {
    if (r.isEmpty()) return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Applies a clip operation in device coordinates; the result kind.
int CombineClip(DcObj& dc, const QRegion* region, int mode) {
    // whole stands in for the clip when none is set, so that the combining modes have something to
    // work on. RGN_DIFF on an unclipped DC thus gives the full surface minus the region. It is
    // placed at surfaceOrigin because clips are stored in device coordinates.
    BitmapObj* t = dc.Target();
    QRegion whole;
    if (t && t->s.Valid())
        whole = QRegion(dc.surfaceOrigin.x, dc.surfaceOrigin.y, t->s.width, t->s.height);
    else if (dc.dcKind == DcKind::Screen)
        whole = QRegion(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    QRegion current = dc.st.clip ? *dc.st.clip : whole;
    // A null region means "remove the clip", which makes sense only for RGN_COPY; with another
    // mode the call fails and the clip stays as it was.
    if (!region) {
        if (mode != RGN_COPY) return ERROR;
        dc.st.clip.reset();
    } else {
        switch (mode) {
        case RGN_COPY:
            dc.st.clip = *region;
            break;
        case RGN_AND:
            dc.st.clip = current & *region;
            break;
        case RGN_OR:
            dc.st.clip = current | *region;
            break;
        case RGN_XOR:
            dc.st.clip = current ^ *region;
            break;
        case RGN_DIFF:
            dc.st.clip = current - *region;
            break;
        default:
            return ERROR;
        }
    }
    // The returned kind describes what is left after the surface bounds and the visible region are
    // applied too, not the stored clip alone. A simple clip lying wholly outside the surface
    // reports NULLREGION.
    QRegion eff = EffectiveClip(dc);
    return RegionKind(eff);
}

} // namespace

// Builds the DC completely before it enters the handle table. Only memory DCs start with a bitmap,
// the default one, which is selected after InitState because that call would wipe it.
HDC NewDc(DcKind kind, HWND hwnd) {
    auto dc = std::make_shared<DcObj>();
    dc->dcKind = kind;
    dc->hwnd = hwnd;
    InitState(dc->st);
    if (kind == DcKind::Memory) SelectBitmapInto(*dc, DefaultBitmap());
    return static_cast<HDC>(InsertObject(dc));
}

// Fills area, given in surface coordinates, with the brush. The DC's clip is not applied here, so
// a caller that wants clipping has to pass an area already cut by it.
void FillWithBrush(DcObj& dc, const QRegion& area, const BrushObj& brush) {
    BitmapObj* t = dc.Target();
    if (!t || !t->s.Valid()) return;
    Surface& s = t->s;
    // The pixel loops below write straight into the surface rows, so nothing outside the surface
    // may remain in the area.
    QRegion a = area.intersected(QRect(0, 0, s.width, s.height));
    if (a.isEmpty()) return;
    switch (brush.style) {
    case BS_NULL:
        return;
    case BS_SOLID:
        FillSolid(s, a, ColorRefToArgb(BrushColor(dc, brush)));
        return;
    default:
        // Other brushes are evaluated pixel by pixel. QRect's bottom() and right() are the last
        // row and column inside the rectangle, hence <= in both loops.
        for (const QRect& rc : a)
            for (int y = rc.top(); y <= rc.bottom(); ++y) {
                uint8_t* row = s.Row(y);
                for (int x = rc.left(); x <= rc.right(); ++x) {
                    // BrushPixel sets skip for a pixel the brush leaves unpainted; the surface
                    // keeps its old value there.
                    bool skip = false;
                    uint32_t v = BrushPixel(dc, brush, x, y, skip);
                    if (!skip) WritePixel(s, row, x, v);
                }
            }
        return;
    }
}

} // namespace vek::gdi

using namespace vek::gdi;

// hdc is only checked for validity; the new memory DC takes no attributes from it and starts with
// the default state and bitmap. A null hdc is accepted.
HDC CreateCompatibleDC(HDC hdc) {
    if (hdc) {
        auto lock = LockGdi();
        if (!FindDc(hdc)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    return NewDc(DcKind::Memory, nullptr);
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void*) {
    // Case-insensitive comparison. The loop ends at the end of the shorter string, so the last
    // test is true only if both ended together: "display" matches, "DISPLAY1" does not. A null
    // string matches nothing.
    auto eq = [](LPCWSTR a, const wchar_t* b) {
        if (!a) return false;
        for (; *a && *b; ++a, ++b)
            if (towupper(*a) != towupper(*b)) return false;
        return *a == *b;
    };
    // Accepts the driver name DISPLAY, or no driver and a device that is DISPLAY or begins with
    // the 11 characters of \\.\DISPLAY, so \\.\DISPLAY1 works as well. The prefix test is
    // case-sensitive. The last two arguments are ignored.
    if (eq(driver, L"DISPLAY") ||
        (!driver && device && (eq(device, L"DISPLAY") || std::wcsncmp(device, L"\\\\.\\DISPLAY", 11) == 0)))
        return NewDc(DcKind::Screen, nullptr);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

BOOL DeleteDC(HDC hdc) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    // Window DCs are refused and stay in the table, with the same error as an unknown handle.
    if (!dc || dc->dcKind == DcKind::Window) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    RemoveObject(hdc);
    return TRUE;
}

// Pushes a copy of the whole state and returns the new depth, which is also the 1-based number
// RestoreDC takes. 0 is left to mean failure.
int SaveDC(HDC hdc) {
    return WithDc(hdc, 0, [](DcObj& dc) {
        dc.saved.push_back(dc.st);
        return static_cast<int>(dc.saved.size());
    });
}

BOOL RestoreDC(HDC hdc, int savedDc) {
    return WithDc(hdc, FALSE, [&](DcObj& dc) -> BOOL {
        int n = static_cast<int>(dc.saved.size());
        // Positive numbers count from the oldest state, negative ones back from the newest. With
        // three states saved, -1 and 3 both give index 2, and 1 gives index 0. Zero gives -1 and
        // fails the check below.
        int index = savedDc < 0 ? n + savedDc : savedDc - 1;
        if (index < 0 || index >= n) return FALSE;
        DcState st = dc.saved[static_cast<size_t>(index)];
        // Drops the restored state together with all newer ones, so the same number cannot be
        // restored twice. The state was copied out first, since this destroys the entry.
        dc.saved.resize(static_cast<size_t>(index));
        std::shared_ptr<BitmapObj> bmp = st.bitmap;
        dc.st = std::move(st);
        dc.st.bitmap = nullptr;
        SelectBitmapInto(dc, bmp);
        return TRUE;
    });
}

// Answers from fixed values apart from the screen size and the colour depth. An index that is not
// listed gives 0, the same as a bad handle, but only the latter sets the last error.
int GetDeviceCaps(HDC hdc, int index) {
    return WithDc(hdc, 0, [&](DcObj& dc) -> int {
        BitmapObj* t = dc.Target();
        // Only a memory DC reports the depth of its bitmap; the others count as 32 bits.
        int bpp = (dc.dcKind == DcKind::Memory && t) ? t->s.bpp : 32;
        int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        switch (index) {
        case DRIVERVERSION:
            return 0x4000;
        case TECHNOLOGY:
            return DT_RASDISPLAY;
        case HORZSIZE:
            // Millimetres at the 96 dpi reported below: pixels * 25.4 / 96, kept in integers. 1920
            // pixels give 508.
            return sw * 254 / 960;
        case VERTSIZE:
            return sh * 254 / 960;
        case HORZRES:
        case DESKTOPHORZRES:
            return sw;
        case VERTRES:
        case DESKTOPVERTRES:
            return sh;
        case BITSPIXEL:
            return bpp;
        case PLANES:
            return 1;
        case NUMBRUSHES:
        case NUMPENS:
            return -1;
        case NUMFONTS:
            return 0;
        case NUMCOLORS:
            // Depths up to 8 bits give their palette size, such as 2 for 1 bit and 256 for 8;
            // deeper ones give -1.
            return bpp <= 8 ? (1 << bpp) : -1;
        case RASTERCAPS:
            return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
        case ASPECTX:
        case ASPECTY:
            return 36;
        case ASPECTXY:
            // The diagonal of the two 36s above: the square root of 2592, rounded to 51.
            return 51;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
        case SIZEPALETTE:
            return 0;
        case NUMRESERVED:
            return 20;
        case COLORRES:
            return 24;
        case VREFRESH:
            return 60;
        case BLTALIGNMENT:
            return 0;
        case SHADEBLENDCAPS:
            return SB_CONST_ALPHA | SB_PIXEL_ALPHA | SB_GRAD_RECT;
        default:
            return 0;
        }
    });
}

// Null is returned both for a bad handle and for a DC made without a window, such as a memory DC;
// the last error is set only for the former.
HWND WindowFromDC(HDC hdc) {
    return WithDc(hdc, static_cast<HWND>(nullptr), [](DcObj& dc) { return dc.hwnd; });
}

BOOL GdiFlush() {
    return TRUE;
}

// Defines a setter that returns the previous value and its getter. Values are stored unchecked, so
// this suits only attributes with no range to enforce; the others are written out by hand.
#define VEK_DC_ATTR(Set, Get, Type, field, fail)                                                             \
    Type Set(HDC hdc, Type value) {                                                                          \
        return WithDc(hdc, static_cast<Type>(fail), [&](DcObj& dc) {                                         \
            Type old = dc.st.field;                                                                          \
            dc.st.field = value;                                                                             \
            return old;                                                                                      \
        });                                                                                                  \
    }                                                                                                        \
    Type Get(HDC hdc) {                                                                                      \
        return WithDc(hdc, static_cast<Type>(fail), [&](DcObj& dc) { return dc.st.field; });                 \
    }

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    return WithDc(hdc, CLR_INVALID, [&](DcObj& dc) {
        COLORREF old = dc.st.textColor;
        // Keeps the three colour bytes and drops the top one: 0x02FF8000 is stored as 0x00FF8000.
        // A stored colour therefore cannot equal CLR_INVALID, the failure result. The other colour
        // setters do the same.
        dc.st.textColor = color & 0xFFFFFF;
        return old;
    });
}
COLORREF GetTextColor(HDC hdc) {
    return WithDc(hdc, CLR_INVALID, [](DcObj& dc) { return dc.st.textColor; });
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return WithDc(hdc, CLR_INVALID, [&](DcObj& dc) {
        COLORREF old = dc.st.bkColor;
        dc.st.bkColor = color & 0xFFFFFF;
        return old;
    });
}
COLORREF GetBkColor(HDC hdc) {
    return WithDc(hdc, CLR_INVALID, [](DcObj& dc) { return dc.st.bkColor; });
}
int SetBkMode(HDC hdc, int mode) {
    // Rejected before the handle is looked up, so the last error is not touched. 0 is free to mean
    // failure since neither mode has that value; the setters below with a range check follow the
    // same pattern.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return WithDc(hdc, 0, [&](DcObj& dc) {
        int old = dc.st.bkMode;
        dc.st.bkMode = mode;
        return old;
    });
}
int GetBkMode(HDC hdc) {
    return WithDc(hdc, 0, [](DcObj& dc) { return dc.st.bkMode; });
}
// Zero is a valid alignment and a valid spacing, so these two signal failure with other values.
VEK_DC_ATTR(SetTextAlign, GetTextAlign, UINT, textAlign, GDI_ERROR)
VEK_DC_ATTR(SetTextCharacterExtra, GetTextCharacterExtra, int, charExtra, 0x80000000)
int SetROP2(HDC hdc, int rop2) {
    if (rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
    return WithDc(hdc, 0, [&](DcObj& dc) {
        int old = dc.st.rop2;
        dc.st.rop2 = rop2;
        return old;
    });
}
int GetROP2(HDC hdc) {
    return WithDc(hdc, 0, [](DcObj& dc) { return dc.st.rop2; });
}
int SetStretchBltMode(HDC hdc, int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return WithDc(hdc, 0, [&](DcObj& dc) {
        int old = dc.st.stretchMode;
        dc.st.stretchMode = mode;
        return old;
    });
}
int GetStretchBltMode(HDC hdc) {
    return WithDc(hdc, 0, [](DcObj& dc) { return dc.st.stretchMode; });
}
int SetPolyFillMode(HDC hdc, int mode) {
    if (mode != ALTERNATE && mode != WINDING) return 0;
    return WithDc(hdc, 0, [&](DcObj& dc) {
        int old = dc.st.polyFillMode;
        dc.st.polyFillMode = mode;
        return old;
    });
}
int GetPolyFillMode(HDC hdc) {
    return WithDc(hdc, 0, [](DcObj& dc) { return dc.st.polyFillMode; });
}
// MM_TEXT is the only mapping mode, so there is nothing to store and one logical unit is always
// one pixel. The coordinate code below relies on this: it shifts by origins and never scales.
int SetMapMode(HDC hdc, int mode) {
    if (mode != MM_TEXT) return 0;
    return WithDc(hdc, 0, [](DcObj&) { return MM_TEXT; });
}
int GetMapMode(HDC hdc) {
    return WithDc(hdc, 0, [](DcObj&) { return MM_TEXT; });
}
int SetGraphicsMode(HDC hdc, int mode) {
    if (mode != GM_COMPATIBLE && mode != GM_ADVANCED) return 0;
    return WithDc(hdc, 0, [&](DcObj& dc) {
        int old = dc.st.graphicsMode;
        dc.st.graphicsMode = mode;
        return old;
    });
}
int GetGraphicsMode(HDC hdc) {
    return WithDc(hdc, 0, [](DcObj& dc) { return dc.st.graphicsMode; });
}
COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
    return WithDc(hdc, CLR_INVALID, [&](DcObj& dc) {
        COLORREF old = dc.st.dcBrushColor;
        dc.st.dcBrushColor = color & 0xFFFFFF;
        return old;
    });
}
COLORREF GetDCBrushColor(HDC hdc) {
    return WithDc(hdc, CLR_INVALID, [](DcObj& dc) { return dc.st.dcBrushColor; });
}
COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
    return WithDc(hdc, CLR_INVALID, [&](DcObj& dc) {
        COLORREF old = dc.st.dcPenColor;
        dc.st.dcPenColor = color & 0xFFFFFF;
        return old;
    });
}
COLORREF GetDCPenColor(HDC hdc) {
    return WithDc(hdc, CLR_INVALID, [](DcObj& dc) { return dc.st.dcPenColor; });
}

namespace {
// Common part of the origin setters; field picks which point of the state is changed. With offset,
// x and y are added to the point, otherwise they replace it: (10, 5) offset by (-3, 2) becomes (7,
// 7).
BOOL SetPoint(HDC hdc, POINT DcState::*field, int x, int y, LPPOINT previous, bool offset) {
    return WithDc(hdc, FALSE, [&](DcObj& dc) {
        POINT& p = dc.st.*field;
        // Must come before the change, as p refers to the stored point itself.
        if (previous) *previous = p;
        if (offset) {
            p.x += x;
            p.y += y;
        } else {
            p = POINT{x, y};
        }
        return TRUE;
    });
}
// A null out fails before the lookup and leaves the last error alone.
BOOL GetPoint(HDC hdc, POINT DcState::*field, LPPOINT out) {
    if (!out) return FALSE;
    return WithDc(hdc, FALSE, [&](DcObj& dc) {
        *out = dc.st.*field;
        return TRUE;
    });
}
} // namespace

BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
    return SetPoint(hdc, &DcState::windowOrg, x, y, previous, false);
}
BOOL GetWindowOrgEx(HDC hdc, LPPOINT origin) {
    return GetPoint(hdc, &DcState::windowOrg, origin);
}
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, LPPOINT previous) {
    return SetPoint(hdc, &DcState::windowOrg, dx, dy, previous, true);
}
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
    return SetPoint(hdc, &DcState::viewportOrg, x, y, previous, false);
}
BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin) {
    return GetPoint(hdc, &DcState::viewportOrg, origin);
}
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT previous) {
    return SetPoint(hdc, &DcState::viewportOrg, dx, dy, previous, true);
}
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
    return SetPoint(hdc, &DcState::brushOrg, x, y, previous, false);
}
BOOL GetBrushOrgEx(HDC hdc, LPPOINT origin) {
    return GetPoint(hdc, &DcState::brushOrg, origin);
}
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT point) {
    return GetPoint(hdc, &DcState::current, point);
}

// Converts the points in place. A count of 0 succeeds without touching them, provided the pointer
// is not null.
BOOL LPtoDP(HDC hdc, LPPOINT points, int count) {
    if (!points || count < 0) return FALSE;
    return WithDc(hdc, FALSE, [&](DcObj& dc) {
        for (int i = 0; i < count; ++i) {
            QPoint d = LogicalToDevice(dc, points[i].x, points[i].y);
            points[i] = POINT{d.x(), d.y()};
        }
        return TRUE;
    });
}

BOOL DPtoLP(HDC hdc, LPPOINT points, int count) {
    if (!points || count < 0) return FALSE;
    return WithDc(hdc, FALSE, [&](DcObj& dc) {
        for (int i = 0; i < count; ++i) {
            // Takes off the viewport origin and adds the window origin. With viewport (100, 50)
            // and window (10, 0), device (110, 60) becomes logical (20, 10).
            points[i].x = points[i].x - dc.st.viewportOrg.x + dc.st.windowOrg.x;
            points[i].y = points[i].y - dc.st.viewportOrg.y + dc.st.windowOrg.y;
        }
        return TRUE;
    });
}

// ---- clipping ----

int GetClipBox(HDC hdc, LPRECT rect) {
    // ERROR is itself the failure code of the region calls, being 0 and so distinct from the three
    // region kinds.
    if (!rect) return ERROR;
    return WithDc(hdc, ERROR, [&](DcObj& dc) {
        QRegion eff;
        if (dc.dcKind == DcKind::Screen) {
            eff = QRegion(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
            if (dc.st.clip) eff &= *dc.st.clip;
            eff.translate(dc.surfaceOrigin.x, dc.surfaceOrigin.y);
        } else {
            eff = EffectiveClip(dc);
        }
        QRect b = eff.boundingRect();
        // surface -> logical
        QPoint off = LogicalOffset(dc);
        // An empty clip gives an all-zero rectangle without the logical shift. Otherwise 1 is
        // added because QRect's right() and bottom() lie inside the rectangle while RECT's edges
        // lie just past it: columns 0 to 99 give a right edge of 100.
        if (eff.isEmpty())
            *rect = RECT{0, 0, 0, 0};
        else
            *rect = RECT{b.left() - off.x(), b.top() - off.y(), b.right() + 1 - off.x(),
                         b.bottom() + 1 - off.y()};
        return RegionKind(eff);
    });
}

// A null region removes the clip.
int SelectClipRgn(HDC hdc, HRGN region) {
    return ExtSelectClipRgn(hdc, region, RGN_COPY);
}

int ExtSelectClipRgn(HDC hdc, HRGN region, int mode) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    if (!region) return CombineClip(*dc, nullptr, mode);
    auto r = FindAs<RegionObj>(region, Kind::Region);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    // The DC gets its own copy, so the caller may change or delete the region afterwards without
    // affecting the clip.
    QRegion copy = r->rgn; // device units, as given
    return CombineClip(*dc, &copy, mode);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return WithDc(hdc, ERROR, [&](DcObj& dc) {
        QPoint a = LogicalToDevice(dc, left, top), b = LogicalToDevice(dc, right, bottom);
        // The corners are converted first, then 1 is taken off the right and bottom because this
        // QRect constructor includes its second point: 0 to 10 covers pixels 0 to 9. If left
        // equals right the rectangle is empty, and so is the resulting clip.
        QRegion r(QRect(QPoint(a.x(), a.y()), QPoint(b.x() - 1, b.y() - 1)));
        return CombineClip(dc, &r, RGN_AND);
    });
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return WithDc(hdc, ERROR, [&](DcObj& dc) {
        QPoint a = LogicalToDevice(dc, left, top), b = LogicalToDevice(dc, right, bottom);
        QRegion r(QRect(QPoint(a.x(), a.y()), QPoint(b.x() - 1, b.y() - 1)));
        // Uses the same half-open rectangle as IntersectClipRect, but cuts it out of the clip. An
        // empty rectangle removes nothing.
        return CombineClip(dc, &r, RGN_DIFF);
    });
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
    return WithDc(hdc, ERROR, [&](DcObj& dc) {
        // Without a clip there is nothing to move, and the call just reports the current kind. The
        // offsets need no conversion since logical units are pixels.
        if (dc.st.clip) dc.st.clip->translate(dx, dy);
        return RegionKind(EffectiveClip(dc));
    });
}

// Copies the clip into an existing region, in device coordinates. Returns 1 when copied, 0 when
// the DC has no clip, in which case the region keeps its contents, and -1 when either handle is
// bad.
int GetClipRgn(HDC hdc, HRGN region) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    auto r = FindAs<RegionObj>(region, Kind::Region);
    if (!dc || !r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (!dc->st.clip) return 0;
    r->rgn = *dc->st.clip;
    return 1;
}

BOOL PtVisible(HDC hdc, int x, int y) {
    return WithDc(hdc, FALSE, [&](DcObj& dc) -> BOOL {
        // The point is taken to surface coordinates because that is where EffectiveClip gives its
        // result.
        return EffectiveClip(dc).contains(LogicalToSurface(dc, x, y)) ? TRUE : FALSE;
    });
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
    if (!rect) return FALSE;
    return WithDc(hdc, FALSE, [&](DcObj& dc) -> BOOL {
        QPoint a = LogicalToSurface(dc, rect->left, rect->top);
        // Only the corner is converted; width and height carry over unchanged because mapping
        // never scales. An empty or reversed rectangle counts as not visible, and one shared pixel
        // is enough to be visible.
        QRect r(a.x(), a.y(), rect->right - rect->left, rect->bottom - rect->top);
        return r.isEmpty() ? FALSE : (EffectiveClip(dc).intersects(r) ? TRUE : FALSE);
    });
}
