// GDI+ paths: figures of lines and Bezier curves with GDI+'s point types,
// transformed, flattened, widened and warped.

#include "platform/gdi/GpInternal.h"

#include <QPainterPathStroker>

#include <cmath>

namespace Gdiplus {

// Walks points and types in step, since types[i] says how points[i] is reached: a start moves, a
// line draws, and a Bezier takes three entries at once. The close flag is an extra bit on a
// figure's last point, so the type is masked before the switch and the flag is tested after it.
// Bounds, hit tests, widening and flattening all go through this conversion, so a change here
// shifts their results too.
QPainterPath GpPath::ToQt() const {
    QPainterPath p;
    p.setFillRule(fillMode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
    size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        BYTE t = types[i];
        QPointF pt(points[i].X, points[i].Y);
        switch (t & PathPointTypePathTypeMask) {
        case PathPointTypeStart:
            p.moveTo(pt);
            break;
        case PathPointTypeLine:
            p.lineTo(pt);
            break;
        case PathPointTypeBezier:
            // A curve needs this point and the next two. At i = 4 in a path of 7 points, 4, 5 and
            // 6 form the curve and the loop goes on at 7.
            if (i + 2 < n) {
                p.cubicTo(pt, QPointF(points[i + 1].X, points[i + 1].Y),
                          QPointF(points[i + 2].X, points[i + 2].Y));
                i += 2;
                // The close flag sits on the curve's end point, not on its first control point, so
                // the type is read again after the skip. Without this a closed curve would stay
                // open.
                t = types[i];
            } else {
                // With fewer than three entries left there is no whole curve, so the point is
                // joined by a straight line and nothing is read past the end.
                p.lineTo(pt);
            }
            break;
        }
        if (t & PathPointTypeCloseSubpath) p.closeSubpath();
    }
    return p;
}

// Copies Qt's elements one for one and settles each figure when the next move, or the end of the
// path, shows that it is complete. Qt closes a subpath by drawing back to its start, while this
// format closes by a flag, and `finish` converts the one into the other. Points already in the
// path are left alone, because figureStart begins at the current size.
void GpPath::Append(const QPainterPath& path, bool closeAll) {
    size_t figureStart = points.size();
    auto finish = [&]() {
        if (points.size() <= figureStart) return;
        if (points.size() == figureStart + 1) { // a lone move adds no figure
            points.pop_back();
            types.pop_back();
            return;
        }
        // A move to (0,0) with lines to (10,0), (10,10) and (0,0) has returned to its start: the
        // fourth point is dropped and (10,10) gets the close flag. The small tolerance absorbs
        // rounding from qreal to REAL. Only a line's end point may be dropped; removing the end of
        // a curve would leave a group of two Bezier points.
        PointF a = points[figureStart], b = points.back();
        bool returned = points.size() > figureStart + 1 && std::abs(a.X - b.X) < 1e-4f &&
                        std::abs(a.Y - b.Y) < 1e-4f &&
                        (types.back() & PathPointTypePathTypeMask) == PathPointTypeLine;
        if (returned) {
            points.pop_back();
            types.pop_back();
        }
        // A figure ending in a curve never counts as returned, even when it meets its start, so
        // outlines such as ellipses depend on closeAll for their flag.
        if (returned || closeAll) types.back() |= PathPointTypeCloseSubpath;
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        QPainterPath::Element e = path.elementAt(i);
        PointF pt(static_cast<REAL>(e.x), static_cast<REAL>(e.y));
        switch (e.type) {
        case QPainterPath::MoveToElement:
            finish();
            figureStart = points.size();
            points.push_back(pt);
            types.push_back(PathPointTypeStart);
            break;
        case QPainterPath::LineToElement:
            points.push_back(pt);
            types.push_back(PathPointTypeLine);
            break;
        // Qt stores a cubic as one CurveTo element and two CurveToData elements, each holding one
        // point. That matches the three Bezier entries used here, so no regrouping is needed.
        case QPainterPath::CurveToElement:
        case QPainterPath::CurveToDataElement:
            points.push_back(pt);
            types.push_back(PathPointTypeBezier);
            break;
        }
    }
    // No move follows the last figure, so it has to be finished here.
    finish();
    newFigure = true;
}

namespace {

// Keeps points and types the same length, which ToQt and the figure loops rely on when they index
// both with one counter.
void AddPoint(GpPath& p, PointF pt, BYTE type) {
    p.points.push_back(pt);
    p.types.push_back(type);
}

// Starts a figure, or joins the open one with a line to `first`.
void Begin(GpPath& p, PointF first) {
    // Lines (0,0)-(10,0) and (10,0)-(10,10) added in turn give three points, not four: the second
    // line starts exactly where the first ended, so no joining line of zero length is added. After
    // a close or an explicit figure start, newFigure is set and the same point would open a
    // separate figure.
    if (p.newFigure || p.points.empty()) {
        AddPoint(p, first, PathPointTypeStart);
        p.newFigure = false;
        return;
    }
    PointF last = p.points.back();
    if (last.X != first.X || last.Y != first.Y) AddPoint(p, first, PathPointTypeLine);
}

// The flag goes on the last point present, and newFigure makes the next open segment start afresh
// instead of joining the closed figure. On an empty path only newFigure changes.
void CloseFigure(GpPath& p) {
    if (!p.types.empty()) p.types.back() |= PathPointTypeCloseSubpath;
    p.newFigure = true;
}

// Adds a Qt path's elements continuing the current figure (no close).
void AddOpen(GpPath& p, const QPainterPath& q) {
    // A move goes through Begin, so an arc added to an open figure is connected to it by a line.
    // Append would start a separate figure instead.
    for (int i = 0; i < q.elementCount(); ++i) {
        QPainterPath::Element e = q.elementAt(i);
        PointF pt(static_cast<REAL>(e.x), static_cast<REAL>(e.y));
        if (e.type == QPainterPath::MoveToElement)
            Begin(p, pt);
        else if (e.type == QPainterPath::LineToElement)
            AddPoint(p, pt, PathPointTypeLine);
        else
            AddPoint(p, pt, PathPointTypeBezier);
    }
}

// Replaces curves by short lines and carries the fill rule over, since a new QPainterPath would
// otherwise fall back to Qt's odd-even default.
QPainterPath Flattened(const QPainterPath& path) {
    QPainterPath out;
    out.setFillRule(path.fillRule());
    for (const QPolygonF& poly : path.toSubpathPolygons()) {
        out.moveTo(poly.first());
        for (qsizetype i = 1; i < poly.size(); ++i)
            out.lineTo(poly[i]);
    }
    return out;
}

// The figures of a path, flattened to polylines, with their closed flags.
struct Figure {
    // One source figure as a polyline. The closed state is held apart from the points because
    // flattening changes their number, and Rebuild must put the flag on whichever point ends up
    // last.
    std::vector<QPointF> pts;
    bool closed = false;
};
// Cuts the path at each start point and flattens every piece by itself, so a result stays matched
// to its own figure's closed state. It returns new data and leaves the path untouched, which lets
// callers pass the result to Rebuild on that same path.
std::vector<Figure> FlatFigures(const GpPath& path, const QTransform* m) {
    std::vector<Figure> out;
    size_t n = path.points.size(), i = 0;
    while (i < n) {
        size_t start = i;
        size_t end = i + 1;
        // The search begins one past the figure's first point, so each pass takes at least one
        // point and the outer loop always advances.
        while (end < n && (path.types[end] & PathPointTypePathTypeMask) != PathPointTypeStart)
            ++end;
        GpPath one;
        one.points.assign(path.points.begin() + static_cast<ptrdiff_t>(start),
                          path.points.begin() + static_cast<ptrdiff_t>(end));
        one.types.assign(path.types.begin() + static_cast<ptrdiff_t>(start),
                         path.types.begin() + static_cast<ptrdiff_t>(end));
        Figure f;
        f.closed = (one.types.back() & PathPointTypeCloseSubpath) != 0;
        // With the flag left on, ToQt would add a closing line and the polyline would end in a
        // repeat of its first point. The state is already saved in `closed`.
        one.types.back() &= static_cast<BYTE>(~PathPointTypeCloseSubpath);
        QPainterPath q = one.ToQt();
        // The matrix is applied before flattening, so curves are split at their transformed size;
        // an enlarged curve does not show the coarse segments of the small one.
        if (m) q = m->map(q);
        for (const QPolygonF& poly : q.toSubpathPolygons())
            for (const QPointF& pt : poly)
                f.pts.push_back(pt);
        out.push_back(f);
        i = end;
    }
    return out;
}

// Replaces all points but keeps the fill mode. Figures that flattened to nothing are skipped,
// which also guarantees a last point to take the close flag.
void Rebuild(GpPath& path, const std::vector<Figure>& figures) {
    path.points.clear();
    path.types.clear();
    for (const Figure& f : figures) {
        if (f.pts.empty()) continue;
        for (size_t k = 0; k < f.pts.size(); ++k)
            AddPoint(path, PointF(static_cast<REAL>(f.pts[k].x()), static_cast<REAL>(f.pts[k].y())),
                     k == 0 ? PathPointTypeStart : PathPointTypeLine);
        if (f.closed) path.types.back() |= PathPointTypeCloseSubpath;
    }
    path.newFigure = true;
}

} // namespace

namespace DllExports {

Status GdipCreatePath(GpFillMode mode, GpPath** path) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!path || (mode != FillModeAlternate && mode != FillModeWinding)) return InvalidParameter;
    *path = new GpPath;
    (*path)->fillMode = mode;
    return Ok;
}
Status GdipCreatePath2(GDIPCONST GpPointF* points, GDIPCONST BYTE* types, INT count, GpFillMode mode,
                       GpPath** path) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!path || count < 0 || (count > 0 && (!points || !types))) return InvalidParameter;
    auto* p = new GpPath;
    p->fillMode = mode;
    p->points.assign(points, points + count);
    p->types.assign(types, types + count);
    // The next segment joins the last figure only if the given data leaves it open. With no
    // points, or a closed last point, it must start a new one.
    p->newFigure = count == 0 || (types[count - 1] & PathPointTypeCloseSubpath);
    *path = p;
    return Ok;
}
Status GdipClonePath(GpPath* path, GpPath** clone) {
    if (!path || !clone) return InvalidParameter;
    *clone = new GpPath(*path);
    return Ok;
}
Status GdipDeletePath(GpPath* path) {
    // Deleting null does nothing, but the caller still gets InvalidParameter for it.
    delete path;
    return path ? Ok : InvalidParameter;
}
Status GdipResetPath(GpPath* path) {
    if (!path) return InvalidParameter;
    path->points.clear();
    path->types.clear();
    path->newFigure = true;
    // Reset also returns the fill mode to alternate, so a winding path must have its mode set
    // again.
    path->fillMode = FillModeAlternate;
    return Ok;
}
Status GdipGetPointCount(GpPath* path, INT* count) {
    if (!path || !count) return InvalidParameter;
    *count = static_cast<INT>(path->points.size());
    return Ok;
}
Status GdipGetPathTypes(GpPath* path, BYTE* types, INT count) {
    // `count` is the room in the caller's array. A larger array is accepted and its tail left
    // unwritten; a smaller one gets nothing at all.
    if (!path || !types || count < static_cast<INT>(path->types.size())) return InvalidParameter;
    std::copy(path->types.begin(), path->types.end(), types);
    return Ok;
}
Status GdipGetPathPoints(GpPath* path, GpPointF* points, INT count) {
    if (!path || !points || count < static_cast<INT>(path->points.size())) return InvalidParameter;
    std::copy(path->points.begin(), path->points.end(), points);
    return Ok;
}
Status GdipGetPathFillMode(GpPath* path, GpFillMode* mode) {
    if (!path || !mode) return InvalidParameter;
    *mode = path->fillMode;
    return Ok;
}
Status GdipSetPathFillMode(GpPath* path, GpFillMode mode) {
    if (!path || (mode != FillModeAlternate && mode != FillModeWinding)) return InvalidParameter;
    path->fillMode = mode;
    return Ok;
}
Status GdipGetPathLastPoint(GpPath* path, GpPointF* point) {
    if (!path || !point || path->points.empty()) return InvalidParameter;
    *point = path->points.back();
    return Ok;
}
Status GdipStartPathFigure(GpPath* path) {
    if (!path) return InvalidParameter;
    // Ends the current figure without closing it: no flag is set on its last point.
    path->newFigure = true;
    return Ok;
}
Status GdipClosePathFigure(GpPath* path) {
    if (!path) return InvalidParameter;
    CloseFigure(*path);
    return Ok;
}
Status GdipClosePathFigures(GpPath* path) {
    if (!path) return InvalidParameter;
    // A figure's last point is the one before a start point or before the end of the path. For
    // start, line, line, start, line, the flags go on indexes 2 and 4. An empty path never enters
    // the loop.
    for (size_t i = 1; i <= path->types.size(); ++i)
        if (i == path->types.size() || (path->types[i] & PathPointTypePathTypeMask) == PathPointTypeStart)
            path->types[i - 1] |= PathPointTypeCloseSubpath;
    path->newFigure = true;
    return Ok;
}
Status GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2) {
    if (!path) return InvalidParameter;
    Begin(*path, PointF(x1, y1));
    AddPoint(*path, PointF(x2, y2), PathPointTypeLine);
    return Ok;
}
Status GdipAddPathLineI(GpPath* path, INT x1, INT y1, INT x2, INT y2) {
    return GdipAddPathLine(path, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2),
                           static_cast<REAL>(y2));
}
Status GdipAddPathLine2(GpPath* path, GDIPCONST GpPointF* points, INT count) {
    if (!path || !points || count < 1) return InvalidParameter;
    Begin(*path, points[0]);
    for (INT i = 1; i < count; ++i)
        AddPoint(*path, points[i], PathPointTypeLine);
    return Ok;
}
Status GdipAddPathLine2I(GpPath* path, GDIPCONST GpPoint* points, INT count) {
    // The points are checked here because they are read before the call; the path is checked by
    // the REAL version.
    if (!points || count < 1) return InvalidParameter;
    std::vector<PointF> f;
    for (INT i = 0; i < count; ++i)
        f.push_back(PointF(static_cast<REAL>(points[i].X), static_cast<REAL>(points[i].Y)));
    return GdipAddPathLine2(path, f.data(), count);
}
Status GdipAddPathArc(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL start, REAL sweep) {
    // The arc joins an open figure and leaves it open. Start 0 with sweep 90 runs from the right
    // edge of the rectangle to its bottom.
    if (!path || width <= 0 || height <= 0) return InvalidParameter;
    QPainterPath q;
    QRectF r(x, y, width, height);
    // GDI+ measures angles clockwise on screen; Qt counterclockwise
    q.arcMoveTo(r, -start);
    q.arcTo(r, -start, -sweep);
    AddOpen(*path, q);
    return Ok;
}
Status GdipAddPathBezier(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4,
                         REAL y4) {
    if (!path) return InvalidParameter;
    Begin(*path, PointF(x1, y1));
    AddPoint(*path, PointF(x2, y2), PathPointTypeBezier);
    AddPoint(*path, PointF(x3, y3), PathPointTypeBezier);
    AddPoint(*path, PointF(x4, y4), PathPointTypeBezier);
    return Ok;
}
Status GdipAddPathBeziers(GpPath* path, GDIPCONST GpPointF* points, INT count) {
    // The first point begins the chain and each curve adds three more, so 4, 7 or 10 points are
    // valid and 5 or 6 are not.
    if (!path || !points || count < 4 || (count - 1) % 3) return InvalidParameter;
    Begin(*path, points[0]);
    for (INT i = 1; i < count; ++i)
        AddPoint(*path, points[i], PathPointTypeBezier);
    return Ok;
}
Status GdipAddPathRectangle(GpPath* path, REAL x, REAL y, REAL width, REAL height) {
    if (!path) return InvalidParameter;
    // An empty rectangle succeeds and adds nothing, so one among several does not stop the others.
    if (width <= 0 || height <= 0) return Ok;
    // A start point is added directly instead of through Begin, so the rectangle is never joined
    // to a figure that was open before it.
    AddPoint(*path, PointF(x, y), PathPointTypeStart);
    AddPoint(*path, PointF(x + width, y), PathPointTypeLine);
    AddPoint(*path, PointF(x + width, y + height), PathPointTypeLine);
    AddPoint(*path, PointF(x, y + height), PathPointTypeLine);
    CloseFigure(*path);
    return Ok;
}
Status GdipAddPathRectangleI(GpPath* path, INT x, INT y, INT width, INT height) {
    return GdipAddPathRectangle(path, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                                static_cast<REAL>(height));
}
Status GdipAddPathRectangles(GpPath* path, GDIPCONST GpRectF* rects, INT count) {
    if (!path || !rects || count < 0) return InvalidParameter;
    for (INT i = 0; i < count; ++i)
        GdipAddPathRectangle(path, rects[i].X, rects[i].Y, rects[i].Width, rects[i].Height);
    return Ok;
}
Status GdipAddPathEllipse(GpPath* path, REAL x, REAL y, REAL width, REAL height) {
    if (!path) return InvalidParameter;
    QPainterPath q;
    q.addEllipse(QRectF(x, y, width, height));
    GpPath tmp;
    // The ellipse ends in a curve, so `true` is what gets it closed.
    tmp.Append(q, true);
    path->points.insert(path->points.end(), tmp.points.begin(), tmp.points.end());
    path->types.insert(path->types.end(), tmp.types.begin(), tmp.types.end());
    path->newFigure = true;
    return Ok;
}
Status GdipAddPathEllipseI(GpPath* path, INT x, INT y, INT width, INT height) {
    return GdipAddPathEllipse(path, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                              static_cast<REAL>(height));
}
Status GdipAddPathPie(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL start, REAL sweep) {
    if (!path || width <= 0 || height <= 0) return InvalidParameter;
    QRectF r(x, y, width, height);
    QPainterPath q;
    q.moveTo(r.center());
    q.arcTo(r, -start, -sweep);
    // This leads the outline back to the centre. Append then drops the repeated centre point and
    // sets the close flag on the end of the arc.
    q.closeSubpath();
    GpPath tmp;
    tmp.Append(q, true);
    path->points.insert(path->points.end(), tmp.points.begin(), tmp.points.end());
    path->types.insert(path->types.end(), tmp.types.begin(), tmp.types.end());
    path->newFigure = true;
    return Ok;
}
Status GdipAddPathPolygon(GpPath* path, GDIPCONST GpPointF* points, INT count) {
    if (!path || !points || count < 3) return InvalidParameter;
    AddPoint(*path, points[0], PathPointTypeStart);
    for (INT i = 1; i < count; ++i)
        AddPoint(*path, points[i], PathPointTypeLine);
    CloseFigure(*path);
    return Ok;
}
Status GdipAddPathPolygonI(GpPath* path, GDIPCONST GpPoint* points, INT count) {
    if (!points || count < 3) return InvalidParameter;
    std::vector<PointF> f;
    for (INT i = 0; i < count; ++i)
        f.push_back(PointF(static_cast<REAL>(points[i].X), static_cast<REAL>(points[i].Y)));
    return GdipAddPathPolygon(path, f.data(), count);
}
Status GdipAddPathPath(GpPath* path, GDIPCONST GpPath* added, BOOL connect) {
    if (!path || !added) return InvalidParameter;
    if (added->points.empty()) return Ok;
    size_t at = path->points.size();
    // Joining needs an open figure to join to; otherwise the added figures keep their own start
    // points.
    bool joinFirst = connect && !path->newFigure && !path->points.empty();
    GpPath copy = *added; // the same object may be added to itself
    path->points.insert(path->points.end(), copy.points.begin(), copy.points.end());
    path->types.insert(path->types.end(), copy.types.begin(), copy.types.end());
    // Only the type bits change from start to line, so other flags on that point survive. `at` is
    // the old size and thus the index of the first added point.
    if (joinFirst) path->types[at] = PathPointTypeLine | (path->types[at] & ~PathPointTypePathTypeMask);
    // If the added path ends in an open figure, later segments continue it.
    path->newFigure = copy.newFigure;
    return Ok;
}
Status GdipGetPathWorldBounds(GpPath* path, GpRectF* bounds, GDIPCONST GpMatrix* matrix,
                              GDIPCONST GpPen* pen) {
    if (!path || !bounds) return InvalidParameter;
    if (path->points.empty()) {
        *bounds = RectF();
        return Ok;
    }
    QPainterPath q = path->ToQt();
    if (matrix) q = matrix->t.map(q);
    QRectF b = q.boundingRect();
    if (pen) {
        // Half the pen lies on each side of the outline, with a width of at least 1. A 10 by 10
        // box at (0,0) with a pen of width 4 gives (-2,-2) and a size of 14 by 14.
        qreal half = std::max<qreal>(pen->width, 1) / 2;
        b.adjust(-half, -half, half, half);
    }
    *bounds = RectF(static_cast<REAL>(b.x()), static_cast<REAL>(b.y()), static_cast<REAL>(b.width()),
                    static_cast<REAL>(b.height()));
    return Ok;
}
Status GdipGetPathWorldBoundsI(GpPath* path, GpRect* bounds, GDIPCONST GpMatrix* matrix,
                               GDIPCONST GpPen* pen) {
    if (!bounds) return InvalidParameter;
    RectF f;
    Status s = GdipGetPathWorldBounds(path, &f, matrix, pen);
    if (s == Ok) {
        // Rounds outward so the whole area stays covered: left 1.2 and right 3.7 become x = 1 and
        // width 4 - 1 = 3. Rounding the width alone could cut off the right edge.
        INT x = static_cast<INT>(std::floor(f.X)), y = static_cast<INT>(std::floor(f.Y));
        *bounds = Rect(x, y, static_cast<INT>(std::ceil(f.GetRight())) - x,
                       static_cast<INT>(std::ceil(f.GetBottom())) - y);
    }
    return s;
}
Status GdipTransformPath(GpPath* path, GpMatrix* matrix) {
    if (!path) return InvalidParameter;
    if (!matrix) return Ok;
    // Mapping the control points is enough to transform a curve under an affine matrix, so curves
    // stay curves and the types need no change.
    for (PointF& p : path->points) {
        QPointF q = matrix->t.map(QPointF(p.X, p.Y));
        p = PointF(static_cast<REAL>(q.x()), static_cast<REAL>(q.y()));
    }
    return Ok;
}
Status GdipFlattenPath(GpPath* path, GpMatrix* matrix, REAL) {
    if (!path) return InvalidParameter;
    Rebuild(*path, FlatFigures(*path, matrix ? &matrix->t : nullptr));
    return Ok;
}
Status GdipWidenPath(GpPath* path, GpPen* pen, GpMatrix* matrix, REAL) {
    if (!path || !pen) return InvalidParameter;
    if (path->points.empty()) return OutOfMemory; // as GDI+ answers for an empty path
    QPainterPath q = path->ToQt();
    if (matrix) q = matrix->t.map(q);
    QPen qp = pen->ToQt();
    QPainterPathStroker stroker(qp);
    // the outline as figures that fill correctly with either fill mode
    QPainterPath outline = Flattened(stroker.createStroke(q)).simplified();
    // The old points may go only now, since the outline was computed from them. The fill mode
    // stays as it was.
    path->points.clear();
    path->types.clear();
    path->Append(outline, true);
    return Ok;
}
Status GdipWarpPath(GpPath* path, GpMatrix* matrix, GDIPCONST GpPointF* pts, INT count, REAL sx, REAL sy,
                    REAL sw, REAL sh, WarpMode mode, REAL) {
    if (!path || !pts || (count != 3 && count != 4) || sw == 0 || sh == 0) return InvalidParameter;
    QPointF p0(pts[0].X, pts[0].Y), p1(pts[1].X, pts[1].Y), p2(pts[2].X, pts[2].Y);
    // Three points describe a parallelogram and the fourth corner follows from them: (0,0), (10,0)
    // and (0,5) give (10,5).
    QPointF p3 = count == 4 ? QPointF(pts[3].X, pts[3].Y) : p1 + p2 - p0;
    QTransform persp;
    // The corners arrive as two rows, while quadToQuad needs them in order around the shape, hence
    // p3 before p2. If Qt finds no such mapping, the bilinear formula below is used instead.
    bool havePersp =
        mode == WarpModePerspective &&
        QTransform::quadToQuad(QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)}),
                               QPolygonF({p0, p1, p3, p2}), persp);
    auto figures = FlatFigures(*path, matrix ? &matrix->t : nullptr);
    for (Figure& f : figures) {
        for (QPointF& q : f.pts) {
            // Position within the source rectangle, 0 to 1 across each side. The zero check on sw
            // and sh above protects these divisions.
            qreal u = (q.x() - sx) / sw, v = (q.y() - sy) / sh;
            if (havePersp)
                q = persp.map(QPointF(u, v));
            else
                q = (1 - u) * (1 - v) * p0 + u * (1 - v) * p1 + (1 - u) * v * p2 + u * v * p3;
        }
    }
    Rebuild(*path, figures);
    return Ok;
}
Status GdipIsVisiblePathPoint(GpPath* path, REAL x, REAL y, GpGraphics*, BOOL* result) {
    // The fill mode decides about overlaps: a point inside two nested rectangles is outside in
    // alternate mode and inside in winding mode.
    if (!path || !result) return InvalidParameter;
    *result = path->ToQt().contains(QPointF(x, y)) ? TRUE : FALSE;
    return Ok;
}
Status GdipIsOutlineVisiblePathPoint(GpPath* path, REAL x, REAL y, GpPen* pen, GpGraphics*, BOOL* result) {
    if (!path || !pen || !result) return InvalidParameter;
    // Tests against the area the pen's stroke would cover, so a point in the middle of a large
    // figure, away from its edges, is not a hit.
    QPainterPathStroker stroker(pen->ToQt());
    *result = stroker.createStroke(path->ToQt()).contains(QPointF(x, y)) ? TRUE : FALSE;
    return Ok;
}

} // namespace DllExports
} // namespace Gdiplus
