// GDI paths: the figures drawing calls add between BeginPath and EndPath,
// read back with GetPath, filled, stroked or turned into regions.

#include "platform/gdi/GdiInternal.h"

#include <QPainterPathStroker>

#include <cmath>

namespace vek::gdi {

// Records figures as two parallel lists in the DC, device-coordinate points and their PT_ type
// bytes, and later reads, draws or converts them. BeginPath opens the record, EndPath closes it,
// and the calls that use the path refuse one that isn't closed. The adding functions don't test
// that state themselves; PathActive reports it. Filling, stroking and making a region use the path
// up, while FlattenPath and WidenPath replace its points and leave it closed for further use. The
// HDC calls that look up the DC hold the GDI lock until they return.
bool PathActive(const DcObj& dc) {
    return dc.pathState == DcObj::PathState::Open;
}

// Starts a new figure at the first point. A closed triangle is stored as three points: a move, a
// line, and a line with the close flag. The edge back to the start is implied, not stored.
void PathAddPolygon(DcObj& dc, const std::vector<QPointF>& pts, bool closed) {
    if (pts.empty()) return;
    dc.pathPts.push_back(pts[0]);
    dc.pathTypes.push_back(PT_MOVETO);
    for (size_t i = 1; i < pts.size(); ++i) {
        dc.pathPts.push_back(pts[i]);
        dc.pathTypes.push_back(PT_LINETO);
    }
    if (closed) {
        dc.pathTypes.back() |= PT_CLOSEFIGURE;
        dc.figureOpen = false;
    } else {
        dc.figureOpen = true;
    }
}

void PathAddQPainterPath(DcObj& dc, const QPainterPath& path) {
    // every subpath becomes a closed figure; a lone move (Qt starts every path with one) adds nothing
    int n = path.elementCount();
    // Figures already recorded lie before this index and are left alone. An index stays right when
    // push_back moves the storage, as a pointer wouldn't.
    size_t figureStart = dc.pathPts.size();
    auto finish = [&]() {
        size_t count = dc.pathPts.size() - figureStart;
        if (count == 0) return;
        if (count == 1) {
            dc.pathPts.pop_back();
            dc.pathTypes.pop_back();
            return;
        }
        QPointF a = dc.pathPts[figureStart], b = dc.pathPts.back();
        // Qt ends a closed outline by returning to its start, so a rectangle has five points. The
        // fifth is dropped because the close flag draws that edge. A Bezier end point stays, since
        // its curve needs all three points.
        if (count > 2 && std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6 &&
            dc.pathTypes.back() == PT_LINETO) {
            dc.pathPts.pop_back();
            dc.pathTypes.pop_back();
        }
        dc.pathTypes.back() |= PT_CLOSEFIGURE;
    };
    for (int i = 0; i < n; ++i) {
        QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            finish();
            figureStart = dc.pathPts.size();
            dc.pathPts.push_back(QPointF(e.x, e.y));
            dc.pathTypes.push_back(PT_MOVETO);
            break;
        case QPainterPath::LineToElement:
            dc.pathPts.push_back(QPointF(e.x, e.y));
            dc.pathTypes.push_back(PT_LINETO);
            break;
        // Qt splits a cubic into one CurveTo and two data elements, which match the three
        // PT_BEZIERTO points GDI uses.
        case QPainterPath::CurveToElement:
        case QPainterPath::CurveToDataElement:
            dc.pathPts.push_back(QPointF(e.x, e.y));
            dc.pathTypes.push_back(PT_BEZIERTO);
            break;
        }
    }
    finish();
    dc.figureOpen = false;
}

namespace {

QPainterPath ToQt(const DcObj& dc, bool winding) {
    QPainterPath p;
    p.setFillRule(winding ? Qt::WindingFill : Qt::OddEvenFill);
    size_t n = dc.pathPts.size();
    for (size_t i = 0; i < n; ++i) {
        BYTE t = dc.pathTypes[i];
        switch (t & ~PT_CLOSEFIGURE) {
        case PT_MOVETO:
            p.moveTo(dc.pathPts[i]);
            break;
        case PT_LINETO:
            p.lineTo(dc.pathPts[i]);
            break;
        case PT_BEZIERTO:
            // A curve takes three entries: one starting at i = 1 uses 1, 2 and 3, and the loop
            // goes on at 4. The close flag sits on the last of them, so t is read again.
            if (i + 2 < n) {
                p.cubicTo(dc.pathPts[i], dc.pathPts[i + 1], dc.pathPts[i + 2]);
                i += 2;
                t = dc.pathTypes[i];
            }
            break;
        }
        if (t & PT_CLOSEFIGURE) p.closeSubpath();
    }
    return p;
}

void Discard(DcObj& dc) {
    dc.pathState = DcObj::PathState::None;
    dc.pathPts.clear();
    dc.pathTypes.clear();
    dc.figureOpen = false;
}

// Runs f with the lock held, once the DC is found and its path is closed. It is f that decides
// whether the path survives.
template <class F> BOOL WithClosedPath(HDC hdc, F&& f) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (dc->pathState != DcObj::PathState::Closed) {
        SetLastError(ERROR_CAN_NOT_COMPLETE);
        return FALSE;
    }
    return f(*dc);
}

} // namespace

// Fills and strokes a device-coordinate path with the DC's brush and pen (Shapes.cpp).
void FillDevicePath(DcObj& dc, const QPainterPath& path);
void StrokeDevicePath(DcObj& dc, const QPainterPath& path);
QPainterPath WidenDevicePath(const DcObj& dc, const QPainterPath& path);

} // namespace vek::gdi

using namespace vek::gdi;

BOOL BeginPath(HDC hdc) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Discard(*dc);
    dc->pathState = DcObj::PathState::Open;
    return TRUE;
}

BOOL EndPath(HDC hdc) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc || dc->pathState != DcObj::PathState::Open) {
        SetLastError(dc ? ERROR_CAN_NOT_COMPLETE : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    dc->pathState = DcObj::PathState::Closed;
    dc->figureOpen = false;
    return TRUE;
}

BOOL AbortPath(HDC hdc) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Discard(*dc);
    return TRUE;
}

BOOL CloseFigure(HDC hdc) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc || dc->pathState != DcObj::PathState::Open) {
        SetLastError(dc ? ERROR_CAN_NOT_COMPLETE : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A figure with just its starting point has nothing to close. Masking the flag first lets a
    // second call on a closed figure pass harmlessly.
    if (!dc->pathTypes.empty() && (dc->pathTypes.back() & ~PT_CLOSEFIGURE) != PT_MOVETO)
        dc->pathTypes.back() |= PT_CLOSEFIGURE;
    dc->figureOpen = false;
    return TRUE;
}

// Call with count 0 to learn the number of points, then again with buffers at least that large.
// The path is kept, and errors return -1 with nothing written to the buffers.
int GetPath(HDC hdc, LPPOINT points, LPBYTE types, int count) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (dc->pathState != DcObj::PathState::Closed) {
        SetLastError(ERROR_CAN_NOT_COMPLETE);
        return -1;
    }
    int n = static_cast<int>(dc->pathPts.size());
    if (count == 0) return n;
    if (count < n || !points || !types) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        // Rounds to whole device units, then moves the origin: a device x of 110.4 with viewport
        // origin 100 and window origin 5 gives 110 - 100 + 5 = 15.
        const QPointF& p = dc->pathPts[static_cast<size_t>(i)];
        // device -> logical
        points[i].x = static_cast<LONG>(std::lround(p.x())) - dc->st.viewportOrg.x + dc->st.windowOrg.x;
        points[i].y = static_cast<LONG>(std::lround(p.y())) - dc->st.viewportOrg.y + dc->st.windowOrg.y;
        types[i] = dc->pathTypes[static_cast<size_t>(i)];
    }
    return n;
}

BOOL FillPath(HDC hdc) {
    return WithClosedPath(hdc, [](DcObj& dc) {
        QPainterPath p = ToQt(dc, dc.st.polyFillMode == WINDING);
        // ToQt must run before this, because Discard empties the lists. By the time the shape code
        // draws, the DC has no path open.
        Discard(dc);
        FillDevicePath(dc, p);
        return TRUE;
    });
}

BOOL StrokePath(HDC hdc) {
    return WithClosedPath(hdc, [](DcObj& dc) {
        QPainterPath p = ToQt(dc, true);
        Discard(dc);
        StrokeDevicePath(dc, p);
        return TRUE;
    });
}

BOOL StrokeAndFillPath(HDC hdc) {
    return WithClosedPath(hdc, [](DcObj& dc) {
        QPainterPath p = ToQt(dc, dc.st.polyFillMode == WINDING);
        Discard(dc);
        // Fill before stroke, so that the pen's inner half isn't painted over.
        FillDevicePath(dc, p);
        StrokeDevicePath(dc, p);
        return TRUE;
    });
}

BOOL FlattenPath(HDC hdc) {
    return WithClosedPath(hdc, [](DcObj& dc) {
        QPainterPath p = ToQt(dc, true);
        // Just the lists are cleared, not the state: Discard would leave the path unusable for a
        // following FillPath.
        dc.pathPts.clear();
        dc.pathTypes.clear();
        for (const QPolygonF& poly : p.toSubpathPolygons()) {
            std::vector<QPointF> pts(poly.begin(), poly.end());
            // A subpath that returns to its start gets the close flag instead of the repeated
            // point, so a five-point square is stored as four.
            bool closed = pts.size() > 2 && pts.front() == pts.back();
            if (closed) pts.pop_back();
            PathAddPolygon(dc, pts, closed);
        }
        return TRUE;
    });
}

BOOL WidenPath(HDC hdc) {
    return WithClosedPath(hdc, [](DcObj& dc) {
        QPainterPath p = ToQt(dc, true);
        QPainterPath w = WidenDevicePath(dc, p);
        dc.pathPts.clear();
        dc.pathTypes.clear();
        for (const QPolygonF& poly : w.toSubpathPolygons()) {
            std::vector<QPointF> pts(poly.begin(), poly.end());
            if (pts.size() > 2 && pts.front() == pts.back()) pts.pop_back();
            PathAddPolygon(dc, pts, true);
        }
        return TRUE;
    });
}

HRGN PathToRegion(HDC hdc) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc || dc->pathState != DcObj::PathState::Closed) {
        SetLastError(dc ? ERROR_CAN_NOT_COMPLETE : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    QPainterPath p = ToQt(*dc, dc->st.polyFillMode == WINDING);
    Discard(*dc);
    // toFillPolygons keeps overlapping subpaths together in one polygon, so a hole inside a shape
    // survives the union of the pieces.
    auto r = std::make_shared<RegionObj>();
    for (const QPolygonF& poly : p.toFillPolygons())
        r->rgn |=
            QRegion(poly.toPolygon(), dc->st.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    return static_cast<HRGN>(InsertObject(r));
}

BOOL SelectClipPath(HDC hdc, int mode) {
    HRGN r = PathToRegion(hdc);
    if (!r) return FALSE;
    int k = ExtSelectClipRgn(hdc, r, mode);
    // The region was a temporary made by PathToRegion, which leaves its deletion to the caller.
    DeleteObject(r);
    return k != ERROR;
}
