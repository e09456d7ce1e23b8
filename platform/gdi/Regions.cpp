// Regions: sets of pixels built from rectangles, ellipses, rounded rectangles
// and polygons, combined and tested like GDI's.

#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <cstring>

namespace vek::gdi {

// The pixels whose centres lie inside a path, as a region.
QRegion RegionFromPath(const QPainterPath& path) {
    // The bounds are rounded outward and grown by one pixel on each side, so rounding at the edge
    // cannot cut off a covered pixel. Mask pixel (0, 0) stands for b.topLeft() from here on.
    QRect b = path.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    // A box wider or taller than 32768 pixels gives an empty region rather than a failure, which
    // also bounds the mask's memory.
    if (b.isEmpty() || b.width() > 32768 || b.height() > 32768) return QRegion();
    QImage mask(b.size(), QImage::Format_Grayscale8);
    mask.fill(0);
    {
        // The painter gets its own block so that it has finished with the mask before the rows are
        // read. Antialiasing stays off, as is QPainter's default, so a mask byte is either 0 or
        // fully set and the scan below can test for nonzero.
        QPainter p(&mask);
        p.translate(-b.topLeft());
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(path);
    }
    // Each row is cut into maximal runs of set pixels, one rectangle per run. With b.left() = 10,
    // a row 0 0 255 255 255 0 gives x = 12, width 3. Scanning top to bottom and left to right
    // yields sorted rectangles that neither overlap nor touch sideways, which QRegion::setRects
    // relies on.
    QList<QRect> rects;
    for (int y = 0; y < mask.height(); ++y) {
        const uint8_t* row = mask.constScanLine(y);
        int x = 0;
        while (x < mask.width()) {
            while (x < mask.width() && !row[x])
                ++x;
            int start = x;
            while (x < mask.width() && row[x])
                ++x;
            if (x > start) rects.push_back(QRect(b.left() + start, b.top() + y, x - start, 1));
        }
    }
    QRegion r;
    r.setRects(rects.constData(), static_cast<int>(rects.size()));
    return r;
}

namespace {

// The shared last step of the creating functions: the pixel set goes into a new RegionObj, and the
// handle comes from the object table.
HRGN NewRegion(const QRegion& r) {
    auto o = std::make_shared<RegionObj>();
    o->rgn = r;
    return static_cast<HRGN>(InsertObject(o));
}

// Classifies by the number of rectangles QRegion needs, so an L shape, which takes two, is
// COMPLEXREGION.
int RgnKind(const QRegion& r) {
    if (r.isEmpty()) return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Accepts corners in either order and treats right and bottom as exclusive. Norm(10, 5, 4, 8)
// becomes left 4, top 5, width 6, height 3; equal edges give an empty rectangle.
QRect Norm(int l, int t, int r, int b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    return QRect(l, t, r - l, b - t);
}

} // namespace
} // namespace vek::gdi

using namespace vek::gdi;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    QRect r = Norm(left, top, right, bottom);
    // A rectangle without area still produces a valid handle, to an empty region; it is not an
    // error.
    return NewRegion(r.isEmpty() ? QRegion() : QRegion(r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) return nullptr;
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    QRect r = Norm(left, top, right, bottom);
    QPainterPath p;
    p.addEllipse(QRectF(r));
    return NewRegion(r.isEmpty() ? QRegion() : RegionFromPath(p));
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) {
    if (!rect) return nullptr;
    return CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height) {
    QRect r = Norm(left, top, right, bottom);
    if (r.isEmpty()) return NewRegion(QRegion());
    QPainterPath p;
    // width and height are the full axes of the corner ellipse, hence the halving. Each radius is
    // capped at half the box: a width of 30 on a box 10 wide gives min(15, 5) = 5.
    qreal rx = std::min<qreal>(std::abs(width) / 2.0, r.width() / 2.0);
    qreal ry = std::min<qreal>(std::abs(height) / 2.0, r.height() / 2.0);
    p.addRoundedRect(QRectF(r), rx, ry);
    return NewRegion(RegionFromPath(p));
}

HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode) {
    if (!points || !counts || polygons <= 0 || (fillMode != ALTERNATE && fillMode != WINDING)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    QPainterPath path;
    // All polygons share one path, so the fill rule also decides what happens where different
    // polygons overlap: with ALTERNATE, an area covered twice is left out.
    path.setFillRule(fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    const POINT* p = points;
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 2) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        QPolygonF poly;
        for (int k = 0; k < counts[i]; ++k)
            poly << QPointF(p[k].x, p[k].y);
        path.addPolygon(poly);
        path.closeSubpath();
        // The polygons' points lie end to end in one array, so the next one starts right after the
        // points just used.
        p += counts[i];
    }
    return NewRegion(RegionFromPath(path));
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    return CreatePolyPolygonRgn(points, &count, 1, fillMode);
}

HRGN ExtCreateRegion(const void* xform, DWORD count, const RGNDATA* data) {
    if (!data || xform || data->rdh.iType != RDH_RECTANGLES || count < sizeof(RGNDATAHEADER) ||
        count < sizeof(RGNDATAHEADER) + data->rdh.nCount * sizeof(RECT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    QRegion r;
    const auto* rects = reinterpret_cast<const RECT*>(reinterpret_cast<const BYTE*>(data) + data->rdh.dwSize);
    for (DWORD i = 0; i < data->rdh.nCount; ++i) {
        QRect q = Norm(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
        // Rectangles without area are dropped and the others are united, so they may overlap or
        // come in any order.
        if (!q.isEmpty()) r |= q;
    }
    return NewRegion(r);
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
    auto lock = LockGdi();
    auto d = FindAs<RegionObj>(dest, Kind::Region);
    auto a = FindAs<RegionObj>(src1, Kind::Region);
    if (!d || !a) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    // A copy is settled before src2 is looked up, so src2 may be null or stale in this mode.
    if (mode == RGN_COPY) {
        d->rgn = a->rgn;
        return RgnKind(d->rgn);
    }
    auto b = FindAs<RegionObj>(src2, Kind::Region);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    switch (mode) {
    case RGN_AND:
        // The result is computed in full before it is assigned, so dest may be the same region as
        // either source.
        d->rgn = a->rgn & b->rgn;
        break;
    case RGN_OR:
        d->rgn = a->rgn | b->rgn;
        break;
    case RGN_XOR:
        d->rgn = a->rgn ^ b->rgn;
        break;
    case RGN_DIFF:
        d->rgn = a->rgn - b->rgn;
        break;
    // An unknown mode fails with dest unchanged.
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    return RgnKind(d->rgn);
}

int OffsetRgn(HRGN region, int dx, int dy) {
    auto lock = LockGdi();
    auto r = FindAs<RegionObj>(region, Kind::Region);
    if (!r) return ERROR;
    r->rgn.translate(dx, dy);
    return RgnKind(r->rgn);
}

BOOL PtInRegion(HRGN region, int x, int y) {
    auto lock = LockGdi();
    auto r = FindAs<RegionObj>(region, Kind::Region);
    return r && r->rgn.contains(QPoint(x, y)) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN region, const RECT* rect) {
    if (!rect) return FALSE;
    auto lock = LockGdi();
    auto r = FindAs<RegionObj>(region, Kind::Region);
    QRect q = Norm(rect->left, rect->top, rect->right, rect->bottom);
    // Edges that only touch do not count: a rectangle ending at x = 10 misses a region that starts
    // at x = 10.
    return r && !q.isEmpty() && r->rgn.intersects(q) ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto lock = LockGdi();
    auto ra = FindAs<RegionObj>(a, Kind::Region);
    auto rb = FindAs<RegionObj>(b, Kind::Region);
    if (!ra || !rb) return ERROR;
    return ra->rgn == rb->rgn ? TRUE : FALSE;
}

int GetRgnBox(HRGN region, LPRECT rect) {
    auto lock = LockGdi();
    auto r = FindAs<RegionObj>(region, Kind::Region);
    if (!r || !rect) return ERROR;
    if (r->rgn.isEmpty()) {
        *rect = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    // QRect::right() and bottom() name the last pixel inside, while a RECT's are exclusive, hence
    // the + 1. A box at (2, 3) of size 4 by 5 has right() 5 and bottom() 7 and is returned as {2,
    // 3, 6, 8}.
    QRect b = r->rgn.boundingRect();
    *rect = RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    return RgnKind(r->rgn);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    auto lock = LockGdi();
    auto r = FindAs<RegionObj>(region, Kind::Region);
    if (!r) return FALSE;
    QRect q = Norm(left, top, right, bottom);
    // Only the contents are replaced; the handle stays valid and keeps naming the same object.
    r->rgn = q.isEmpty() ? QRegion() : QRegion(q);
    return TRUE;
}

DWORD GetRegionData(HRGN region, DWORD count, RGNDATA* data) {
    auto lock = LockGdi();
    auto r = FindAs<RegionObj>(region, Kind::Region);
    if (!r) return 0;
    DWORD n = static_cast<DWORD>(r->rgn.rectCount());
    DWORD need = sizeof(RGNDATAHEADER) + n * sizeof(RECT);
    // Called with null data, this reports the size to allocate. With the 32-byte header and
    // 16-byte RECT of the Windows layout, three rectangles need 32 + 3 * 16 = 80 bytes.
    if (!data) return need;
    if (count < need) {
        SetLastError(ERROR_MORE_DATA);
        return 0;
    }
    // ExtCreateRegion finds the first rectangle at this offset, so it must match the position of
    // Buffer for the data to be read back.
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = n;
    data->rdh.nRgnSize = n * sizeof(RECT);
    QRect b = r->rgn.boundingRect();
    data->rdh.rcBound = n ? RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1} : RECT{0, 0, 0, 0};
    auto* out = reinterpret_cast<RECT*>(data->Buffer);
    DWORD i = 0;
    for (const QRect& q : r->rgn)
        out[i++] = RECT{q.left(), q.top(), q.right() + 1, q.bottom() + 1};
    return need;
}
