// Lines, rectangles, ellipses, polygons, edges and region fills. Shapes are
// rasterised into a coverage mask (aliased, as GDI draws) and then written
// through the DC's binary raster operation with the pen or brush colour, so
// that every format and every ROP2 mode is handled in one place.

#include "platform/gdi/GdiInternal.h"
#include "platform/user/WinUser.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <functional>

namespace vek::gdi {

uint32_t Rop2(int rop2, uint32_t p, uint32_t d) {
    switch (rop2) {
    case R2_COPYPEN:
        return p;
    case R2_XORPEN:
        return p ^ d;
    case R2_NOT:
        return ~d;
    case R2_NOP:
        return d;
    case R2_BLACK:
        return 0;
    case R2_WHITE:
        return 0xFFFFFFu;
    default:
        break;
    }
    // The remaining modes are read as a truth table: bit k of rop2 - 1 says whether the result is
    // 1 for pen bit (k & 2) and surface bit (k & 1). R2_MASKPEN is 9, so t = 8 and only k = 3
    // contributes, giving p & d. R2_MERGEPEN is 15, so t = 14 and k = 1, 2 and 3 together give p |
    // d.
    uint32_t t = static_cast<uint32_t>(rop2 - 1), r = 0;
    for (int k = 0; k < 4; ++k)
        if ((t >> k) & 1) r |= ((k & 2) ? p : ~p) & ((k & 1) ? d : ~d);
    return r;
}

// The brush's colour at a surface pixel; skip for the transparent part of a
// hatch (background mode TRANSPARENT) and for the null brush.
uint32_t BrushPixel(const DcObj& dc, const BrushObj& b, int x, int y, bool& skip) {
    skip = false;
    // The brush origin is moved from device to surface coordinates, the system x and y are in, so
    // the pattern stays put relative to the device when the surface origin changes.
    int ox = dc.st.brushOrg.x - dc.surfaceOrigin.x, oy = dc.st.brushOrg.y - dc.surfaceOrigin.y;
    switch (b.style) {
    case BS_NULL:
        skip = true;
        return 0;
    case BS_SOLID:
        return ColorRefToArgb(BrushColor(dc, b));
    case BS_HATCHED: {
        // The second modulo keeps the cell position in 0..7 to the left of or above the origin,
        // where % gives negative results: for x - ox = -3 it yields (-3 + 8) % 8 = 5.
        int px = ((x - ox) % 8 + 8) % 8, py = ((y - oy) % 8 + 8) % 8;
        bool on = false;
        switch (b.hatch) {
        case HS_HORIZONTAL:
            on = py == 4;
            break;
        case HS_VERTICAL:
            on = px == 4;
            break;
        case HS_FDIAGONAL:
            on = px == py;
            break;
        case HS_BDIAGONAL:
            on = px == 7 - py;
            break;
        case HS_CROSS:
            on = px == 4 || py == 4;
            break;
        case HS_DIAGCROSS:
            on = px == py || px == 7 - py;
            break;
        }
        if (on) return ColorRefToArgb(b.color);
        // Apply ignores the returned colour once skip is set, so the background value below
        // matters only in OPAQUE mode.
        if (dc.st.bkMode != OPAQUE) skip = true;
        return ColorRefToArgb(dc.st.bkColor);
    }
    default: {
        const QImage& p = b.pattern;
        if (p.isNull()) {
            skip = true;
            return 0;
        }
        // The pattern repeats from the brush origin, with the same wrap for negative offsets as
        // the hatch. Rows are read as 32-bit words, so the pattern image must hold 32 bits per
        // pixel.
        uint32_t v = reinterpret_cast<const uint32_t*>(
                         p.constScanLine(((y - oy) % p.height() + p.height()) %
                                         p.height()))[((x - ox) % p.width() + p.width()) % p.width()] &
                     0xFFFFFFu;
        // A monochrome pattern takes its colours from the DC at drawing time: zero pixels get the
        // text colour, the others the background colour.
        if (b.monoPattern) v = v ? ColorRefToArgb(dc.st.bkColor) : ColorRefToArgb(dc.st.textColor);
        return v;
    }
    }
}

namespace {

// Coverage: 255 = pen, 128 = the gaps of a styled pen drawn in the background colour.
class Mask {
public:
    // An area without pixels leaves the image null. Empty() then reports true, and callers use
    // that to stop early when nothing is visible.
    explicit Mask(const QRect& area) : area_(area) {
        if (area.isEmpty()) return;
        image_ = QImage(area.size(), QImage::Format_Grayscale8);
        image_.fill(0);
    }
    bool Empty() const { return image_.isNull(); }
    void Set(int x, int y, uint8_t v) {
        x -= area_.left();
        y -= area_.top();
        // Points outside the area are dropped, so line code may plot freely without clipping
        // first.
        if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return;
        uint8_t& m = image_.scanLine(y)[x];
        // The larger value wins whatever the plotting order, so a pen pixel (255) is never
        // replaced by a gap (128) where a styled line crosses itself.
        if (v > m) m = v;
    }
    // Paints into the mask in surface coordinates, aliased, in white.
    void Paint(const std::function<void(QPainter&)>& draw) {
        if (image_.isNull()) return;
        QPainter p(&image_);
        p.translate(-area_.topLeft());
        draw(p);
    }
    const QImage& Image() const { return image_; }
    const QRect& Area() const { return area_; }

private:
    QRect area_;
    QImage image_;
};

// Writes the covered pixels to the DC's bitmap. It walks the overlap of clip and mask area, asks
// color for the source value at each nonzero mask pixel, and combines that with the present pixel
// through ROP2. Clip and mask are in surface coordinates, and the clip must lie within the
// surface, since rows are fetched for whatever it covers. A DC without a valid target draws
// nothing.
void Apply(DcObj& dc, const Mask& m, const QRegion& clip,
           const std::function<uint32_t(int, int, uint8_t, bool&)>& color) {
    BitmapObj* t = dc.Target();
    if (!t || !t->s.Valid() || m.Empty()) return;
    Surface& s = t->s;
    QRegion area = clip.intersected(m.Area());
    for (const QRect& rc : area) {
        for (int y = rc.top(); y <= rc.bottom(); ++y) {
            const uint8_t* mr = m.Image().constScanLine(y - m.Area().top());
            uint8_t* row = s.Row(y);
            for (int x = rc.left(); x <= rc.right(); ++x) {
                uint8_t v = mr[x - m.Area().left()];
                if (!v) continue;
                // Reset for each pixel, because the callback sets it only when the pixel must stay
                // untouched.
                bool skip = false;
                uint32_t P = color(x, y, v, skip);
                if (skip) continue;
                uint32_t D = ReadPixel(s, row, x);
                uint32_t R = dc.st.rop2 == R2_COPYPEN ? P : Rop2(dc.st.rop2, P, D);
                if (s.bpp == 32 && dc.st.rop2 == R2_COPYPEN) R &= 0x00FFFFFFu; // GDI leaves alpha 0
                WritePixel(s, row, x, R);
            }
        }
    }
}

// Falls back to the stock black pen when none is selected. Callers dereference the result
// directly, so the stock object must exist; the same goes for the stock white brush in BrushOf.
std::shared_ptr<PenObj> PenOf(const DcObj& dc) {
    if (dc.st.pen) return dc.st.pen;
    return FindAs<PenObj>(GetStockObject(BLACK_PEN), Kind::Pen);
}
std::shared_ptr<BrushObj> BrushOf(const DcObj& dc) {
    if (dc.st.brush) return dc.st.brush;
    return FindAs<BrushObj>(GetStockObject(WHITE_BRUSH), Kind::Brush);
}

bool NullPen(const PenObj& p) {
    return (p.style & PS_STYLE_MASK) == PS_NULL;
}
// Width alone decides in practice: a pen of width 0 or 1 takes the one-pixel line path, geometric
// pens included.
bool CosmeticPen(const PenObj& p) {
    return p.width <= 1 && ((p.style & PS_TYPE_MASK) == PS_COSMETIC || p.width <= 1);
}

// Lengths in pixels, alternately drawn and blank, beginning with a drawn one. An empty list means
// a solid line.
std::vector<int> DashPattern(const PenObj& p) {
    switch (p.style & PS_STYLE_MASK) {
    case PS_DASH:
        return {18, 6};
    case PS_DOT:
        return {3, 3};
    case PS_DASHDOT:
        return {9, 6, 3, 6};
    case PS_DASHDOTDOT:
        return {9, 3, 3, 3, 3, 3};
    case PS_ALTERNATE:
        return {1, 1};
    case PS_USERSTYLE: {
        std::vector<int> v;
        // Each length is raised to at least 1, so the period of a user style cannot be zero unless
        // the style has no entries at all.
        for (DWORD d : p.userStyle)
            v.push_back(std::max<int>(1, static_cast<int>(d)));
        // The list must have an even length for drawn and blank parts to keep alternating when it
        // repeats, so {5, 2, 3} becomes {5, 2, 3, 3}.
        if (v.size() % 2) v.push_back(v.back());
        return v;
    }
    default:
        return {};
    }
}

// A one-pixel polyline in surface coordinates: Bresenham, styled, the last
// point excluded unless the figure is closed.
void CosmeticPolyline(const DcObj& dc, const PenObj& pen, const std::vector<QPoint>& pts, bool closed,
                      Mask& m) {
    std::vector<int> dash = DashPattern(pen);
    int period = 0;
    for (int d : dash)
        period += d;
    // Counts pixels over the whole polyline rather than per segment, so the dash pattern runs on
    // around corners. Each call starts the pattern afresh.
    long step = 0;
    bool opaqueGaps = dc.st.bkMode == OPAQUE;
    auto plot = [&](int x, int y) {
        uint8_t v = 255;
        if (period) {
            // Finds the dash entry that holds this step. For PS_DASH, {18, 6}, the period is 24:
            // step 20 is past the first 18 pixels and falls in entry 1. Odd entries are gaps,
            // marked 128 in OPAQUE mode and otherwise not plotted.
            long k = step % period;
            int acc = 0;
            for (size_t i = 0; i < dash.size(); ++i) {
                acc += dash[i];
                if (k < acc) {
                    if (i % 2) v = opaqueGaps ? 128 : 0;
                    break;
                }
            }
        }
        // Gaps count as steps too, or the pattern would never move past one.
        ++step;
        if (v) m.Set(x, y, v);
    };
    size_t n = pts.size();
    if (n == 0) return;
    // An open line leaves out its last point, so a single open point draws nothing; a closed one
    // draws a dot.
    if (n == 1) {
        if (closed) plot(pts[0].x(), pts[0].y());
        return;
    }
    // A closed figure has one segment more, from the last point back to the first through the % n
    // below.
    size_t segs = closed ? n : n - 1;
    for (size_t i = 0; i < segs; ++i) {
        QPoint a = pts[i], b = pts[(i + 1) % n];
        int x0 = a.x(), y0 = a.y(), x1 = b.x(), y1 = b.y();
        int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        // Stops before plotting the end point. The next segment begins with it, so a joint is
        // plotted and counted once. From (0, 0) to (3, 1), dx = 3, dy = -1 and err = 2, and the
        // plotted pixels are (0, 0), (1, 0) and (2, 1).
        while (!(x0 == x1 && y0 == y1)) {
            plot(x0, y0);
            int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
}

QPen QtPen(const PenObj& pen) {
    // White writes 255 into the mask, the value PenApply takes as pen; the real colour is applied
    // only there.
    QPen q(Qt::white);
    // Qt draws a pen of width 0 as cosmetic, so the width is kept at 1 or more.
    q.setWidthF(std::max(1, pen.width));
    DWORD cap = pen.style & PS_ENDCAP_MASK, join = pen.style & PS_JOIN_MASK;
    q.setCapStyle(cap == PS_ENDCAP_FLAT     ? Qt::FlatCap
                  : cap == PS_ENDCAP_SQUARE ? Qt::SquareCap
                                            : Qt::RoundCap);
    q.setJoinStyle(join == PS_JOIN_MITER   ? Qt::MiterJoin
                   : join == PS_JOIN_BEVEL ? Qt::BevelJoin
                                           : Qt::RoundJoin);
    std::vector<int> dash = DashPattern(pen);
    if (!dash.empty()) {
        QList<qreal> d;
        for (int v : dash)
            d.push_back(static_cast<qreal>(v) / std::max(1, pen.width));
        q.setDashPattern(d);
    }
    return q;
}

// Both corners of the result are inclusive. For x from 1.2 to 3.7 and pad 2, the columns run from
// 1 - 2 = -1 to 4 + 2 = 6.
QRect Bounds(const std::vector<QPointF>& pts, int pad) {
    if (pts.empty()) return QRect();
    qreal x0 = pts[0].x(), x1 = x0, y0 = pts[0].y(), y1 = y0;
    for (auto& p : pts) {
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    }
    return QRect(QPoint(static_cast<int>(std::floor(x0)) - pad, static_cast<int>(std::floor(y0)) - pad),
                 QPoint(static_cast<int>(std::ceil(x1)) + pad, static_cast<int>(std::ceil(y1)) + pad));
}

// Fills a surface-coordinate path with the brush.
void FillSurfacePath(DcObj& dc, const QPainterPath& path, const QRegion& clip) {
    auto brush = BrushOf(dc);
    if (brush->style == BS_NULL) return;
    // Limiting the mask to the clip's bounding box keeps its size tied to the visible part,
    // however large the figure is.
    QRect b = path.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1).intersected(clip.boundingRect());
    Mask m(b);
    if (m.Empty()) return;
    m.Paint([&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(path);
    });
    // The mask only says where to paint; the colour is looked up per pixel, because hatch and
    // pattern brushes vary with position.
    Apply(dc, m, clip, [&](int x, int y, uint8_t, bool& skip) { return BrushPixel(dc, *brush, x, y, skip); });
}

// Colours a pen mask: 255 takes the pen colour, anything else the background colour. Only
// CosmeticPolyline writes 128, so the gaps of wide dashed pens leave the surface as it was.
void PenApply(DcObj& dc, Mask& m, const QRegion& clip, const PenObj& pen) {
    uint32_t fg = ColorRefToArgb(PenColor(dc, pen)), bg = ColorRefToArgb(dc.st.bkColor);
    Apply(dc, m, clip, [&](int, int, uint8_t v, bool&) { return v == 255 ? fg : bg; });
}

// Strokes a surface-coordinate path with a wide or dashed pen.
void StrokeSurfacePath(DcObj& dc, const QPainterPath& path, const QRegion& clip, const PenObj& pen) {
    if (NullPen(pen)) return;
    // A stroke reaches past the path's bounds by half the pen width, and further at mitred joins,
    // so the box grows by the whole width plus 2: a width of 10 pads by 12.
    int pad = std::max(2, pen.width) + 2;
    QRect b =
        path.boundingRect().toAlignedRect().adjusted(-pad, -pad, pad, pad).intersected(clip.boundingRect());
    Mask m(b);
    if (m.Empty()) return;
    if (CosmeticPen(pen)) {
        // each subpath as a one-pixel polyline through pixel centres
        for (const QPolygonF& poly : path.toSubpathPolygons()) {
            std::vector<QPoint> pts;
            for (const QPointF& p : poly)
                pts.push_back(
                    QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))));
            // A subpath that ends on its first point is a closed figure. The repeated point is
            // removed because CosmeticPolyline returns to the start by itself.
            bool closed = pts.size() > 2 && pts.front() == pts.back();
            if (closed) pts.pop_back();
            CosmeticPolyline(dc, pen, pts, closed, m);
        }
    } else {
        m.Paint([&](QPainter& p) {
            p.setPen(QtPen(pen));
            p.setBrush(Qt::NoBrush);
            // Whole coordinates name pixel corners in Qt, so half a pixel is added to centre the
            // stroke on the pixel named by the point.
            p.drawPath(path.translated(0.5, 0.5));
        });
    }
    PenApply(dc, m, clip, pen);
}

std::vector<QPointF> ToDevice(const DcObj& dc, const POINT* pts, int n) {
    std::vector<QPointF> out;
    for (int i = 0; i < n; ++i)
        out.push_back(QPointF(LogicalToDevice(dc, pts[i].x, pts[i].y)));
    return out;
}

// Runs f with the GDI lock held from the handle lookup to the end of drawing. A bad handle sets
// the last error and f is not called; otherwise the caller gets f's own result.
template <class F> BOOL WithDcDraw(HDC hdc, F&& f) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return f(*dc);
}

// The shift from device to surface coordinates. With surfaceOrigin (5, 7), device point (10, 10)
// is surface point (5, 3).
QPointF Off(const DcObj& dc) {
    return QPointF(-dc.surfaceOrigin.x, -dc.surfaceOrigin.y);
}

// Rectangle-shaped figures: the brush fills the inside, the pen draws the
// outline on the figure's edge, right and bottom edges excluded.
BOOL DrawFigure(HDC hdc, int left, int top, int right, int bottom,
                const std::function<QPainterPath(QRectF)>& shape) {
    return WithDcDraw(hdc, [&](DcObj& dc) {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
        QPoint a = LogicalToDevice(dc, left, top), b = LogicalToDevice(dc, right, bottom);
        // An open path records the figure in device coordinates, without Off, and nothing is
        // drawn. This comes before the size test, so figures without area are recorded too.
        if (PathActive(dc)) {
            PathAddQPainterPath(dc, shape(QRectF(a, b)));
            return TRUE;
        }
        if (right - left < 1 || bottom - top < 1) return TRUE;
        QRegion clip = EffectiveClip(dc);
        auto pen = PenOf(dc);
        QPointF o = Off(dc);
        QRectF outer(QPointF(a) + o, QPointF(b) + o);
        if (NullPen(*pen)) {
            // Without a pen the fill gives up the last row and column: Rectangle(0, 0, 10, 10),
            // with no offset, fills pixels 0 to 8 each way.
            FillSurfacePath(dc, shape(outer.adjusted(0, 0, -1, -1)), clip);
            return TRUE;
        }
        // PS_INSIDEFRAME moves the outline inward so that the whole pen width stays in the box.
        // For width 5 the inset is 2: on a box from 0 to 20 the edge runs from 2 to 17, and with
        // the half-pixel shift the stroke covers 0 to 20.
        qreal inset = (pen->style & PS_STYLE_MASK) == PS_INSIDEFRAME ? (pen->width - 1) / 2.0 : 0;
        // The fill starts one pixel inside the outline and is painted first, so the pen lies on
        // top of the brush. For a box from 0 to 10 and a pen of width 1, the brush covers pixels 1
        // to 8 and the outline runs on 0 and 9.
        FillSurfacePath(dc, shape(outer.adjusted(1 + inset, 1 + inset, -1 - inset, -1 - inset)), clip);
        QRectF edge = outer.adjusted(inset, inset, -1 - inset, -1 - inset);
        StrokeSurfacePath(dc, shape(edge), clip, *pen);
        return TRUE;
    });
}

} // namespace

// Entry point for paths already in device coordinates; only the surface shift and the clip are
// added here. StrokeDevicePath does the same with the current pen.
void FillDevicePath(DcObj& dc, const QPainterPath& path) {
    FillSurfacePath(dc, path.translated(Off(dc)), EffectiveClip(dc));
}
void StrokeDevicePath(DcObj& dc, const QPainterPath& path) {
    StrokeSurfacePath(dc, path.translated(Off(dc)), EffectiveClip(dc), *PenOf(dc));
}
// Returns the outline of the stroke, still in device coordinates, so that the result can replace
// the path it was made from.
QPainterPath WidenDevicePath(const DcObj& dc, const QPainterPath& path) {
    QPainterPathStroker s(QtPen(*PenOf(dc)));
    return s.createStroke(path);
}

} // namespace vek::gdi

using namespace vek::gdi;

int FillRect(HDC hdc, const RECT* rect, HBRUSH hbrush) {
    if (!rect) return 0;
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::shared_ptr<BrushObj> brush;
    auto v = reinterpret_cast<uintptr_t>(hbrush);
    // A brush argument from 1 to 31 is a system colour index plus one, not a handle: COLOR_WINDOW
    // is 5, so it is passed as 6. FrameRect tries the value as a handle first and as an index
    // second.
    if (v >= 1 && v <= 31)
        brush = FindAs<BrushObj>(GetSysColorBrush(static_cast<int>(v - 1)), Kind::Brush);
    else
        brush = FindAs<BrushObj>(hbrush, Kind::Brush);
    if (!brush) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // While a path is being recorded the fill is neither painted nor recorded, yet the call
    // reports success.
    if (PathActive(*dc)) return 1;
    QPoint off = LogicalOffset(*dc);
    // Only an offset is applied, so width and height keep their logical size. Corners are not
    // swapped: a reversed rectangle counts as empty and draws nothing.
    QRect r(rect->left + off.x(), rect->top + off.y(), rect->right - rect->left, rect->bottom - rect->top);
    if (r.isEmpty()) return 1;
    FillWithBrush(*dc, EffectiveClip(*dc).intersected(r), *brush);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH hbrush) {
    if (!rect) return 0;
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    auto brush = FindAs<BrushObj>(hbrush, Kind::Brush);
    auto v = reinterpret_cast<uintptr_t>(hbrush);
    if (!brush && v >= 1 && v <= 31)
        brush = FindAs<BrushObj>(GetSysColorBrush(static_cast<int>(v - 1)), Kind::Brush);
    if (!dc || !brush) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    QPoint off = LogicalOffset(*dc);
    QRect r(rect->left + off.x(), rect->top + off.y(), rect->right - rect->left, rect->bottom - rect->top);
    if (r.isEmpty()) return 1;
    // The frame is the rectangle minus itself shrunk by one pixel per side. If it is only one or
    // two pixels wide or high, the shrunk part is empty and the whole rectangle is filled.
    QRegion frame = QRegion(r) - QRegion(r.adjusted(1, 1, -1, -1));
    FillWithBrush(*dc, EffectiveClip(*dc).intersected(frame), *brush);
    return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
    if (!rect) return FALSE;
    return WithDcDraw(hdc, [&](DcObj& dc) {
        BitmapObj* t = dc.Target();
        if (!t || !t->s.Valid()) return TRUE;
        QPoint off = LogicalOffset(dc);
        // Clipping first means the loops below touch only visible pixels; the XOR then flips the
        // 24 colour bits, whatever ROP2 the DC has set.
        QRegion area = EffectiveClip(dc).intersected(QRect(
            rect->left + off.x(), rect->top + off.y(), rect->right - rect->left, rect->bottom - rect->top));
        for (const QRect& rc : area)
            for (int y = rc.top(); y <= rc.bottom(); ++y) {
                uint8_t* row = t->s.Row(y);
                for (int x = rc.left(); x <= rc.right(); ++x)
                    WritePixel(t->s, row, x, ReadPixel(t->s, row, x) ^ 0xFFFFFFu);
            }
        return TRUE;
    });
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
    if (!rect) return FALSE;
    return WithDcDraw(hdc, [&](DcObj& dc) {
        BitmapObj* t = dc.Target();
        if (!t || !t->s.Valid()) return TRUE;
        QPoint off = LogicalOffset(dc);
        QRect r(rect->left + off.x(), rect->top + off.y(), rect->right - rect->left,
                rect->bottom - rect->top);
        if (r.isEmpty()) return TRUE;
        QRegion frame = QRegion(r) - QRegion(r.adjusted(1, 1, -1, -1));
        QRegion area = EffectiveClip(dc).intersected(frame);
        // Every second pixel of the frame is inverted, beginning with the corner. The parity is
        // counted from r, not from the clipped piece rc, so a partly clipped redraw meets the same
        // dots as the first drawing.
        for (const QRect& rc : area)
            for (int y = rc.top(); y <= rc.bottom(); ++y) {
                uint8_t* row = t->s.Row(y);
                for (int x = rc.left(); x <= rc.right(); ++x)
                    if (((x - r.left()) + (y - r.top())) % 2 == 0)
                        WritePixel(t->s, row, x, ReadPixel(t->s, row, x) ^ 0xFFFFFFu);
            }
        return TRUE;
    });
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    // DrawFigure calls the builder with different boxes, one for recording and others for fill and
    // outline, so it must work from r alone.
    return DrawFigure(hdc, left, top, right, bottom, [](QRectF r) {
        QPainterPath p;
        p.addRect(r);
        return p;
    });
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
    return DrawFigure(hdc, left, top, right, bottom, [=](QRectF r) {
        QPainterPath p;
        // The radii are capped against the box passed in, so the slightly smaller fill box gets
        // corners that still fit.
        p.addRoundedRect(r, std::min<qreal>(std::abs(width) / 2.0, r.width() / 2),
                         std::min<qreal>(std::abs(height) / 2.0, r.height() / 2));
        return p;
    });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    return DrawFigure(hdc, left, top, right, bottom, [](QRectF r) {
        QPainterPath p;
        p.addEllipse(r);
        return p;
    });
}

BOOL PolyPolygon(HDC hdc, const POINT* points, const INT* counts, int polygons) {
    if (!points || !counts || polygons <= 0) return FALSE;
    return WithDcDraw(hdc, [&](DcObj& dc) {
        QPainterPath path;
        path.setFillRule(dc.st.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        std::vector<std::vector<QPointF>> figures;
        const POINT* p = points;
        for (int i = 0; i < polygons; ++i) {
            // All figures are collected before anything is drawn or recorded, so one count below 2
            // fails the whole call without leaving a partial result.
            if (counts[i] < 2) return FALSE;
            figures.push_back(ToDevice(dc, p, counts[i]));
            p += counts[i];
        }
        if (PathActive(dc)) {
            for (auto& f : figures)
                PathAddPolygon(dc, f, true);
            return TRUE;
        }
        QPointF o = Off(dc);
        for (auto& f : figures) {
            QPolygonF poly;
            for (auto& q : f)
                poly << q + o;
            path.addPolygon(poly);
            // Closing returns the subpath to its first point, which is how StrokeSurfacePath knows
            // to draw the last side.
            path.closeSubpath();
        }
        QRegion clip = EffectiveClip(dc);
        FillSurfacePath(dc, path, clip);
        StrokeSurfacePath(dc, path, clip, *PenOf(dc));
        return TRUE;
    });
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    return PolyPolygon(hdc, points, &count, 1);
}

namespace {
// Shared end of the line functions; dev holds device coordinates. It records into an open path or
// strokes with the current pen, and fewer than two points count as success.
BOOL DrawPolyline(DcObj& dc, std::vector<QPointF> dev) {
    if (dev.size() < 2) return TRUE;
    if (PathActive(dc)) {
        // When a figure is already open, its last recorded point is the start of this line, so
        // dev[0] is left out; otherwise a new figure begins with it.
        if (dc.figureOpen && !dc.pathPts.empty()) {
            for (size_t i = 1; i < dev.size(); ++i) {
                dc.pathPts.push_back(dev[i]);
                dc.pathTypes.push_back(PT_LINETO);
            }
        } else {
            PathAddPolygon(dc, dev, false);
        }
        return TRUE;
    }
    QRegion clip = EffectiveClip(dc);
    auto pen = PenOf(dc);
    if (NullPen(*pen)) return TRUE;
    QPointF o = Off(dc);
    if (CosmeticPen(*pen)) {
        std::vector<QPoint> pts;
        for (auto& p : dev)
            pts.push_back((p + o).toPoint());
        // The bounds are taken in device coordinates and then shifted like the points, so mask and
        // pts agree.
        Mask m(Bounds(std::vector<QPointF>(dev.begin(), dev.end()), 2)
                   .translated(o.toPoint())
                   .intersected(clip.boundingRect()));
        if (m.Empty()) return TRUE;
        CosmeticPolyline(dc, *pen, pts, false, m);
        PenApply(dc, m, clip, *pen);
        return TRUE;
    }
    QPainterPath path;
    path.moveTo(dev[0] + o);
    for (size_t i = 1; i < dev.size(); ++i)
        path.lineTo(dev[i] + o);
    StrokeSurfacePath(dc, path, clip, *pen);
    return TRUE;
}
} // namespace

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    if (!points || count < 2) return FALSE;
    return WithDcDraw(hdc, [&](DcObj& dc) {
        bool wasOpen = dc.figureOpen;
        dc.figureOpen = false; // Polyline starts its own figure
        BOOL r = DrawPolyline(dc, ToDevice(dc, points, count));
        // Outside a path the flag is put back as it was. Inside one, the state left by the
        // recording must stand, so that later calls can continue the figure.
        if (!PathActive(dc)) dc.figureOpen = wasOpen;
        return r;
    });
}

BOOL PolylineTo(HDC hdc, const POINT* points, DWORD count) {
    if (!points || count == 0) return FALSE;
    return WithDcDraw(hdc, [&](DcObj& dc) {
        std::vector<QPointF> dev{QPointF(LogicalToDevice(dc, dc.st.current.x, dc.st.current.y))};
        auto rest = ToDevice(dc, points, static_cast<int>(count));
        dev.insert(dev.end(), rest.begin(), rest.end());
        // The current position is kept in logical units and moves before drawing, so it advances
        // even if the pen is null or all is clipped.
        dc.st.current = points[count - 1];
        return DrawPolyline(dc, dev);
    });
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous) {
    return WithDcDraw(hdc, [&](DcObj& dc) {
        if (previous) *previous = dc.st.current;
        dc.st.current = POINT{x, y};
        // Ends the open figure, so the next line records its own start point at the new position
        // instead of joining the old figure.
        if (PathActive(dc)) dc.figureOpen = false;
        return TRUE;
    });
}

BOOL LineTo(HDC hdc, int x, int y) {
    return WithDcDraw(hdc, [&](DcObj& dc) {
        std::vector<QPointF> dev{QPointF(LogicalToDevice(dc, dc.st.current.x, dc.st.current.y)),
                                 QPointF(LogicalToDevice(dc, x, y))};
        dc.st.current = POINT{x, y};
        // A one-pixel pen leaves out the end point, so a chain of LineTo calls plots each joint
        // once; with R2_XORPEN a second plot would undo the first.
        return DrawPolyline(dc, dev);
    });
}

namespace {
std::vector<QPointF> FlattenBeziers(const std::vector<QPointF>& pts) {
    QPainterPath p;
    p.moveTo(pts[0]);
    // After the start point, each curve takes two control points and an end point, and that end
    // starts the next curve. Seven points give i = 1 and i = 4, so two curves. The list must not
    // be empty.
    for (size_t i = 1; i + 2 < pts.size(); i += 3)
        p.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
    std::vector<QPointF> out;
    for (const QPolygonF& poly : p.toSubpathPolygons())
        for (const QPointF& q : poly)
            out.push_back(q);
    return out;
}
} // namespace

BOOL PolyBezier(HDC hdc, const POINT* points, DWORD count) {
    // One start point plus three per curve: counts of 4, 7 or 10 pass, while 5 or 6 fail.
    if (!points || count < 4 || (count - 1) % 3) return FALSE;
    return WithDcDraw(hdc, [&](DcObj& dc) {
        auto dev = ToDevice(dc, points, static_cast<int>(count));
        if (PathActive(dc)) {
            // The path keeps the control points themselves rather than flattened lines, with one
            // PT_MOVETO followed by PT_BEZIERTO for all the others.
            dc.pathPts.push_back(dev[0]);
            dc.pathTypes.push_back(PT_MOVETO);
            for (size_t i = 1; i < dev.size(); ++i) {
                dc.pathPts.push_back(dev[i]);
                dc.pathTypes.push_back(PT_BEZIERTO);
            }
            dc.figureOpen = true;
            return TRUE;
        }
        bool wasOpen = dc.figureOpen;
        BOOL r = DrawPolyline(dc, FlattenBeziers(dev));
        dc.figureOpen = wasOpen;
        return r;
    });
}

BOOL PolyBezierTo(HDC hdc, const POINT* points, DWORD count) {
    // The start point is the current position, so count is a plain multiple of three, unlike in
    // PolyBezier.
    if (!points || count < 3 || count % 3) return FALSE;
    return WithDcDraw(hdc, [&](DcObj& dc) {
        std::vector<QPointF> dev{QPointF(LogicalToDevice(dc, dc.st.current.x, dc.st.current.y))};
        auto rest = ToDevice(dc, points, static_cast<int>(count));
        dev.insert(dev.end(), rest.begin(), rest.end());
        dc.st.current = points[count - 1];
        if (PathActive(dc)) {
            // In an open figure the start is already the last recorded point; a second PT_MOVETO
            // would split the figure.
            if (!dc.figureOpen) {
                dc.pathPts.push_back(dev[0]);
                dc.pathTypes.push_back(PT_MOVETO);
            }
            for (size_t i = 1; i < dev.size(); ++i) {
                dc.pathPts.push_back(dev[i]);
                dc.pathTypes.push_back(PT_BEZIERTO);
            }
            dc.figureOpen = true;
            return TRUE;
        }
        return DrawPolyline(dc, FlattenBeziers(dev));
    });
}

namespace {
qreal AngleOf(QPointF c, qreal rx, qreal ry, int x, int y) {
    // The angle is in degrees, with y negated because device y grows downward while Qt's angles
    // run counterclockwise. Dividing by the radii gives the angle on the ellipse as Qt counts it:
    // with centre (100, 50), rx 100 and ry 50, point (200, 0) is at 45 degrees. The tiny minimum
    // avoids dividing by zero for a flat box.
    return std::atan2(-(y - c.y()) / std::max<qreal>(ry, 1e-9), (x - c.x()) / std::max<qreal>(rx, 1e-9)) *
           180 / M_PI;
}
BOOL ArcCommon(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye, bool pie) {
    return WithDcDraw(hdc, [&](DcObj& dc) {
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
        QPointF o = Off(dc);
        QPoint a = LogicalToDevice(dc, l, t), bb = LogicalToDevice(dc, r, b);
        QPoint ps = LogicalToDevice(dc, xs, ys), pe = LogicalToDevice(dc, xe, ye);
        QRectF box(a, bb);
        QPointF c = box.center();
        qreal rx = box.width() / 2, ry = box.height() / 2;
        qreal a0 = AngleOf(c, rx, ry, ps.x(), ps.y()), a1 = AngleOf(c, rx, ry, pe.x(), pe.y());
        qreal sweep = a1 - a0;
        // From 90 to 0 degrees the difference is -90, so the sweep becomes 270. Equal angles give
        // 360, the whole ellipse.
        if (sweep <= 0) sweep += 360; // counterclockwise from start to end
        QPainterPath path;
        if (pie) {
            // Starting at the centre makes arcTo add the first radius and closeSubpath the second.
            // A plain arc uses arcMoveTo instead, so no line leads to its start.
            path.moveTo(c);
            path.arcTo(box, a0, sweep);
            path.closeSubpath();
        } else {
            path.arcMoveTo(box, a0);
            path.arcTo(box, a0, sweep);
        }
        if (PathActive(dc)) {
            PathAddQPainterPath(dc, path);
            return TRUE;
        }
        QRegion clip = EffectiveClip(dc);
        QPainterPath sp = path.translated(o);
        // Only a pie encloses an area; an arc is stroked and never filled.
        if (pie) FillSurfacePath(dc, sp, clip);
        StrokeSurfacePath(dc, sp, clip, *PenOf(dc));
        return TRUE;
    });
}
} // namespace

BOOL Arc(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return ArcCommon(hdc, l, t, r, b, xs, ys, xe, ye, false);
}
BOOL Pie(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return ArcCommon(hdc, l, t, r, b, xs, ys, xe, ye, true);
}

// ---- edges ----

namespace {
// Takes a rectangle in logical units. The colour goes to the surface through FillSolid, not Apply,
// so the DC's ROP2 plays no part in edges.
void FillColor(DcObj& dc, QRect r, COLORREF c) {
    BitmapObj* t = dc.Target();
    if (!t || !t->s.Valid() || r.isEmpty()) return;
    QPoint off = LogicalOffset(dc);
    FillSolid(t->s, EffectiveClip(dc).intersected(r.translated(off)), ColorRefToArgb(c));
}
} // namespace

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
    if (!rect) return FALSE;
    return WithDcDraw(hdc, [&](DcObj& dc) {
        RECT r = *rect;
        bool soft = flags & BF_SOFT;
        struct Pair {
            int tl, br;
        };
        // Each ring is a pair of system colour indexes, for top and left and for bottom and right;
        // -1 marks a ring that edge does not ask for.
        auto outer = [&]() -> Pair {
            if (edge & BDR_RAISEDOUTER) return {soft ? COLOR_3DHIGHLIGHT : COLOR_3DLIGHT, COLOR_3DDKSHADOW};
            if (edge & BDR_SUNKENOUTER) return {soft ? COLOR_3DDKSHADOW : COLOR_3DSHADOW, COLOR_3DHIGHLIGHT};
            return {-1, -1};
        }();
        auto inner = [&]() -> Pair {
            if (edge & BDR_RAISEDINNER) return {soft ? COLOR_3DLIGHT : COLOR_3DHIGHLIGHT, COLOR_3DSHADOW};
            if (edge & BDR_SUNKENINNER) return {soft ? COLOR_3DSHADOW : COLOR_3DDKSHADOW, COLOR_3DLIGHT};
            return {-1, -1};
        }();
        if (flags & (BF_FLAT | BF_MONO)) {
            int c = (flags & BF_MONO) ? COLOR_WINDOWFRAME : COLOR_3DSHADOW;
            // Flat and mono styles replace the colours only of rings that exist, so -1 must be
            // carried over.
            outer = {outer.tl >= 0 ? c : -1, outer.tl >= 0 ? c : -1};
            int ci = (flags & BF_MONO) ? COLOR_WINDOW : COLOR_3DFACE;
            inner = {inner.tl >= 0 ? ci : -1, inner.tl >= 0 ? ci : -1};
        }
        if (flags & BF_DIAGONAL) {
            // a line in the shadow colour across the rectangle
            COLORREF c = GetSysColor(outer.br >= 0 ? outer.br : COLOR_3DSHADOW);
            // The line climbs from the bottom left corner for as many pixels as the shorter side
            // has: 6 in a 10 by 6 rectangle. The branch returns at once, so neither BF_MIDDLE nor
            // BF_ADJUST takes effect with it.
            int n = std::min(r.right - r.left, r.bottom - r.top);
            for (int i = 0; i < n; ++i)
                FillColor(dc, QRect(r.left + i, r.bottom - 1 - i, 1, 1), c);
            return TRUE;
        }
        auto band = [&](const Pair& p) {
            if (p.tl < 0) return;
            COLORREF tl = GetSysColor(p.tl), br = GetSysColor(p.br);
            int w = r.right - r.left, h = r.bottom - r.top;
            if (w <= 0 || h <= 0) return;
            if (flags & BF_LEFT) FillColor(dc, QRect(r.left, r.top, 1, h), tl);
            if (flags & BF_TOP) FillColor(dc, QRect(r.left, r.top, w, 1), tl);
            // Right and bottom are painted after left and top, so the two shared corners get the
            // bottom-right colour.
            if (flags & BF_RIGHT) FillColor(dc, QRect(r.right - 1, r.top, 1, h), br);
            if (flags & BF_BOTTOM) FillColor(dc, QRect(r.left, r.bottom - 1, w, 1), br);
            // Only sides that were drawn move inward, so the next ring, the middle and the
            // adjusted rectangle start where this ring ended. With all four sides and both rings,
            // 0..20 by 0..10 becomes 1..19 by 1..9, then 2..18 by 2..8.
            if (flags & BF_LEFT) ++r.left;
            if (flags & BF_TOP) ++r.top;
            if (flags & BF_RIGHT) --r.right;
            if (flags & BF_BOTTOM) --r.bottom;
        };
        band(outer);
        band(inner);
        if (flags & BF_MIDDLE)
            FillColor(dc, QRect(r.left, r.top, r.right - r.left, r.bottom - r.top),
                      GetSysColor((flags & BF_MONO) ? COLOR_WINDOW : COLOR_3DFACE));
        if (flags & BF_ADJUST) *rect = r;
        return TRUE;
    });
}

void Draw3dRect(HDC hdc, int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
    WithDcDraw(hdc, [&](DcObj& dc) {
        // The top and left bars stop one pixel short, which leaves the top right and bottom left
        // corners to the bottomRight bars.
        FillColor(dc, QRect(x, y, cx - 1, 1), topLeft);
        FillColor(dc, QRect(x, y, 1, cy - 1), topLeft);
        FillColor(dc, QRect(x + cx - 1, y, 1, cy), bottomRight);
        FillColor(dc, QRect(x, y + cy - 1, cx, 1), bottomRight);
        return TRUE;
    });
}

// ---- region drawing (regions are in logical units) ----

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH hbrush) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    auto r = FindAs<RegionObj>(region, Kind::Region);
    auto b = FindAs<BrushObj>(hbrush, Kind::Brush);
    if (!dc || !r || !b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // translated() returns a copy, so the caller's region keeps its logical position and can be
    // used again.
    FillWithBrush(*dc, EffectiveClip(*dc).intersected(r->rgn.translated(LogicalOffset(*dc))), *b);
    return TRUE;
}

BOOL PaintRgn(HDC hdc, HRGN region) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) return FALSE;
    auto b = BrushOf(*dc);
    // FillRgn takes the GDI lock again while it is held here, so LockGdi must allow nested locking
    // on one thread.
    return FillRgn(hdc, region, static_cast<HBRUSH>(b->handle));
}

BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH hbrush, int w, int h) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    auto r = FindAs<RegionObj>(region, Kind::Region);
    auto b = FindAs<BrushObj>(hbrush, Kind::Brush);
    if (!dc || !r || !b || w < 0 || h < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // inner keeps the pixels whose neighbours up to w to each side and h above and below all lie
    // in the region; the frame is the rest, so holes are framed too. For a 10 by 10 square with w
    // = 2 and h = 1, inner is 6 by 8, which leaves 100 - 48 = 52 pixels. With w and h both 0 the
    // frame is empty.
    QRegion inner = r->rgn;
    for (int i = 1; i <= w; ++i)
        inner &= r->rgn.translated(i, 0) & r->rgn.translated(-i, 0);
    for (int i = 1; i <= h; ++i)
        inner &= r->rgn.translated(0, i) & r->rgn.translated(0, -i);
    QRegion frame = r->rgn - inner;
    FillWithBrush(*dc, EffectiveClip(*dc).intersected(frame.translated(LogicalOffset(*dc))), *b);
    return TRUE;
}

BOOL InvertRgn(HDC hdc, HRGN region) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    auto r = FindAs<RegionObj>(region, Kind::Region);
    if (!dc || !r) return FALSE;
    BitmapObj* t = dc->Target();
    // A DC with nothing to draw on counts as success; only a bad handle returns FALSE.
    if (!t || !t->s.Valid()) return TRUE;
    QRegion area = EffectiveClip(*dc).intersected(r->rgn.translated(LogicalOffset(*dc)));
    for (const QRect& rc : area)
        for (int y = rc.top(); y <= rc.bottom(); ++y) {
            uint8_t* row = t->s.Row(y);
            for (int x = rc.left(); x <= rc.right(); ++x)
                WritePixel(t->s, row, x, ReadPixel(t->s, row, x) ^ 0xFFFFFFu);
        }
    return TRUE;
}
