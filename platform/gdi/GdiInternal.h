#pragma once
// Internal state of the GDI layer, shared by its source files.
//
// Locking: every GDI object and DC is reached through the handle table and
// used under one process-wide recursive lock (GdiMutex). No callback into the
// caller runs while it is held (font enumeration copies first). The window
// layer may be called with the lock held; it never calls back into GDI with
// its own lock held.

#include "platform/gdi/WinGdi.h"

#include <QColor>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vek::user {
struct WindowSurface;
}

namespace vek::gdi {

std::recursive_mutex& GdiMutex();
using GdiLock = std::unique_lock<std::recursive_mutex>;
inline GdiLock LockGdi() {
    return GdiLock(GdiMutex());
}

// ---- pixels ----
// Pixel memory in its Windows layout. Colours travel between formats as
// 0xAARRGGBB words; a format without alpha reads as alpha 0.
struct Surface {
    uint8_t* bits = nullptr; // first row in memory
    int width = 0;
    int height = 0;
    int stride = 0;        // bytes per row, positive
    bool bottomUp = false; // memory row 0 holds the picture's bottom row
    int bpp = 32;
    uint32_t rMask = 0, gMask = 0, bMask = 0; // 16 and 32 bits
    std::vector<RGBQUAD> palette;             // 1, 4 and 8 bits
    bool windowSurface = false;               // shown by the window layer: alpha is not used

    uint8_t* Row(int y) const {
        return bits + static_cast<ptrdiff_t>(bottomUp ? height - 1 - y : y) * stride;
    }
    bool Valid() const { return bits && width > 0 && height > 0; }
    bool Is32Plain() const {
        return bpp == 32 && (rMask == 0 || (rMask == 0xFF0000 && gMask == 0xFF00 && bMask == 0xFF));
    }
};

uint32_t ReadPixel(const Surface& s, const uint8_t* row, int x);
void WritePixel(Surface& s, uint8_t* row, int x, uint32_t argb);
// The palette entry nearest to a colour (squared distance, lowest index wins).
int NearestIndex(const std::vector<RGBQUAD>& palette, uint32_t argb);
uint32_t ColorRefToArgb(COLORREF c); // alpha 0
COLORREF ArgbToColorRef(uint32_t argb);
// Stride of a DIB row: a multiple of 4 bytes.
inline int DibStride(int width, int bpp) {
    return ((width * bpp + 31) / 32) * 4;
}

// ---- objects ----
enum class Kind : uint8_t { DC = 1, Bitmap, Brush, Pen, Font, Region, Palette, Icon };

struct GdiObject {
    explicit GdiObject(Kind k) : kind(k) {}
    virtual ~GdiObject() = default;
    Kind kind;
    bool stock = false;
    HGDIOBJ handle = nullptr;
};

HGDIOBJ InsertObject(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle);
bool RemoveObject(HGDIOBJ handle);
template <class T> std::shared_ptr<T> FindAs(HGDIOBJ handle, Kind kind) {
    auto o = FindObject(handle);
    if (!o || o->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(o);
}

struct DcObj;

struct BitmapObj final : GdiObject {
    BitmapObj() : GdiObject(Kind::Bitmap) {}
    ~BitmapObj() override;
    Surface s;
    uint8_t* owned = nullptr;                         // memory this object allocated
    size_t ownedMapping = 0;                          // bytes of owned's own mapping; 0: from malloc
    bool dib = false;                                 // a DIB section (GetObject answers DIBSECTION)
    BITMAPINFOHEADER header{};                        // of a DIB section
    DcObj* selectedIn = nullptr;                      // the memory DC it is selected into
    std::shared_ptr<vek::user::WindowSurface> window; // a window DC's surface
    SIZE dimension{};
};

struct BrushObj final : GdiObject {
    BrushObj() : GdiObject(Kind::Brush) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    int sysColor = -1; // a system-colour brush reads its colour when used
    bool dcBrush = false;
    QImage pattern; // BS_PATTERN / BS_DIBPATTERN, ARGB32; mono patterns keep index 0/1 as black/white
    bool monoPattern = false;
};

struct PenObj final : GdiObject {
    PenObj() : GdiObject(Kind::Pen) {}
    UINT style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
    bool dcPen = false;
    bool ext = false;
    std::vector<DWORD> userStyle;
};

struct ResolvedFont;

struct FontObj final : GdiObject {
    FontObj() : GdiObject(Kind::Font) {}
    LOGFONTW lf{};
    std::shared_ptr<const ResolvedFont> resolved;
};

struct RegionObj final : GdiObject {
    RegionObj() : GdiObject(Kind::Region) {}
    QRegion rgn;
};

struct PaletteObj final : GdiObject {
    PaletteObj() : GdiObject(Kind::Palette) {}
    std::vector<PALETTEENTRY> entries;
};

// ---- device contexts ----
struct DcState {
    std::shared_ptr<BitmapObj> bitmap; // memory DCs
    std::shared_ptr<BrushObj> brush;
    std::shared_ptr<PenObj> pen;
    std::shared_ptr<FontObj> font;
    std::shared_ptr<PaletteObj> palette;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    UINT textAlign = 0;
    int charExtra = 0;
    int rop2 = R2_COPYPEN;
    int stretchMode = BLACKONWHITE;
    int polyFillMode = ALTERNATE;
    int graphicsMode = GM_COMPATIBLE;
    POINT windowOrg{};
    POINT viewportOrg{};
    POINT brushOrg{};
    POINT current{};
    COLORREF dcBrushColor = 0xFFFFFF;
    COLORREF dcPenColor = 0;
    std::optional<QRegion> clip; // device coordinates
};

enum class DcKind { Memory, Window, Screen };

struct DcObj final : GdiObject {
    DcObj() : GdiObject(Kind::DC) {}
    ~DcObj() override;
    DcKind dcKind = DcKind::Memory;
    HWND hwnd = nullptr;
    bool wholeWindow = false;
    bool paintDc = false;
    // Window DCs: the window's surface, taken when the DC first draws or
    // reads pixels. A window that takes a DC and draws nothing (a paint
    // handler whose children cover it) gets no surface of its own.
    mutable std::shared_ptr<BitmapObj> windowTarget;
    POINT surfaceOrigin{};                   // device position of surface pixel (0, 0)
    std::optional<QRegion> visRgn;           // device coordinates: the system clip
    DcState st;
    std::vector<DcState> saved;
    // path, device coordinates
    enum class PathState { None, Open, Closed } pathState = PathState::None;
    std::vector<QPointF> pathPts;
    std::vector<BYTE> pathTypes;
    bool figureOpen = false;

    // With the GDI lock held.
    BitmapObj* Target() const { return dcKind == DcKind::Window ? WindowTarget() : st.bitmap.get(); }
    BitmapObj* WindowTarget() const;
};

std::shared_ptr<DcObj> FindDc(HDC dc); // lock held
std::shared_ptr<BitmapObj> DefaultBitmap();
HDC NewDc(DcKind kind, HWND hwnd);

// A BITMAPINFO read: geometry, masks and colour table (DIB_PAL_COLORS entries
// resolved through the DC's palette). ok is false for what Windows refuses.
struct DibDesc {
    bool ok = false;
    int width = 0, height = 0; // height positive
    bool bottomUp = true;
    int bpp = 0;
    DWORD compression = BI_RGB;
    uint32_t rMask = 0, gMask = 0, bMask = 0;
    std::vector<RGBQUAD> palette;
    int stride = 0;
    size_t headerBytes = 0; // header + masks + colour table
};
DibDesc ReadDibInfo(const BITMAPINFO* info, UINT usage, const DcObj* dc);
// A read-only surface over caller memory in a DIB's layout.
Surface DibSurface(const DibDesc& d, const void* bits);
// Default colour tables for 1, 4 and 8 bits.
std::vector<RGBQUAD> DefaultPalette(int bpp);
std::shared_ptr<BitmapObj> NewBitmap(int width, int height, int bpp, bool bottomUp);
void SelectBitmapInto(DcObj& dc, const std::shared_ptr<BitmapObj>& bitmap);

// Coordinates: logical -> device -> surface.
inline QPoint LogicalToDevice(const DcObj& dc, int x, int y) {
    return QPoint(x - dc.st.windowOrg.x + dc.st.viewportOrg.x, y - dc.st.windowOrg.y + dc.st.viewportOrg.y);
}
inline QPoint LogicalToSurface(const DcObj& dc, int x, int y) {
    QPoint d = LogicalToDevice(dc, x, y);
    return QPoint(d.x() - dc.surfaceOrigin.x, d.y() - dc.surfaceOrigin.y);
}
// The offset that takes logical coordinates to surface pixels.
inline QPoint LogicalOffset(const DcObj& dc) {
    return LogicalToSurface(dc, 0, 0);
}
// Where drawing may land, in surface pixels: surface bounds, system clip and clip region.
QRegion EffectiveClip(const DcObj& dc);
// Sets every byte of the bitmap's own pixels to zero. The whole pages inside
// them go back to the system (they read as zero and take no memory until
// drawn on again): a large layer cleared to transparent before each redraw
// costs only what is drawn on it. False for pixels the bitmap does not own.
bool ZeroOwnedBits(BitmapObj& b);

// The pages of a bitmap's own pixels that hold nothing: neither in memory nor
// swapped out, they read as zero (pages ZeroOwnedBits gave back and nothing
// has drawn on since). Reading them would map each one in; a reader that asks
// first skips them. Knows nothing (every page may hold pixels) where the
// system does not tell.
class UnusedPages {
public:
    explicit UnusedPages(const BitmapObj& b);
    // True when every page of [from, from + bytes) is unused.
    bool Unused(const void* from, size_t bytes) const;

private:
    uintptr_t m_first = 0;
    uintptr_t m_page = 0;
    std::vector<uint64_t> m_entries; // the system's page map, a word a page
};

COLORREF BrushColor(const DcObj& dc, const BrushObj& brush);
// The brush's colour at a surface pixel (hatches and patterns aligned to the
// brush origin); skip for the null brush and a hatch's gaps in TRANSPARENT mode.
uint32_t BrushPixel(const DcObj& dc, const BrushObj& brush, int x, int y, bool& skip);
COLORREF PenColor(const DcObj& dc, const PenObj& pen);

// Solid fills and brush fills in surface coordinates, within a clip.
void FillSolid(Surface& s, const QRegion& area, uint32_t argb);
void FillWithBrush(DcObj& dc, const QRegion& area, const BrushObj& brush); // area in surface pixels

// Qt painting on a surface. The painter works in surface pixel coordinates;
// bottom-up memory and palettes are handled here. GDI drawing clears the alpha
// byte of 32-bit pixels it changes (not on window surfaces).
class SurfacePainter {
public:
    // premultiplied: 32-bit memory (not a window's) is painted as premultiplied ARGB, as GDI+ does.
    SurfacePainter(Surface& s, const QRegion& clip, bool gdiAlpha, const QRect& bounds = QRect(),
                   bool premultiplied = false);
    ~SurfacePainter();
    SurfacePainter(const SurfacePainter&) = delete;
    SurfacePainter& operator=(const SurfacePainter&) = delete;
    bool Active() const { return active_; }
    QPainter& P() { return painter_; }

private:
    Surface& s_;
    QRect area_; // surface pixels that may change
    bool active_ = false;
    bool gdiAlpha_ = false;
    bool temp_ = false; // painting on a converted copy of area_
    QImage image_;
    QPainter painter_;
    std::vector<uint32_t> before_;
};
QImage::Format QtFormatFor(const Surface& s, bool premultiplied);

// Surface image for reading (a copy when the layout has no Qt format).
QImage SurfaceImage(const Surface& s, const QRect& rect);

// ---- fonts (Fonts.cpp) ----
struct ResolvedFont {
    QString family;         // installed family used for drawing
    std::wstring face;      // what GetTextFace answers
    bool exactFace = false; // the requested face is installed (directly or through the alias table)
    qreal pixelSize = 12;   // em size in pixels
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int stretch = 100; // percent
    bool antialias = true;
    int escapement = 0; // tenths of a degree
    BYTE charSet = DEFAULT_CHARSET;
    BYTE pitchAndFamily = 0;
};
std::shared_ptr<const ResolvedFont> ResolveLogFont(const LOGFONTW& lf);
std::shared_ptr<const ResolvedFont> Resolved(FontObj& font); // resolves on first use

// Families. An installed family by its own name (any of its names, without
// case) or through the alias of Windows faces; found is false for neither.
struct FamilyMatch {
    bool found = false;
    QString family;    // the installed family
    std::wstring name; // the name the program sees
};
FamilyMatch FindInstalledFamily(const std::wstring& face);
// The installed families (fontconfig's, as Qt names them), sorted.
std::vector<QString> InstalledFamilyList();
// What a face that is not installed is drawn with, by character set and pitch.
FamilyMatch FallbackFamily(BYTE charSet, BYTE pitchAndFamily);
// The file (and face index in a collection) of an installed family's style.
bool FindFontFile(const QString& family, int weight, bool italic, std::string& path, int& index);
// The em size of a font whose cell (ascent + descent) is `cellHeight` pixels.
qreal EmForCellHeight(const QString& family, int weight, bool italic, qreal cellHeight);
QFont MakeQFont(const ResolvedFont& f, int charExtra = 0);
std::shared_ptr<FontObj> CurrentFont(const DcObj& dc);

// ---- text (Text.cpp) ----
// One line of text laid out in a font. Runs are drawn at (left, baseline -
// runBaseline); ascent and descent are the font's (GDI's cell), not the
// fallback fonts'.
struct LineLayout {
    std::vector<QGlyphRun> runs;
    qreal runBaseline = 0;
    qreal width = 0;
    qreal ascent = 0;
    qreal descent = 0;
    qreal underlinePos = 0;
    qreal lineWidth = 1;
    qreal strikePos = 0;
    std::vector<qreal> carets; // x after each character of the text (wchar_t positions)
};
LineLayout LayoutLine(const ResolvedFont& font, const std::wstring& text, int charExtra, bool rtl);
QString ToQString(const wchar_t* text, size_t count);
std::wstring FromQString(const QString& s);

// ---- paths (Paths.cpp) ----
// Adds a figure to the DC's open path; true when a path is open (nothing is drawn then).
bool PathActive(const DcObj& dc);
void PathAddPolygon(DcObj& dc, const std::vector<QPointF>& devicePts, bool closed);
void PathAddQPainterPath(DcObj& dc, const QPainterPath& devicePath);

// The pixels whose centres lie inside a path (Regions.cpp).
QRegion RegionFromPath(const QPainterPath& path);

// ---- the Qt application (QtApp.cpp) ----
// Fonts and text need a QGuiApplication. When none exists one is made on
// first use: on the calling thread when it is the process's main thread,
// otherwise on a helper thread that lives as long as the process; its platform
// is "offscreen". A program that wants windows makes its QApplication
// (vek::user::StartGui) before it draws text.
// False when another kind of Qt application holds the process (text then fails).
bool EnsureGuiApp();
// A 96-dpi paint device: every font here is sized against it.
const QPaintDevice* Dpi96();

} // namespace vek::gdi
