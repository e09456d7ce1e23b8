// GDI+ start-up counting, memory, matrices, brushes, pens and image attributes.

#include "platform/gdi/GpInternal.h"

#include <QLinearGradient>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace Gdiplus {
namespace {

// Allocated on first use and never freed, so a start-up or shutdown call made while static objects
// are being destroyed still finds a live mutex.
std::mutex& StartupMutex() {
    static auto* m = new std::mutex;
    return *m;
}
// Holds the tokens handed out and not yet shut down. Touch it only with StartupMutex held; like
// the mutex, it is deliberately never destroyed.
std::set<ULONG_PTR>& Tokens() {
    static auto* s = new std::set<ULONG_PTR>;
    return *s;
}
// Matches the size of the token set. It changes only under StartupMutex, but is atomic so that
// GdiplusRunning can read it without taking the lock.
std::atomic<int> g_users{0};
// Guarded by StartupMutex. Each successful start-up takes the current value and advances it: the
// first caller gets 0x1000, the second 0x1001.
ULONG_PTR g_nextToken = 0x1000;

// Placeholder for the notification hook: it installs nothing, reports success and gives back a
// zero token, which UnhookProc then ignores.
Status HookProc(ULONG_PTR* token) {
    if (token) *token = 0;
    return Ok;
}
void UnhookProc(ULONG_PTR) {}

// ARGB keeps alpha in the top byte, while QColor takes it last. For example 0x80FF0000 becomes
// QColor(255, 0, 0, 128), a half-transparent red.
inline QColor ToQColor(ARGB c) {
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24);
}

} // namespace

bool GdiplusRunning() {
    return g_users.load() > 0;
}

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
    if (!token || !input) return InvalidParameter;
    if (input->GdiplusVersion < 1 || input->GdiplusVersion > 3) return UnsupportedGdiplusVersion;
    // A caller that suppresses the background thread is expected to use the hook functions, and
    // those are returned through output, so output becomes mandatory.
    if (input->SuppressBackgroundThread && !output) return InvalidParameter;
    // All arguments are checked before this point, so a refused call neither uses up a token nor
    // changes the user count.
    std::lock_guard<std::mutex> g(StartupMutex());
    ULONG_PTR t = g_nextToken++;
    Tokens().insert(t);
    ++g_users;
    *token = t;
    // The hooks are filled in whenever output is given, whether or not the background thread was
    // suppressed.
    if (output) {
        output->NotificationHook = HookProc;
        output->NotificationUnhook = UnhookProc;
    }
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
    std::lock_guard<std::mutex> g(StartupMutex());
    // Erase returns 0 for an unknown or already released token, so a repeated shutdown cannot take
    // away the count that belongs to another user.
    if (Tokens().erase(token)) --g_users;
}

QBrush GpSolidFill::ToQt() const {
    return QBrush(ToQColor(color));
}

QBrush GpLineGradient::ToQt() const {
    QLinearGradient g(QPointF(p1.X, p1.Y), QPointF(p2.X, p2.Y));
    g.setColorAt(0, ToQColor(c1));
    g.setColorAt(1, ToQColor(c2));
    // A linear gradient varies only along its own line, so the three flip modes come down to the
    // same mirrored repeat. Clamp extends the end colours outwards, and the remaining modes repeat
    // the gradient from its start.
    switch (wrap) {
    case WrapModeTileFlipX:
    case WrapModeTileFlipY:
    case WrapModeTileFlipXY:
        g.setSpread(QGradient::ReflectSpread);
        break;
    case WrapModeClamp:
        g.setSpread(QGradient::PadSpread);
        break;
    default:
        g.setSpread(QGradient::RepeatSpread);
        break;
    }
    return QBrush(g);
}

QPen GpPen::ToQt() const {
    // A pen without a brush draws in black. A width of zero or less becomes a cosmetic pen one
    // unit wide, which keeps its thickness on the device whatever the painter's transform is.
    QPen p(brush ? brush->ToQt() : QBrush(Qt::black), width <= 0 ? 1.0 : width);
    if (width <= 0) p.setCosmetic(true);
    switch (join) {
    case LineJoinBevel:
        p.setJoinStyle(Qt::BevelJoin);
        break;
    case LineJoinRound:
        p.setJoinStyle(Qt::RoundJoin);
        break;
    case LineJoinMiterClipped:
        p.setJoinStyle(Qt::SvgMiterJoin);
        break;
    default:
        p.setJoinStyle(Qt::MiterJoin);
        break;
    }
    p.setMiterLimit(miterLimit);
    auto cap = [](LineCap c) {
        // The anchor caps carry the matching plain cap in their low four bits: LineCapRoundAnchor
        // is 0x12, and 0x12 & 0x0F gives 2, which is LineCapRound. Shapes with no Qt counterpart,
        // such as the triangle, fall back to a flat cap.
        switch (c & 0x0F) {
        case LineCapSquare:
            return Qt::SquareCap;
        case LineCapRound:
            return Qt::RoundCap;
        default:
            return Qt::FlatCap;
        }
    };
    // A QPen has one cap style for both ends, so when the two differ the end cap decides.
    p.setCapStyle(cap(startCap == endCap ? startCap : endCap));
    // Patterns alternate dash and gap lengths, measured in pen widths: {3, 1} on a pen 2 wide
    // gives dashes of 6 and gaps of 2. A solid pen matches no case and keeps the Qt default line
    // style.
    switch (dash) {
    case DashStyleDash:
        p.setDashPattern({3, 1});
        break;
    case DashStyleDot:
        p.setDashPattern({1, 1});
        break;
    case DashStyleDashDot:
        p.setDashPattern({3, 1, 1, 1});
        break;
    case DashStyleDashDotDot:
        p.setDashPattern({3, 1, 1, 1, 1, 1});
        break;
    case DashStyleCustom: {
        QList<qreal> d;
        // GdipSetPenDashArray already refuses lengths of zero or less; the lower bound here also
        // lifts tiny ones, so 0.005 becomes 0.01.
        for (REAL v : dashPattern)
            d.push_back(std::max<REAL>(v, 0.01f));
        // Qt needs an even number of entries, so an odd list repeats its last one: {2, 1, 3}
        // becomes {2, 1, 3, 3}. An empty list has even size and never reaches back().
        if (d.size() % 2) d.push_back(d.back());
        p.setDashPattern(d);
        break;
    }
    default:
        break;
    }
    // Qt uses the pen's cap for the ends of dashes too, so a round dash cap replaces the line cap.
    // This has to come after the line cap is set above, or it would be overwritten.
    if (dash != DashStyleSolid) {
        p.setDashOffset(dashOffset);
        if (dashCap == DashCapRound) p.setCapStyle(Qt::RoundCap);
    }
    return p;
}

namespace DllExports {

// Memory from here must go back through GdipFree, as it comes from malloc. The objects made by the
// GdipCreate functions come from new and belong to their own delete or dispose functions.
void* GdipAlloc(size_t size) {
    return std::malloc(size);
}
void GdipFree(void* ptr) {
    std::free(ptr);
}

// ---- matrices ----

Status GdipCreateMatrix(GpMatrix** matrix) {
    // The functions that build an object from nothing pass through this macro, directly or by
    // calling one that does. Cloning, reading, changing and deleting an existing object do not.
    VEK_GDIP_NEEDS_STARTUP;
    if (!matrix) return InvalidParameter;
    *matrix = new GpMatrix;
    return Ok;
}
Status GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!matrix) return InvalidParameter;
    *matrix = new GpMatrix{QTransform(m11, m12, m21, m22, dx, dy)};
    return Ok;
}
Status GdipCreateMatrix3(GDIPCONST GpRectF* rect, GDIPCONST GpPointF* pts, GpMatrix** matrix) {
    VEK_GDIP_NEEDS_STARTUP;
    // Width and height are divisors below, so zero is refused; negative sizes are accepted. pts
    // must hold three points.
    if (!rect || !pts || !matrix || rect->Width == 0 || rect->Height == 0) return InvalidParameter;
    // the map of the rectangle's top-left, top-right and bottom-left corners to the three points
    REAL m11 = (pts[1].X - pts[0].X) / rect->Width, m12 = (pts[1].Y - pts[0].Y) / rect->Width;
    REAL m21 = (pts[2].X - pts[0].X) / rect->Height, m22 = (pts[2].Y - pts[0].Y) / rect->Height;
    // The offset is what remains after the linear part has moved the rectangle's origin. With the
    // rectangle (10, 20, 100, 50) and points (0,0), (200,0), (0,100), m11 and m22 are 2, m12 and
    // m21 are 0, dx is -20 and dy is -40, so (10,20) lands on (0,0).
    REAL dx = pts[0].X - m11 * rect->X - m21 * rect->Y, dy = pts[0].Y - m12 * rect->X - m22 * rect->Y;
    *matrix = new GpMatrix{QTransform(m11, m12, m21, m22, dx, dy)};
    return Ok;
}
Status GdipCloneMatrix(GpMatrix* matrix, GpMatrix** clone) {
    if (!matrix || !clone) return InvalidParameter;
    *clone = new GpMatrix(*matrix);
    return Ok;
}
Status GdipDeleteMatrix(GpMatrix* matrix) {
    // Deleting null does nothing; the null test below only chooses the status. The other delete
    // and dispose functions follow the same pattern.
    delete matrix;
    return matrix ? Ok : InvalidParameter;
}
Status GdipSetMatrixElements(GpMatrix* m, REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
    if (!m) return InvalidParameter;
    m->t = QTransform(m11, m12, m21, m22, dx, dy);
    return Ok;
}
// The caller's array must have room for six values. QTransform works in qreal, so each element is
// narrowed to REAL on the way out.
Status GdipGetMatrixElements(GDIPCONST GpMatrix* m, REAL* e) {
    if (!m || !e) return InvalidParameter;
    e[0] = static_cast<REAL>(m->t.m11());
    e[1] = static_cast<REAL>(m->t.m12());
    e[2] = static_cast<REAL>(m->t.m21());
    e[3] = static_cast<REAL>(m->t.m22());
    e[4] = static_cast<REAL>(m->t.dx());
    e[5] = static_cast<REAL>(m->t.dy());
    return Ok;
}
// GDI+ matrices act on row vectors like Qt's: prepend = other * this.
Status GdipMultiplyMatrix(GpMatrix* m, GpMatrix* other, MatrixOrder order) {
    if (!m || !other) return InvalidParameter;
    // Both products are computed in full before the assignment, so m and other may be the same
    // matrix.
    m->t = order == MatrixOrderAppend ? m->t * other->t : other->t * m->t;
    return Ok;
}
namespace {
// Shared by the translate, scale, rotate and shear functions. Append applies op after the existing
// transform, and every other order value applies it before. On a matrix that scales by 2,
// translating by 10 sends x = 1 to 12 when appended (1*2+10) and to 22 when prepended ((1+10)*2).
Status Apply(GpMatrix* m, const QTransform& op, MatrixOrder order) {
    if (!m) return InvalidParameter;
    m->t = order == MatrixOrderAppend ? m->t * op : op * m->t;
    return Ok;
}
} // namespace
Status GdipTranslateMatrix(GpMatrix* m, REAL dx, REAL dy, MatrixOrder order) {
    return Apply(m, QTransform::fromTranslate(dx, dy), order);
}
Status GdipScaleMatrix(GpMatrix* m, REAL sx, REAL sy, MatrixOrder order) {
    return Apply(m, QTransform::fromScale(sx, sy), order);
}
Status GdipRotateMatrix(GpMatrix* m, REAL angle, MatrixOrder order) {
    QTransform r;
    // The angle is in degrees, and 90 turns the x axis onto the y axis.
    r.rotate(angle);
    return Apply(m, r, order);
}
Status GdipShearMatrix(GpMatrix* m, REAL sx, REAL sy, MatrixOrder order) {
    // The second argument is m12 and the third m21, hence sy before sx: x' = x + sx*y and y' =
    // sy*x + y. With sx = 2 and sy = 0, (1,3) goes to (7,3).
    return Apply(m, QTransform(1, sy, sx, 1, 0, 0), order);
}
Status GdipInvertMatrix(GpMatrix* m) {
    if (!m) return InvalidParameter;
    bool ok = false;
    QTransform inv = m->t.inverted(&ok);
    // For a singular matrix Qt returns the identity and clears ok, so the flag is tested before
    // storing and m keeps its old value on failure.
    if (!ok) return InvalidParameter;
    m->t = inv;
    return Ok;
}
// Overwrites the caller's points in place; a count of zero is an error rather than an empty
// success.
Status GdipTransformMatrixPoints(GpMatrix* m, GpPointF* pts, INT count) {
    if (!m || !pts || count <= 0) return InvalidParameter;
    for (INT i = 0; i < count; ++i) {
        QPointF q = m->t.map(QPointF(pts[i].X, pts[i].Y));
        pts[i] = PointF(static_cast<REAL>(q.x()), static_cast<REAL>(q.y()));
    }
    return Ok;
}
Status GdipIsMatrixIdentity(GDIPCONST GpMatrix* m, BOOL* r) {
    if (!m || !r) return InvalidParameter;
    *r = m->t.isIdentity() ? TRUE : FALSE;
    return Ok;
}
Status GdipIsMatrixInvertible(GDIPCONST GpMatrix* m, BOOL* r) {
    if (!m || !r) return InvalidParameter;
    *r = m->t.isInvertible() ? TRUE : FALSE;
    return Ok;
}
// Elements are compared without tolerance, so two matrices that reach the same transform by
// different steps may differ through rounding.
Status GdipIsMatrixEqual(GDIPCONST GpMatrix* a, GDIPCONST GpMatrix* b, BOOL* r) {
    if (!a || !b || !r) return InvalidParameter;
    *r = a->t == b->t ? TRUE : FALSE;
    return Ok;
}

// ---- brushes ----

Status GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!brush) return InvalidParameter;
    auto* b = new GpSolidFill;
    b->color = color;
    *brush = b;
    return Ok;
}
Status GdipSetSolidFillColor(GpSolidFill* brush, ARGB color) {
    if (!brush) return InvalidParameter;
    brush->color = color;
    return Ok;
}
Status GdipGetSolidFillColor(GpSolidFill* brush, ARGB* color) {
    if (!brush || !color) return InvalidParameter;
    *color = brush->color;
    return Ok;
}
Status GdipCreateLineBrush(GDIPCONST GpPointF* p1, GDIPCONST GpPointF* p2, ARGB c1, ARGB c2, WrapMode wrap,
                           GpLineGradient** brush) {
    VEK_GDIP_NEEDS_STARTUP;
    // Two equal points give the gradient no direction, so they are refused. Both points are copied
    // into the brush, and the caller need not keep them.
    if (!p1 || !p2 || !brush || (p1->X == p2->X && p1->Y == p2->Y)) return InvalidParameter;
    auto* b = new GpLineGradient;
    b->type = BrushTypeLinearGradient;
    b->p1 = *p1;
    b->p2 = *p2;
    b->c1 = c1;
    b->c2 = c2;
    b->wrap = wrap;
    *brush = b;
    return Ok;
}
// Turns the rectangle into a start and an end point and leaves the start-up check and the test of
// brush to GdipCreateLineBrush. For (0, 0, 100, 50), forward diagonal runs from (0,0) to (100,50)
// and backward diagonal from (100,0) to (0,50).
Status GdipCreateLineBrushFromRect(GDIPCONST GpRectF* rect, ARGB c1, ARGB c2, LinearGradientMode mode,
                                   WrapMode wrap, GpLineGradient** brush) {
    if (!rect || rect->Width <= 0 || rect->Height <= 0) return InvalidParameter;
    PointF a(rect->X, rect->Y), b;
    switch (mode) {
    case LinearGradientModeVertical:
        b = PointF(rect->X, rect->GetBottom());
        break;
    case LinearGradientModeForwardDiagonal:
        b = PointF(rect->GetRight(), rect->GetBottom());
        break;
    case LinearGradientModeBackwardDiagonal:
        a = PointF(rect->GetRight(), rect->Y);
        b = PointF(rect->X, rect->GetBottom());
        break;
    // Horizontal, and also any mode value not listed above.
    default:
        b = PointF(rect->GetRight(), rect->Y);
        break;
    }
    return GdipCreateLineBrush(&a, &b, c1, c2, wrap, brush);
}
Status GdipCloneBrush(GpBrush* brush, GpBrush** clone) {
    if (!brush || !clone) return InvalidParameter;
    *clone = brush->Clone();
    return Ok;
}
Status GdipDeleteBrush(GpBrush* brush) {
    delete brush;
    return brush ? Ok : InvalidParameter;
}
Status GdipGetBrushType(GpBrush* brush, BrushType* type) {
    if (!brush || !type) return InvalidParameter;
    *type = brush->type;
    return Ok;
}

// ---- pens ----

Status GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!pen) return InvalidParameter;
    auto* p = new GpPen;
    auto* fill = new GpSolidFill;
    fill->color = color;
    // The pen owns its brush, so a plain colour is wrapped in a solid fill made for this pen
    // alone.
    p->brush.reset(fill);
    p->width = width;
    p->unit = unit;
    *pen = p;
    return Ok;
}
Status GdipCreatePen2(GpBrush* brush, REAL width, GpUnit unit, GpPen** pen) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!brush || !pen) return InvalidParameter;
    auto* p = new GpPen;
    // The pen keeps its own copy, so the caller still owns the brush passed in, and later changes
    // to that brush do not reach the pen.
    p->brush.reset(brush->Clone());
    p->width = width;
    p->unit = unit;
    *pen = p;
    return Ok;
}
// Copies field by field because the brush has a single owner and must be cloned, not shared. A
// field added to GpPen has to be added here as well, or clones will silently lose it.
Status GdipClonePen(GpPen* pen, GpPen** clone) {
    if (!pen || !clone) return InvalidParameter;
    auto* p = new GpPen;
    p->width = pen->width;
    p->unit = pen->unit;
    // A pen without a brush yields a clone without one, which ToQt also draws in black.
    p->brush.reset(pen->brush ? pen->brush->Clone() : nullptr);
    p->join = pen->join;
    p->alignment = pen->alignment;
    p->dash = pen->dash;
    p->dashPattern = pen->dashPattern;
    p->dashOffset = pen->dashOffset;
    p->dashCap = pen->dashCap;
    p->startCap = pen->startCap;
    p->endCap = pen->endCap;
    p->miterLimit = pen->miterLimit;
    *clone = p;
    return Ok;
}
Status GdipDeletePen(GpPen* pen) {
    delete pen;
    return pen ? Ok : InvalidParameter;
}
Status GdipSetPenWidth(GpPen* pen, REAL width) {
    if (!pen) return InvalidParameter;
    // Stored unchecked; ToQt gives zero and negative widths their meaning.
    pen->width = width;
    return Ok;
}
Status GdipGetPenWidth(GpPen* pen, REAL* width) {
    if (!pen || !width) return InvalidParameter;
    *width = pen->width;
    return Ok;
}
// Replaces the whole brush, so a pen that was drawing with a gradient becomes a solid one.
Status GdipSetPenColor(GpPen* pen, ARGB color) {
    if (!pen) return InvalidParameter;
    auto* fill = new GpSolidFill;
    fill->color = color;
    pen->brush.reset(fill);
    return Ok;
}
Status GdipGetPenColor(GpPen* pen, ARGB* color) {
    if (!pen || !color) return InvalidParameter;
    // Only a solid fill has a single colour to report. The cast gives null for other brush kinds
    // and for a missing brush, and both end as InvalidParameter.
    auto* fill = dynamic_cast<GpSolidFill*>(pen->brush.get());
    if (!fill) return InvalidParameter;
    *color = fill->color;
    return Ok;
}
Status GdipSetPenBrushFill(GpPen* pen, GpBrush* brush) {
    if (!pen || !brush) return InvalidParameter;
    // The clone is made before reset frees the old brush, so passing the pen's current brush
    // works.
    pen->brush.reset(brush->Clone());
    return Ok;
}
Status GdipSetPenLineJoin(GpPen* pen, LineJoin join) {
    if (!pen) return InvalidParameter;
    pen->join = join;
    return Ok;
}
Status GdipGetPenLineJoin(GpPen* pen, LineJoin* join) {
    if (!pen || !join) return InvalidParameter;
    *join = pen->join;
    return Ok;
}
Status GdipSetPenMode(GpPen* pen, PenAlignment alignment) {
    if (!pen) return InvalidParameter;
    pen->alignment = alignment;
    return Ok;
}
Status GdipGetPenMode(GpPen* pen, PenAlignment* alignment) {
    if (!pen || !alignment) return InvalidParameter;
    *alignment = pen->alignment;
    return Ok;
}
Status GdipSetPenDashStyle(GpPen* pen, DashStyle style) {
    if (!pen || style < DashStyleSolid || style > DashStyleCustom) return InvalidParameter;
    // Leaves dashPattern as it is, so switching to a predefined style and back to DashStyleCustom
    // brings the earlier array into use again.
    pen->dash = style;
    return Ok;
}
Status GdipGetPenDashStyle(GpPen* pen, DashStyle* style) {
    if (!pen || !style) return InvalidParameter;
    *style = pen->dash;
    return Ok;
}
Status GdipSetPenDashArray(GpPen* pen, GDIPCONST REAL* dashes, INT count) {
    if (!pen || !dashes || count <= 0) return InvalidParameter;
    // Every length is checked before anything is stored, so a refused array leaves both the old
    // pattern and the old style in place.
    for (INT i = 0; i < count; ++i)
        if (dashes[i] <= 0) return InvalidParameter;
    pen->dashPattern.assign(dashes, dashes + count);
    // Supplying an array selects the custom style by itself, with no separate call to
    // GdipSetPenDashStyle.
    pen->dash = DashStyleCustom;
    return Ok;
}
// Counts the stored custom array whatever the current style is; the patterns ToQt uses for the
// predefined styles are not included.
Status GdipGetPenDashCount(GpPen* pen, INT* count) {
    if (!pen || !count) return InvalidParameter;
    *count = static_cast<INT>(pen->dashPattern.size());
    return Ok;
}
Status GdipGetPenDashArray(GpPen* pen, REAL* dashes, INT count) {
    // The count must equal the stored size exactly, neither smaller nor larger, so callers ask
    // GdipGetPenDashCount first and size their buffer from it.
    if (!pen || !dashes || count != static_cast<INT>(pen->dashPattern.size())) return InvalidParameter;
    std::copy(pen->dashPattern.begin(), pen->dashPattern.end(), dashes);
    return Ok;
}
Status GdipSetPenDashOffset(GpPen* pen, REAL offset) {
    if (!pen) return InvalidParameter;
    pen->dashOffset = offset;
    return Ok;
}
Status GdipSetPenDashCap197819(GpPen* pen, DashCap cap) {
    if (!pen) return InvalidParameter;
    pen->dashCap = cap;
    return Ok;
}
Status GdipSetPenLineCap197819(GpPen* pen, LineCap start, LineCap end, DashCap dash) {
    if (!pen) return InvalidParameter;
    pen->startCap = start;
    pen->endCap = end;
    pen->dashCap = dash;
    return Ok;
}
Status GdipSetPenStartCap(GpPen* pen, LineCap cap) {
    if (!pen) return InvalidParameter;
    pen->startCap = cap;
    return Ok;
}
Status GdipSetPenEndCap(GpPen* pen, LineCap cap) {
    if (!pen) return InvalidParameter;
    pen->endCap = cap;
    return Ok;
}
Status GdipSetPenMiterLimit(GpPen* pen, REAL limit) {
    if (!pen) return InvalidParameter;
    // Limits below 1 are raised rather than refused: 0.5 is stored as 1, and GdipGetPenMiterLimit
    // then reports 1.
    pen->miterLimit = std::max<REAL>(1, limit);
    return Ok;
}
Status GdipGetPenMiterLimit(GpPen* pen, REAL* limit) {
    if (!pen || !limit) return InvalidParameter;
    *limit = pen->miterLimit;
    return Ok;
}

// ---- image attributes ----

Status GdipCreateImageAttributes(GpImageAttributes** attributes) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!attributes) return InvalidParameter;
    *attributes = new GpImageAttributes;
    return Ok;
}
Status GdipCloneImageAttributes(GDIPCONST GpImageAttributes* attributes, GpImageAttributes** clone) {
    if (!attributes || !clone) return InvalidParameter;
    *clone = new GpImageAttributes(*attributes);
    return Ok;
}
Status GdipDisposeImageAttributes(GpImageAttributes* attributes) {
    delete attributes;
    return attributes ? Ok : InvalidParameter;
}
// Puts back the defaults for everything at once, including wrap mode and colour keys, whichever
// adjust type is passed.
Status GdipResetImageAttributes(GpImageAttributes* attributes, ColorAdjustType) {
    if (!attributes) return InvalidParameter;
    *attributes = GpImageAttributes{};
    return Ok;
}
// Adjustments apply to bitmaps; the per-type slots are one set here.
Status GdipSetImageAttributesColorMatrix(GpImageAttributes* attributes, ColorAdjustType type, BOOL enable,
                                         GDIPCONST ColorMatrix* matrix, GDIPCONST ColorMatrix*,
                                         ColorMatrixFlags flags) {
    if (!attributes || type >= ColorAdjustTypeCount || flags > ColorMatrixFlagsAltGray)
        return InvalidParameter;
    // A matrix is required only when switching the adjustment on; switching it off may pass null.
    if (enable && !matrix) return InvalidParameter;
    attributes->matrixOn = enable != FALSE;
    // Switching off leaves the last matrix stored and only clears matrixOn, so code that reads the
    // matrix must test that flag first.
    if (enable) attributes->matrix = *matrix;
    return Ok;
}
Status GdipSetImageAttributesWrapMode(GpImageAttributes* attributes, WrapMode wrap, ARGB color, BOOL) {
    if (!attributes || wrap < WrapModeTile || wrap > WrapModeClamp) return InvalidParameter;
    attributes->wrap = wrap;
    // Records that a wrap mode was chosen explicitly, which the value of wrap alone cannot show.
    attributes->wrapSet = true;
    attributes->wrapColor = color;
    return Ok;
}
Status GdipSetImageAttributesColorKeys(GpImageAttributes* attributes, ColorAdjustType type, BOOL enable,
                                       ARGB low, ARGB high) {
    if (!attributes || type >= ColorAdjustTypeCount) return InvalidParameter;
    // Unlike the colour matrix, both key bounds are overwritten even when the call disables
    // keying, so the earlier range is not kept.
    attributes->keyOn = enable != FALSE;
    attributes->keyLow = low;
    attributes->keyHigh = high;
    return Ok;
}

} // namespace DllExports
} // namespace Gdiplus
