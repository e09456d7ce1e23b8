// GDI+ regions: infinite, a set of whole pixels (while every part was a
// whole-pixel rectangle: fast unions of many runs), or a path.

#include "platform/gdi/GpInternal.h"

#include <cmath>

namespace Gdiplus {
namespace {

// Decides whether FromRect may keep a rectangle as pixels. A NaN fails the floor comparison and an
// infinity fails the 1e8 bound, which also keeps the later casts to int in range. So 10.5 fails
// and -3 passes; the sign of the width is left for FromRect to handle.
bool Integral(const RectF& r) {
    auto whole = [](REAL v) { return std::floor(v) == v && std::abs(v) < 1e8f; };
    return whole(r.X) && whole(r.Y) && whole(r.Width) && whole(r.Height);
}

// A zero or negative width or height gives an empty path, so such a rectangle covers nothing
// instead of being mirrored.
QPainterPath RectPath(const RectF& r) {
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    if (r.Width > 0 && r.Height > 0) p.addRect(QRectF(r.X, r.Y, r.Width, r.Height));
    return p;
}

// A path big enough to stand for "everything" in path operations.
QPainterPath Everything() {
    QPainterPath p;
    // Spans -4194304 to 4194304 on both axes; these are powers of two, so a float holds them
    // exactly. GdipGetRegionBounds reports the same rectangle for an infinite region, so the two
    // must change together.
    p.addRect(QRectF(-4194304, -4194304, 8388608, 8388608));
    return p;
}

// Applies `other` to r in place, trying the cheapest form first: whole pixels, then shortcuts for
// an infinite side, then general path operations. Once a result has gone through paths, r holds a
// path, and later operations on it can no longer use the pixel branch unless r is replaced. The
// callers in this file check the mode first.
void Combine(GpRegion& r, const GpRegion& other, CombineMode mode) {
    if (mode == CombineModeReplace) {
        r = other;
        return;
    }
    // both sets of pixels: stay in pixels
    if (r.pixels && other.pixels && !r.infinite && !other.infinite) {
        // Each operator works on the QRegion itself, so the result is still exact whole pixels and
        // r keeps its form.
        switch (mode) {
        case CombineModeIntersect:
            *r.pixels &= *other.pixels;
            return;
        case CombineModeUnion:
            *r.pixels |= *other.pixels;
            return;
        case CombineModeXor:
            *r.pixels ^= *other.pixels;
            return;
        case CombineModeExclude:
            *r.pixels -= *other.pixels;
            return;
        case CombineModeComplement:
            // Complement is the reverse of exclude: what `other` has and r has not. The operands
            // are swapped, so it needs an assignment instead of an in-place operator.
            r.pixels = *other.pixels - *r.pixels;
            return;
        default:
            return;
        }
    }
    // Intersecting with an infinite region leaves the other side as it is, in its own form, so
    // pixels stay pixels. A union with one is infinite. The remaining modes need a real outline
    // and fall through to the path code below.
    if (r.infinite || other.infinite) {
        switch (mode) {
        case CombineModeIntersect:
            if (r.infinite) r = other;
            return;
        case CombineModeUnion:
            r.infinite = true;
            r.pixels.reset();
            r.path = QPainterPath();
            return;
        default:
            break;
        }
    }
    // Here an infinite side is replaced by the large finite rectangle. Excluding a 10 by 10 square
    // from an infinite region therefore gives a finite path with a hole, no longer marked
    // infinite.
    QPainterPath a = r.infinite ? Everything() : r.AsPath();
    QPainterPath b = other.infinite ? Everything() : other.AsPath();
    QPainterPath out;
    switch (mode) {
    case CombineModeIntersect:
        out = a.intersected(b);
        break;
    case CombineModeUnion:
        out = a.united(b);
        break;
    case CombineModeXor:
        // Built as (a minus b) united with (b minus a), which is the area covered by exactly one
        // of them.
        out = a.subtracted(b).united(b.subtracted(a));
        break;
    case CombineModeExclude:
        out = a.subtracted(b);
        break;
    case CombineModeComplement:
        out = b.subtracted(a);
        break;
    default:
        return;
    }
    // AsPath looks at the infinite flag first and the pixels second, so both must be cleared or
    // the new path would be ignored.
    r.infinite = false;
    r.pixels.reset();
    r.path = out;
    r.path.setFillRule(Qt::WindingFill);
}

// Chooses the form of a new region. A whole-pixel rectangle becomes a QRegion, and one without
// area becomes an empty QRegion rather than an unset one, which keeps it in pixel form. Anything
// fractional becomes a path.
GpRegion FromRect(const RectF& rect) {
    GpRegion r;
    if (Integral(rect)) {
        r.pixels = QRegion();
        if (rect.Width > 0 && rect.Height > 0)
            r.pixels = QRegion(static_cast<int>(rect.X), static_cast<int>(rect.Y),
                               static_cast<int>(rect.Width), static_cast<int>(rect.Height));
    } else {
        r.path = RectPath(rect);
    }
    return r;
}

} // namespace

// Gives the region as an outline whatever its form. The order of the tests sets the precedence of
// the fields: infinite, then pixels, then path. Code that writes one form has to clear those ahead
// of it.
QPainterPath GpRegion::AsPath() const {
    if (infinite) return Everything();
    if (pixels) {
        QPainterPath p;
        p.setFillRule(Qt::WindingFill);
        p.addRegion(*pixels);
        return p;
    }
    return path;
}

void GpRegion::Normalize() {
    path.setFillRule(Qt::WindingFill);
}

namespace DllExports {

Status GdipCreateRegion(GpRegion** region) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!region) return InvalidParameter;
    *region = new GpRegion;
    (*region)->infinite = true;
    return Ok;
}
Status GdipCreateRegionRect(GDIPCONST GpRectF* rect, GpRegion** region) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!rect || !region) return InvalidParameter;
    *region = new GpRegion(FromRect(*rect));
    return Ok;
}
Status GdipCreateRegionRectI(GDIPCONST GpRect* rect, GpRegion** region) {
    if (!rect) return InvalidParameter;
    RectF f(static_cast<REAL>(rect->X), static_cast<REAL>(rect->Y), static_cast<REAL>(rect->Width),
            static_cast<REAL>(rect->Height));
    return GdipCreateRegionRect(&f, region);
}
Status GdipCreateRegionPath(GpPath* path, GpRegion** region) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!path || !region) return InvalidParameter;
    auto* r = new GpRegion;
    // ToQt supplies the outline, so the region does not follow later changes to the GpPath. It
    // stays in path form even when the path happens to be a whole-pixel rectangle.
    r->path = path->ToQt();
    *region = r;
    return Ok;
}
Status GdipCreateRegionHrgn(HRGN hrgn, GpRegion** region) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!region) return InvalidParameter;
    // The lock is held until return, so the region object cannot change under the copy of its
    // pixels. The new GpRegion is independent of the handle afterwards.
    auto lock = vek::gdi::LockGdi();
    auto r = vek::gdi::FindAs<vek::gdi::RegionObj>(hrgn, vek::gdi::Kind::Region);
    if (!r) return InvalidParameter;
    auto* out = new GpRegion;
    out->pixels = r->rgn;
    *region = out;
    return Ok;
}
Status GdipCloneRegion(GpRegion* region, GpRegion** clone) {
    if (!region || !clone) return InvalidParameter;
    *clone = new GpRegion(*region);
    return Ok;
}
Status GdipDeleteRegion(GpRegion* region) {
    delete region;
    return region ? Ok : InvalidParameter;
}
Status GdipSetInfinite(GpRegion* region) {
    if (!region) return InvalidParameter;
    *region = GpRegion{};
    region->infinite = true;
    return Ok;
}
Status GdipSetEmpty(GpRegion* region) {
    if (!region) return InvalidParameter;
    *region = GpRegion{};
    // An engaged but empty QRegion means "no pixels" and lets later combinations with pixel
    // regions stay in pixels.
    region->pixels = QRegion();
    return Ok;
}
Status GdipCombineRegionRect(GpRegion* region, GDIPCONST GpRectF* rect, CombineMode mode) {
    if (!region || !rect || mode < CombineModeReplace || mode > CombineModeComplement)
        return InvalidParameter;
    Combine(*region, FromRect(*rect), mode);
    return Ok;
}
Status GdipCombineRegionRectI(GpRegion* region, GDIPCONST GpRect* rect, CombineMode mode) {
    if (!rect) return InvalidParameter;
    RectF f(static_cast<REAL>(rect->X), static_cast<REAL>(rect->Y), static_cast<REAL>(rect->Width),
            static_cast<REAL>(rect->Height));
    return GdipCombineRegionRect(region, &f, mode);
}
Status GdipCombineRegionPath(GpRegion* region, GpPath* path, CombineMode mode) {
    if (!region || !path || mode < CombineModeReplace || mode > CombineModeComplement)
        return InvalidParameter;
    // A path operand is never in pixel form, so this call takes the pixel branch of Combine in no
    // case, and a finite region usually ends up as a path.
    GpRegion other;
    other.path = path->ToQt();
    Combine(*region, other, mode);
    return Ok;
}
Status GdipCombineRegionRegion(GpRegion* region, GpRegion* other, CombineMode mode) {
    if (!region || !other || mode < CombineModeReplace || mode > CombineModeComplement)
        return InvalidParameter;
    // Both arguments may be the same region. The copy gives Combine an operand that does not
    // change while it writes to the target.
    GpRegion copy = *other;
    Combine(*region, copy, mode);
    return Ok;
}
Status GdipTranslateRegion(GpRegion* region, REAL dx, REAL dy) {
    if (!region) return InvalidParameter;
    if (region->infinite) return Ok;
    // A whole-number offset keeps the pixel form: (3, -2) just moves the QRegion. With an offset
    // such as 0.5 the region has to become a path, since a QRegion cannot hold half pixels.
    if (region->pixels && std::floor(dx) == dx && std::floor(dy) == dy) {
        region->pixels->translate(static_cast<int>(dx), static_cast<int>(dy));
        return Ok;
    }
    QPainterPath p = region->AsPath();
    p.translate(dx, dy);
    region->pixels.reset();
    region->path = p;
    return Ok;
}
Status GdipTranslateRegionI(GpRegion* region, INT dx, INT dy) {
    return GdipTranslateRegion(region, static_cast<REAL>(dx), static_cast<REAL>(dy));
}
Status GdipTransformRegion(GpRegion* region, GpMatrix* matrix) {
    if (!region || !matrix) return InvalidParameter;
    // An infinite region is unchanged by a matrix. Everything else is mapped as an outline and
    // stays a path from then on, even for a matrix that only moves it by whole pixels.
    if (region->infinite) return Ok;
    QPainterPath p = matrix->t.map(region->AsPath());
    region->pixels.reset();
    region->path = p;
    return Ok;
}
Status GdipGetRegionBounds(GpRegion* region, GpGraphics*, GpRectF* rect) {
    if (!region || !rect) return InvalidParameter;
    if (region->infinite) {
        *rect = RectF(-4194304, -4194304, 8388608, 8388608);
        return Ok;
    }
    if (region->pixels) {
        // An empty QRegion reports an all-zero rectangle, so callers get a zero size at the
        // origin.
        QRect b = region->pixels->boundingRect();
        *rect = region->pixels->isEmpty()
                    ? RectF()
                    : RectF(static_cast<REAL>(b.x()), static_cast<REAL>(b.y()), static_cast<REAL>(b.width()),
                            static_cast<REAL>(b.height()));
        return Ok;
    }
    QRectF b = region->path.boundingRect();
    *rect = RectF(static_cast<REAL>(b.x()), static_cast<REAL>(b.y()), static_cast<REAL>(b.width()),
                  static_cast<REAL>(b.height()));
    return Ok;
}
Status GdipGetRegionBoundsI(GpRegion* region, GpGraphics* graphics, GpRect* rect) {
    if (!rect) return InvalidParameter;
    RectF f;
    Status s = GdipGetRegionBounds(region, graphics, &f);
    if (s == Ok) {
        // Rounds outwards so that the whole-pixel rectangle contains the exact one: X 0.5 with
        // width 1 covers 0.5 to 1.5 and becomes X 0 with width 2. The width comes from the rounded
        // edges, since rounding it alone would give 1 and cut the right side.
        INT x = static_cast<INT>(std::floor(f.X)), y = static_cast<INT>(std::floor(f.Y));
        *rect = Rect(x, y, static_cast<INT>(std::ceil(f.GetRight())) - x,
                     static_cast<INT>(std::ceil(f.GetBottom())) - y);
    }
    return s;
}
// An infinite region answers no handle (null), as on Windows.
Status GdipGetRegionHRgn(GpRegion* region, GpGraphics*, HRGN* hrgn) {
    if (!region || !hrgn) return InvalidParameter;
    *hrgn = nullptr;
    if (region->infinite) return Ok;
    // A path has to be turned into pixels here, as a GDI region holds nothing finer. The new
    // handle has its own copy, so later changes to the GpRegion do not reach it.
    QRegion q = region->pixels ? *region->pixels : vek::gdi::RegionFromPath(region->path);
    auto r = std::make_shared<vek::gdi::RegionObj>();
    r->rgn = q;
    *hrgn = static_cast<HRGN>(vek::gdi::InsertObject(r));
    return Ok;
}
Status GdipIsEmptyRegion(GpRegion* region, GpGraphics*, BOOL* result) {
    if (!region || !result) return InvalidParameter;
    // A path counts as empty when its bounds have no width or no height, so a path made of one
    // zero-width rectangle is empty although it has elements.
    if (region->infinite)
        *result = FALSE;
    else if (region->pixels)
        *result = region->pixels->isEmpty();
    else
        *result = region->path.isEmpty() || region->path.boundingRect().isEmpty();
    return Ok;
}
Status GdipIsInfiniteRegion(GpRegion* region, GpGraphics*, BOOL* result) {
    if (!region || !result) return InvalidParameter;
    *result = region->infinite ? TRUE : FALSE;
    return Ok;
}
Status GdipIsEqualRegion(GpRegion* region, GpRegion* other, GpGraphics*, BOOL* result) {
    if (!region || !other || !result) return InvalidParameter;
    // An infinite region equals only another infinite one. When at least one side is a path, both
    // are turned into pixels and compared there, so outlines that differ by too little to change a
    // pixel are equal.
    if (region->infinite || other->infinite)
        *result = region->infinite == other->infinite;
    else if (region->pixels && other->pixels)
        *result = *region->pixels == *other->pixels;
    else
        *result = vek::gdi::RegionFromPath(region->AsPath()) == vek::gdi::RegionFromPath(other->AsPath());
    return Ok;
}
Status GdipIsVisibleRegionPoint(GpRegion* region, REAL x, REAL y, GpGraphics*, BOOL* result) {
    if (!region || !result) return InvalidParameter;
    // For pixels the point is floored, not truncated: -0.5 lies in pixel -1, while a plain cast
    // would test pixel 0. A path is tested with the exact coordinates.
    if (region->infinite)
        *result = TRUE;
    else if (region->pixels)
        *result = region->pixels->contains(
            QPoint(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))));
    else
        *result = region->path.contains(QPointF(x, y));
    return Ok;
}
Status GdipIsVisibleRegionPointI(GpRegion* region, INT x, INT y, GpGraphics* graphics, BOOL* result) {
    return GdipIsVisibleRegionPoint(region, static_cast<REAL>(x), static_cast<REAL>(y), graphics, result);
}

} // namespace DllExports
} // namespace Gdiplus
