// GDI+ Graphics: drawing on a bitmap, on a DC's surface or on a window;
// quality settings, world transforms, clipping, shapes, paths, regions and
// images (interpolation, colour matrices, wrap modes).

#include "platform/gdi/GpInternal.h"
#include "platform/user/WinUser.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

namespace Gdiplus {

// Text drawing lives with the layout (GpText.cpp).
Status DrawTextLayout(GpGraphics& g, const std::wstring& text, const GpFont& font, const RectF& rect,
                      const GpStringFormat* format, const GpBrush& brush);

namespace {

// Both the painter's antialiasing hint and the fast stroke in StrokeRoundFast depend on this
// answer, so the two agree on when edges are softened.
bool Smooth(SmoothingMode m) {
    return m == SmoothingModeAntiAlias || m == SmoothingModeHighQuality || m == SmoothingModeAntiAlias8x8;
}

} // namespace

// Sets up a painter for one drawing call from the current state of g. An early return leaves
// active_ unset, which callers must test before painting. The order below matters: target mapping
// first, then the clip, then the world transform.
GraphicsPaint::GraphicsPaint(GpGraphics& g, bool) : g_(g) {
    QTransform base;
    QRegion deviceClip;
    if (g.target == GpGraphics::Target::Bitmap) {
        GpBitmap* b = g.bitmap;
        QImage::Format f = QtFormat(b->format);
        // A locked bitmap or a format Qt cannot paint on leaves the object inactive.
        if (f == QImage::Format_Invalid || b->locked) return;
        if (b->stride > 0) {
            image_ = QImage(b->scan0, b->width, b->height, b->stride, f);
        } else {
            // With a negative stride scan0 is the top row and later rows lie at lower addresses,
            // while QImage is given the lowest address and a positive stride. For height 100 and
            // stride -400 it starts at scan0 - 39600, so its row 99 is the top row at scan0.
            image_ = QImage(b->scan0 + static_cast<ptrdiff_t>(b->height - 1) * b->stride, b->width, b->height,
                            -b->stride, f);
            // Undoes the upside-down row order of the image above: y becomes height - y, so for
            // height 100 the top edge y = 0 lands on 100, the far edge of the QImage.
            base = QTransform(1, 0, 0, -1, 0, b->height);
        }
        // 3780 dots per metre is 96 dpi (3780 * 0.0254 = 96.01), the resolution GdipGetDpiX and
        // GdipGetDpiY report.
        image_.setDotsPerMeterX(3780);
        image_.setDotsPerMeterY(3780);
        if (!painter_.begin(&image_)) return;
        painter_.setTransform(base);
        bounds_ = QRect(0, 0, b->width, b->height);
        active_ = true;
    } else if (g.target == GpGraphics::Target::Dc) {
        // Held in a member rather than a local, so the lock covers the painting done after the
        // constructor returns and not just the lookup of the DC.
        gdiLock_ = vek::gdi::LockGdi();
        auto dc = vek::gdi::FindDc(g.hdc);
        // The DC is looked up again for each drawing call, so a handle that has ceased to exist
        // since the graphics was created just leaves the painter inactive.
        if (!dc) return;
        vek::gdi::BitmapObj* t = dc->Target();
        if (!t || !t->s.Valid()) return;
        surface_.emplace(t->s, vek::gdi::EffectiveClip(*dc), false, QRect(), true);
        if (!surface_->Active()) return;
        // Comes before the clip and the world transform, so that both are taken relative to the
        // DC's logical offset.
        surface_->P().translate(QPointF(vek::gdi::LogicalOffset(*dc)));
        bounds_ = QRect(0, 0, t->s.width, t->s.height);
        active_ = true;
    } else {
        return;
    }
    QPainter& p = P();
    // Set before the world transform because the stored clip has already been through it (see
    // CombineClip); after the next line it would be transformed twice. Intersecting keeps the clip
    // that the DC's surface brought along.
    if (g.clip) p.setClipPath(*g.clip, Qt::IntersectClip);
    // Combining puts the world transform in front of what is already set: with a world shift of 10
    // and a DC offset of 5, x = 0 is painted at 15.
    p.setTransform(g.world, true);
    p.setRenderHint(QPainter::Antialiasing, Smooth(g.smoothing));
    // Qt has one smooth filter, so every mode but nearest neighbour shares it; the high quality
    // modes get an extra reduction step in DrawImageCore.
    p.setRenderHint(QPainter::SmoothPixmapTransform, g.interpolation != InterpolationModeNearestNeighbor);
    // Source copy replaces the destination pixels, alpha included, instead of blending over them.
    p.setCompositionMode(g.compositing == CompositingModeSourceCopy ? QPainter::CompositionMode_Source
                                                                    : QPainter::CompositionMode_SourceOver);
}

// The painter must end before image_ goes away, since Qt does not allow a paint device to be
// destroyed while it is painted on. The surface is dropped in the body, before the members and
// with them the GDI lock are released.
GraphicsPaint::~GraphicsPaint() {
    if (painter_.isActive()) painter_.end();
    surface_.reset();
}

namespace {

QPainter& Painter(GraphicsPaint& gp) {
    return gp.P();
}

} // namespace

// A DC target paints through the surface's own painter, a bitmap target through painter_. The
// reference is good for as long as this object lives.
QPainter& GraphicsPaint::P() {
    return surface_ ? surface_->P() : painter_;
}

namespace {

using DrawFn = std::function<void(QPainter&)>;

// Common frame of the drawing functions: checks g, builds a fresh painter from its present
// settings and runs fn on it. Changes fn makes to pen, brush or transform end with the call. fn
// has no way to report a failure, so the status is Ok once g is valid.
Status Draw(GpGraphics* g, const DrawFn& fn) {
    if (!g) return InvalidParameter;
    GraphicsPaint paint(*g);
    if (!paint.Active()) return Ok; // nothing to draw on (a window without pixels, the screen)
    fn(Painter(paint));
    return Ok;
}

QPen PenFor(const GpPen& pen) {
    return pen.ToQt();
}

// Qt centres a stroke on the outline, so an inset pen is imitated by shrinking the shape by half
// the pen width. With width 4 the rectangle (10, 10, 100, 50) becomes (12, 12, 96, 46), and the
// outer edge of the stroke falls on the original one.
QRectF Inset(const GpPen& pen, QRectF r) {
    if (pen.alignment != PenAlignmentInset) return r;
    qreal h = pen.width / 2;
    return r.adjusted(h, h, -h, -h);
}

// Alpha is the top byte of an ARGB value but the last argument of QColor: 0x80FF0000 gives red 255
// with alpha 128.
QColor Argb(ARGB c) {
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24);
}

// ---- images ----

// A pixel of the image at any integer position, following the wrap mode.
inline ARGB SampleWrapped(const QImage& img, int x, int y, WrapMode wrap, ARGB outside) {
    int w = img.width(), h = img.height();
    if (x < 0 || y < 0 || x >= w || y >= h) {
        // Mirrors every second copy, repeating the edge pixel. For n = 4 the period is 8: v = 4
        // gives 3, v = 5 gives 2, and v = -1 becomes 7 and then 0.
        auto reflect = [](int v, int n) {
            int period = 2 * n;
            v %= period;
            if (v < 0) v += period;
            return v < n ? v : period - 1 - v;
        };
        // The % operator keeps the sign of v, so n is added before the second one: for n = 4, v =
        // -1 gives 3.
        auto tile = [](int v, int n) { return ((v % n) + n) % n; };
        switch (wrap) {
        case WrapModeTile:
            x = tile(x, w);
            y = tile(y, h);
            break;
        case WrapModeTileFlipX:
            x = reflect(x, w);
            y = tile(y, h);
            break;
        case WrapModeTileFlipY:
            x = tile(x, w);
            y = reflect(y, h);
            break;
        case WrapModeTileFlipXY:
            x = reflect(x, w);
            y = reflect(y, h);
            break;
        // Clamp mode does not repeat the picture; positions beyond the edge take the colour the
        // caller passed.
        default:
            return outside;
        }
    }
    // Reads the scan line as packed 32-bit ARGB, so img must be in such a format.
    return reinterpret_cast<const ARGB*>(img.constScanLine(y))[x];
}

// Multiplies each pixel, as the row (red, green, blue, alpha, 1), by the matrix; row 4 therefore
// holds the amounts added, and column 4 is not read. The values are taken as straight alpha, so
// this must run before an image is premultiplied.
void ApplyColorMatrix(QImage& img, const ColorMatrix& m) {
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<ARGB*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            ARGB v = row[x];
            float in[4] = {((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f,
                           (v >> 24) / 255.0f};
            uint32_t out[4];
            for (int j = 0; j < 4; ++j) {
                float c =
                    in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + in[3] * m.m[3][j] + m.m[4][j];
                // Clamping comes before the conversion, as a negative float has no defined
                // unsigned value. Adding 0.5 rounds: an identity matrix with m[3][3] = 0.5 turns
                // alpha 255 into 128.
                out[j] = static_cast<uint32_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f);
            }
            row[x] = (out[3] << 24) | (out[0] << 16) | (out[1] << 8) | out[2];
        }
    }
}

// The image functions end here. dst is in world units, src in pixels of the image, and extra, if
// given, is applied to dst before the world transform. A picture needing no adjustment is drawn
// straight from the bitmap's memory; otherwise the source area is copied with a margin,
// recoloured, possibly reduced, and drawn clipped to dst.
Status DrawImageCore(GpGraphics* g, GpImage* image, QRectF dst, QRectF src, const GpImageAttributes* attr,
                     const QTransform* extra = nullptr) {
    auto* b = dynamic_cast<GpBitmap*>(image);
    if (!g || !b) return InvalidParameter;
    // The source's pixels are in use by whoever locked them, which is reported as an error, unlike
    // an empty area or a target without pixels.
    if (b->locked) return WrongState;
    // An empty or negative source, or a destination of zero size, counts as successfully drawn.
    // This also keeps the divisions by the extents of src and from, further down, away from zero.
    if (src.width() <= 0 || src.height() <= 0 || dst.width() == 0 || dst.height() == 0) return Ok;
    GraphicsPaint paint(*g);
    if (!paint.Active()) return Ok;
    QPainter& p = Painter(paint);
    // Must precede the reading of the total transform, because the scale factors below have to
    // include it.
    if (extra) p.setTransform(*extra, true);
    QTransform total = p.transform();
    // Qt orders transform types by complexity, so this accepts identity, shift and scaling, and
    // refuses rotation, shear and perspective.
    bool axisAligned = total.type() <= QTransform::TxScale;
    // Device pixels per source pixel: a destination 50 wide under a world scale of 2, fed from 200
    // source pixels, gives 0.5. The figures are meaningful without rotation or shear, so their
    // uses also test axisAligned.
    qreal sx = std::abs(dst.width() * total.m11()) / src.width(),
          sy = std::abs(dst.height() * total.m22()) / src.height();
    bool unscaled = axisAligned && std::abs(sx - 1) < 1e-6 && std::abs(sy - 1) < 1e-6 && dst.width() > 0 &&
                    dst.height() > 0;
    // Attributes on which nothing is switched on are treated like no attributes.
    bool plain = !attr || (!attr->matrixOn && !attr->keyOn && !attr->wrapSet);
    // Direct: the image as it is, when nothing is resampled or adjusted.
    QImage::Format f = QtFormat(b->format);
    if (plain && unscaled && f != QImage::Format_Invalid && b->stride > 0 && src.x() == std::floor(src.x()) &&
        src.y() == std::floor(src.y())) {
        // Wraps the bitmap's own memory without copying the pixels.
        QImage whole(b->scan0, b->width, b->height, b->stride, f);
        p.drawImage(dst.topLeft(), whole, src);
        return Ok;
    }
    // The source area with a margin taken from the image, or from its wrap
    // mode beyond its edges (transparent by default, as GDI+ blends the edges).
    WrapMode wrap = attr && attr->wrapSet ? attr->wrap : WrapModeClamp;
    // The wrap colour matters in clamp mode; the tiling modes find a real pixel for every
    // position.
    ARGB outside = attr && attr->wrapSet ? attr->wrapColor : 0;
    // Converting the bitmap to plain ARGB lets the steps below work on one pixel layout, whatever
    // the format or row order of the source.
    QImage full = BitmapToArgb(*b);
    int margin = 3;
    // Whole pixels around the source plus the margin. A source from x = 10 with width 20 gives x0
    // = 7 and x1 = 33, an area 26 wide in which the source starts at 3.
    int x0 = static_cast<int>(std::floor(src.x())) - margin,
        y0 = static_cast<int>(std::floor(src.y())) - margin;
    int x1 = static_cast<int>(std::ceil(src.right())) + margin,
        y1 = static_cast<int>(std::ceil(src.bottom())) + margin;
    QImage area(x1 - x0, y1 - y0, QImage::Format_ARGB32);
    for (int y = 0; y < area.height(); ++y) {
        auto* row = reinterpret_cast<ARGB*>(area.scanLine(y));
        for (int x = 0; x < area.width(); ++x)
            row[x] = SampleWrapped(full, x0 + x, y0 + y, wrap, outside);
    }
    // Runs before the colour key, so the key is compared with the recoloured pixels. Both also
    // treat the margin, which keeps it in line with the picture when the edges are interpolated.
    if (attr && attr->matrixOn) ApplyColorMatrix(area, attr->matrix);
    // A pixel is cleared when blue, green and red all lie in their inclusive ranges; alpha is not
    // looked at. With a low key of 0x00F0F0F0 and a high key of 0x00FFFFFF, 0xFFF5F5F5 is cleared,
    // while 0xFFF5F5E0 stays because of its blue.
    if (attr && attr->keyOn) {
        for (int y = 0; y < area.height(); ++y) {
            auto* row = reinterpret_cast<ARGB*>(area.scanLine(y));
            for (int x = 0; x < area.width(); ++x) {
                ARGB v = row[x];
                bool in = true;
                for (int sh = 0; sh < 24; sh += 8) {
                    uint32_t c = (v >> sh) & 0xFF;
                    in &= c >= ((attr->keyLow >> sh) & 0xFF) && c <= ((attr->keyHigh >> sh) & 0xFF);
                }
                if (in) row[x] = 0;
            }
        }
    }
    // The matrix and the key need straight colours, so the conversion waits until here.
    // Interpolating premultiplied pixels keeps the hidden colour of transparent ones from bleeding
    // into their neighbours.
    QImage pre = area.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The source rectangle in the coordinates of area, where the fractional part of its position
    // is kept.
    QRectF from(src.x() - x0, src.y() - y0, src.width(), src.height());
    bool highQuality = g->interpolation == InterpolationModeHighQualityBicubic ||
                       g->interpolation == InterpolationModeHighQualityBilinear ||
                       g->interpolation == InterpolationModeHighQuality;
    // Taken when at least one direction shrinks; the min with 1 leaves a growing direction at its
    // present size for the painter to enlarge.
    if (highQuality && axisAligned && (sx < 1 || sy < 1) && sx > 0 && sy > 0) {
        // area-averaged reduction first, so that shrinking does not alias
        int nw = std::max(1, static_cast<int>(std::lround(pre.width() * std::min<qreal>(sx, 1)))),
            nh = std::max(1, static_cast<int>(std::lround(pre.height() * std::min<qreal>(sy, 1))));
        // Taken from the rounded sizes rather than from sx and sy, so that from stays on the same
        // picture content. For 106 pixels and sx = 0.5, nw is 53 and fx 0.5; a source at 3 with
        // width 100 moves to 1.5 with width 50.
        qreal fx = static_cast<qreal>(nw) / pre.width(), fy = static_cast<qreal>(nh) / pre.height();
        pre = pre.scaled(nw, nh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        from = QRectF(from.x() * fx, from.y() * fy, from.width() * fx, from.height() * fy);
    }
    // The whole margin-padded picture is drawn, clipped to the destination,
    // so that resampling at the edges reads the margin (as GDI+ does).
    qreal kx = dst.width() / from.width(), ky = dst.height() / from.height();
    // Placed so that the from part of pre covers dst exactly and the margin sticks out around it.
    // With from at 1.5 and 50 wide, pre 53 wide and dst at 10 and 50 wide, kx is 1 and the picture
    // is drawn from 8.5 with width 53.
    QRectF padded(dst.x() - from.x() * kx, dst.y() - from.y() * ky, pre.width() * kx, pre.height() * ky);
    p.save();
    // Cuts off the margin again; the clip is given in the painter's current coordinates, so it
    // follows a rotated or slanted destination.
    p.setClipRect(dst, Qt::IntersectClip);
    p.drawImage(padded, pre);
    p.restore();
    return Ok;
}

// Size at which an image is drawn when the caller names none: its physical size at 96 dpi. 200
// pixels at 192 dpi give 100. A resolution that is not positive counts as 96.
Status Physical(GpImage* image, REAL& w, REAL& h) {
    auto* b = dynamic_cast<GpBitmap*>(image);
    if (!b) return InvalidParameter;
    w = b->width * 96.0f / (b->dpiX > 0 ? b->dpiX : 96.0f);
    h = b->height * 96.0f / (b->dpiY > 0 ? b->dpiY : 96.0f);
    return Ok;
}

// dpi is that of the image the value refers to. 72 points make an inch, as do 300 document units
// or 25.4 millimetres: 150 document units at 96 dpi are 48 pixels. Other units, such as pixels,
// pass through unchanged.
REAL UnitToPixels(REAL v, Unit unit, REAL dpi) {
    switch (unit) {
    case UnitPoint:
        return v * dpi / 72.0f;
    case UnitInch:
        return v * dpi;
    case UnitDocument:
        return v * dpi / 300.0f;
    case UnitMillimeter:
        return v * dpi / 25.4f;
    default:
        return v;
    }
}

// A wide solid pen with round joins around closed figures (the outline of
// text) covers every point within half the pen width of the path: its
// anti-aliased coverage is computed from the distance to the flattened path,
// which is much cheaper than stroking the many small curves of glyphs.
bool StrokeRoundFast(QPainter& p, const GpGraphics& g, const GpPen& pen, const GpPath& path) {
    // A false result means that nothing was painted and the caller has to stroke the path through
    // Qt; true means the stroke is done. A missing or non-solid brush makes the cast null and ends
    // in false.
    auto* solid = dynamic_cast<const GpSolidFill*>(pen.brush.get());
    // Blending over the target is required because the result is painted as a rectangular image:
    // with source copy its transparent pixels would wipe out the surroundings of the stroke.
    if (!solid || pen.dash != DashStyleSolid || pen.join != LineJoinRound || pen.width <= 1 ||
        !Smooth(g.smoothing) || g.compositing != CompositingModeSourceOver || path.points.empty())
        return false;
    // Measuring distance rounds off the ends of a line by itself, so with round caps open figures
    // are fine too.
    bool capsRound = (pen.startCap & 0x0F) == LineCapRound && (pen.endCap & 0x0F) == LineCapRound;
    if (!capsRound) {
        // every figure must be closed: open ends would need flat caps
        for (size_t i = 0; i < path.types.size(); ++i) {
            // The close flag sits on the last point of a figure, which is the one before the next
            // start point or the end of the array.
            bool last = i + 1 == path.types.size() ||
                        (path.types[i + 1] & PathPointTypePathTypeMask) == PathPointTypeStart;
            if (last && !(path.types[i] & PathPointTypeCloseSubpath)) return false;
        }
    }
    QTransform t = p.transform();
    // a uniform scale with rotation keeps the pen round
    if (std::abs(t.m11() - t.m22()) > 1e-6 * std::abs(t.m11()) &&
        std::abs(t.m11() + t.m22()) > 1e-6 * std::abs(t.m11()))
        return false;
    // The type test is still needed after the comparisons: m11 = m22 = 1 with m12 = m21 = 0.5
    // passes them, yet it is a shear and would make the pen an ellipse.
    if (std::abs(std::abs(t.m12()) - std::abs(t.m21())) > 1e-6 || t.type() > QTransform::TxRotate)
        return false;
    // The determinant is the factor by which areas grow, so its root is the scale of lengths: at
    // scale 2 it is 4, and a pen of width 3 gets r = 3 pixels. The absolute value allows for
    // mirrored transforms.
    qreal scale = std::sqrt(std::abs(t.determinant()));
    qreal r = pen.width * scale / 2;
    // Mapped before it is flattened, so the curves are split finely enough for device pixels at
    // any scale, and the distances below are in pixels.
    QPainterPath dev = t.map(path.ToQt());
    // The extra 2 pixels leave room for the soft edge and for rounding.
    QRect bounds = dev.boundingRect().adjusted(-r - 2, -r - 2, r + 2, r + 2).toAlignedRect();
    QPaintDevice* device = p.device();
    // Keeps the coverage buffer no larger than the device, however far the path reaches beyond it.
    bounds &= QRect(0, 0, device->width(), device->height());
    if (p.hasClipping()) bounds &= p.clipBoundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    // Nothing visible counts as done, so the caller does not stroke the path again.
    if (bounds.isEmpty()) return true;
    // Coverage of each pixel in bounds, from 0 to 1, row by row. It is gathered for the whole path
    // before any colour is applied.
    std::vector<float> cov(static_cast<size_t>(bounds.width()) * bounds.height(), 0.0f);
    for (const QPolygonF& poly : dev.toSubpathPolygons()) {
        // Takes each pair of neighbouring points as a segment. A figure of a single point has none
        // and is handled as a segment of length zero, which gives a round dot; the break below
        // ends that case.
        for (qsizetype i = 0; i + 1 < poly.size() || (i == 0 && poly.size() == 1); ++i) {
            QPointF a = poly[i], b = poly.size() == 1 ? a : poly[i + 1];
            qreal dx = b.x() - a.x(), dy = b.y() - a.y(), len2 = dx * dx + dy * dy;
            // Visits just the pixels near this segment. Limiting the box to bounds also keeps the
            // indices into cov in range; right() and bottom() are inclusive in QRect, hence the <=
            // in the loops.
            int bx0 = std::max(bounds.left(), static_cast<int>(std::floor(std::min(a.x(), b.x()) - r - 1)));
            int bx1 = std::min(bounds.right(), static_cast<int>(std::ceil(std::max(a.x(), b.x()) + r + 1)));
            int by0 = std::max(bounds.top(), static_cast<int>(std::floor(std::min(a.y(), b.y()) - r - 1)));
            int by1 = std::min(bounds.bottom(), static_cast<int>(std::ceil(std::max(a.y(), b.y()) + r + 1)));
            for (int y = by0; y <= by1; ++y) {
                float* row = &cov[static_cast<size_t>(y - bounds.top()) * bounds.width()];
                // The distance is measured from the centre of the pixel, half a pixel in from its
                // corner.
                qreal py = y + 0.5 - a.y();
                for (int x = bx0; x <= bx1; ++x) {
                    qreal px = x + 0.5 - a.x();
                    // Position of the nearest point along the segment, from 0 at a to 1 at b. The
                    // clamp makes pixels beyond an end measure to the end point itself, which
                    // forms the round joins; a zero length would divide by zero and uses a.
                    qreal u = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
                    qreal ex = px - u * dx, ey = py - u * dy;
                    qreal d = std::sqrt(ex * ex + ey * ey);
                    // The edge fades over one pixel: with r = 3, a distance of 2.5 gives 1, 3
                    // gives 0.5 and 3.5 gives 0.
                    float c = static_cast<float>(std::clamp(r + 0.5 - d, 0.0, 1.0));
                    float& m = row[x - bounds.left()];
                    // Takes the maximum instead of adding, so neighbouring segments that overlap
                    // do not darken a translucent pen or harden the soft edge.
                    if (c > m) m = c;
                }
            }
            if (poly.size() == 1) break;
        }
    }
    ARGB col = solid->color;
    float ca = (col >> 24) / 255.0f;
    // Created without a defined content; the loops below write each of its pixels.
    QImage img(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < bounds.height(); ++y) {
        auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
        const float* in = &cov[static_cast<size_t>(y) * bounds.width()];
        for (int x = 0; x < bounds.width(); ++x) {
            // Coverage times the pen's own alpha; the colour channels are scaled by the same
            // factor because the image is premultiplied. 0x80FF0000 at half coverage gives alpha
            // 64 and red 64.
            float a = in[x] * ca;
            auto ch = [a](uint32_t c) { return static_cast<uint32_t>(c * a + 0.5f); };
            out[x] = (static_cast<uint32_t>(a * 255 + 0.5f) << 24) | (ch((col >> 16) & 0xFF) << 16) |
                     (ch((col >> 8) & 0xFF) << 8) | ch(col & 0xFF);
        }
    }
    p.save();
    // bounds is in device pixels, so the image must be placed without the transform; the clip in
    // force still applies.
    p.setTransform(QTransform());
    p.drawImage(bounds.topLeft(), img);
    p.restore();
    return true;
}

} // namespace

namespace DllExports {

// Ties a graphics to a DC the caller keeps owning. The output is set to null first, so a bad DC
// does not leave an old pointer in it. The lock covers the check alone, since GraphicsPaint finds
// the DC anew when it draws.
Status GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!graphics) return InvalidParameter;
    *graphics = nullptr;
    {
        auto lock = vek::gdi::LockGdi();
        if (!vek::gdi::FindDc(hdc)) return OutOfMemory; // what GDI+ answers for a bad DC
    }
    auto* g = new GpGraphics;
    g->target = GpGraphics::Target::Dc;
    g->hdc = hdc;
    *graphics = g;
    return Ok;
}
// The device handle is not used; the DC alone decides the target.
Status GdipCreateFromHDC2(HDC hdc, HANDLE, GpGraphics** graphics) {
    return GdipCreateFromHDC(hdc, graphics);
}
Status GdipCreateFromHWND(HWND hwnd, GpGraphics** graphics) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!graphics) return InvalidParameter;
    *graphics = nullptr;
    HDC dc = nullptr;
    // No window and the desktop window both stand for the screen, which gets a display DC of its
    // own instead of a window's DC.
    bool screen = !hwnd || hwnd == GetDesktopWindow();
    if (screen)
        dc = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    else
        dc = GetDC(hwnd);
    if (!dc) return OutOfMemory;
    auto* g = new GpGraphics;
    g->target = GpGraphics::Target::Dc;
    g->hdc = dc;
    // Records how the DC must be given back: the value -1 marks one made by CreateDCW, any other
    // value is the window it came from. GdipDeleteGraphics depends on this.
    g->ownedFor = screen ? reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) : hwnd;
    *graphics = g;
    return Ok;
}
// No colour management is applied; the result is the same as without ICM.
Status GdipCreateFromHWNDICM(HWND hwnd, GpGraphics** graphics) {
    return GdipCreateFromHWND(hwnd, graphics);
}
// Makes a graphics that paints into the bitmap's own pixels. It keeps a plain pointer, so the
// bitmap must outlive the drawing done through it.
Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    VEK_GDIP_NEEDS_STARTUP;
    auto* b = dynamic_cast<GpBitmap*>(image);
    if (!b || !graphics) return InvalidParameter;
    *graphics = nullptr;
    if (QtFormat(b->format) == QImage::Format_Invalid) return OutOfMemory; // indexed and extended formats
    // Checked here for the caller's benefit and again by GraphicsPaint for each drawing call, as
    // the bitmap can be locked later.
    if (b->locked) return WrongState;
    auto* g = new GpGraphics;
    g->target = GpGraphics::Target::Bitmap;
    g->bitmap = b;
    *graphics = g;
    return Ok;
}
Status GdipDeleteGraphics(GpGraphics* g) {
    if (!g) return InvalidParameter;
    // The marker has to be tested first: it is not null either, and would otherwise reach
    // ReleaseDC as if it were a window. A DC passed in by the caller, with no ownedFor, is left
    // alone.
    if (g->ownedFor == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
        DeleteDC(g->hdc);
    else if (g->ownedFor)
        ReleaseDC(g->ownedFor, g->hdc);
    delete g;
    return Ok;
}

// A DC on a bitmap target is a copy that ReleaseDC writes back.
namespace {
// What GdipGetDC has to remember until GdipReleaseDC: the memory DC, the DIB section holding the
// copy, and what it displaced.
struct BitmapDc {
    HDC dc;
    HBITMAP bmp;
    // Has to be selected back before bmp can be deleted.
    HGDIOBJ old;
    // Pixels of bmp, owned by it and gone once it is deleted.
    void* bits;
};
// The DCs now handed out, at most one per graphics; use it with BitmapDcMutex held. The map is not
// destroyed at exit, so calls made while static objects are torn down still find it.
std::map<const GpGraphics*, BitmapDc>& BitmapDcs() {
    static auto* m = new std::map<const GpGraphics*, BitmapDc>;
    return *m;
}
std::mutex& BitmapDcMutex() {
    static auto* m = new std::mutex;
    return *m;
}
} // namespace

// A graphics on a DC hands out that same DC. For a bitmap a memory DC with a 32-bit copy of the
// picture is made, which GdipReleaseDC must be given to bring the drawing back.
Status GdipGetDC(GpGraphics* g, HDC* hdc) {
    if (!g || !hdc) return InvalidParameter;
    if (g->target == GpGraphics::Target::Dc) {
        *hdc = g->hdc;
        return Ok;
    }
    if (g->target != GpGraphics::Target::Bitmap) return InvalidParameter;
    std::lock_guard<std::mutex> lk(BitmapDcMutex());
    // A second DC would be a second copy, and whichever was released last would overwrite the
    // other.
    if (BitmapDcs().count(g)) return ObjectBusy;
    GpBitmap* b = g->bitmap;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = b->width;
    // A negative height makes the DIB top-down, so row 0 of the copy is row 0 of the bitmap.
    bi.bmiHeader.biHeight = -b->height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    BitmapDc d{};
    d.bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &d.bits, nullptr, 0);
    if (!d.bmp) return OutOfMemory;
    auto* px = static_cast<ARGB*>(d.bits);
    // Rows of 32-bit pixels need no padding, so pixel (x, y) lies at y * width + x.
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x)
            px[static_cast<size_t>(y) * b->width + x] = ReadArgb(*b, x, y);
    d.dc = CreateCompatibleDC(nullptr);
    d.old = SelectObject(d.dc, d.bmp);
    BitmapDcs()[g] = d;
    *hdc = d.dc;
    return Ok;
}
// Ends what GdipGetDC began. The handle must be the one given out for this graphics, or nothing is
// changed.
Status GdipReleaseDC(GpGraphics* g, HDC hdc) {
    if (!g) return InvalidParameter;
    if (g->target == GpGraphics::Target::Dc) return hdc == g->hdc ? Ok : InvalidParameter;
    std::lock_guard<std::mutex> lk(BitmapDcMutex());
    auto it = BitmapDcs().find(g);
    if (it == BitmapDcs().end() || it->second.dc != hdc) return InvalidParameter;
    BitmapDc d = it->second;
    // Taken out of the map first, so the graphics can hand out a new DC after this call.
    BitmapDcs().erase(it);
    GpBitmap* b = g->bitmap;
    const auto* px = static_cast<const ARGB*>(d.bits);
    // The whole copy goes back, not just what GDI touched, so it replaces anything painted on the
    // bitmap itself while the DC was out.
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x) {
            ARGB v = px[static_cast<size_t>(y) * b->width + x];
            // GDI leaves the alpha byte of what it drew at 0: such pixels are opaque here
            WriteArgb(*b, x, y, (v >> 24) ? v : (v | 0xFF000000u));
        }
    // The order counts: a bitmap cannot be deleted while selected into a DC, and px points into
    // it, so it goes last.
    SelectObject(d.dc, d.old);
    DeleteDC(d.dc);
    DeleteObject(d.bmp);
    return Ok;
}
// Nothing is ever pending here, because the painter of a drawing call ends before that call
// returns.
Status GdipFlush(GpGraphics* g, INT) {
    return g ? Ok : InvalidParameter;
}

Status GdipGraphicsClear(GpGraphics* g, ARGB color) {
    // Transparent black over a whole bitmap of a memory DC (a layer cleared
    // before each redraw): its pages are given back instead of written.
    if (g && color == 0 && !g->clip && g->target == GpGraphics::Target::Dc) {
        auto lock = vek::gdi::LockGdi();
        auto dc = vek::gdi::FindDc(g->hdc);
        vek::gdi::BitmapObj* t = dc ? dc->Target() : nullptr;
        // The shortcut clears the entire bitmap, so it requires that the DC's clip covers exactly
        // that, and that the bitmap is a plain 32-bit one not belonging to a window. If
        // ZeroOwnedBits declines, the ordinary fill below does the work.
        if (t && t->s.bpp == 32 && t->s.Is32Plain() && !t->window &&
            vek::gdi::EffectiveClip(*dc) == QRegion(0, 0, t->s.width, t->s.height) && vek::gdi::ZeroOwnedBits(*t))
            return Ok;
    }
    return Draw(g, [&](QPainter& p) {
        p.save();
        // Replaces the pixels, so clearing with a translucent or transparent colour really sets
        // that alpha instead of blending.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // Clearing ignores the world transform; it also has to come before clipBoundingRect is
        // read, which answers in the painter's current coordinates.
        p.resetTransform();
        QRect all(-1000000, -1000000, 2000000, 2000000);
        // Without a clip the bounding rectangle is empty, and a rectangle larger than any usual
        // target is filled instead.
        p.fillRect(p.clipBoundingRect().isEmpty() ? QRectF(all) : p.clipBoundingRect(), Argb(color));
        p.restore();
    });
}

#define VEK_GDIP_SETTER(Name, Type, field)                                                                   \
    Status GdipSet##Name(GpGraphics* g, Type v) {                                                            \
        if (!g) return InvalidParameter;                                                                     \
        g->field = v;                                                                                        \
        return Ok;                                                                                           \
    }                                                                                                        \
    Status GdipGet##Name(GpGraphics* g, Type* v) {                                                           \
        if (!g || !v) return InvalidParameter;                                                               \
        *v = g->field;                                                                                       \
        return Ok;                                                                                           \
    }

Status GdipSetSmoothingMode(GpGraphics* g, SmoothingMode m) {
    if (!g || m == SmoothingModeInvalid || m > SmoothingModeAntiAlias8x8) return InvalidParameter;
    // Default and high speed are stored as none, which is then also what the getter returns.
    g->smoothing = m == SmoothingModeDefault || m == SmoothingModeHighSpeed ? SmoothingModeNone : m;
    return Ok;
}
Status GdipGetSmoothingMode(GpGraphics* g, SmoothingMode* m) {
    if (!g || !m) return InvalidParameter;
    *m = g->smoothing;
    return Ok;
}
Status GdipSetInterpolationMode(GpGraphics* g, InterpolationMode m) {
    if (!g || m == InterpolationModeInvalid || m > InterpolationModeHighQualityBicubic)
        return InvalidParameter;
    // Modes that leave the choice open are stored as the concrete one used, so the getter may
    // return another value than was set: default reads back as bilinear, high quality as high
    // quality bicubic.
    if (m == InterpolationModeDefault || m == InterpolationModeLowQuality) m = InterpolationModeBilinear;
    if (m == InterpolationModeHighQuality) m = InterpolationModeHighQualityBicubic;
    g->interpolation = m;
    return Ok;
}
Status GdipGetInterpolationMode(GpGraphics* g, InterpolationMode* m) {
    if (!g || !m) return InvalidParameter;
    *m = g->interpolation;
    return Ok;
}
Status GdipSetPixelOffsetMode(GpGraphics* g, PixelOffsetMode m) {
    if (!g || m == PixelOffsetModeInvalid || m > PixelOffsetModeHalf) return InvalidParameter;
    g->pixelOffset = m;
    return Ok;
}
Status GdipGetPixelOffsetMode(GpGraphics* g, PixelOffsetMode* m) {
    if (!g || !m) return InvalidParameter;
    *m = g->pixelOffset;
    return Ok;
}
Status GdipSetCompositingMode(GpGraphics* g, CompositingMode m) {
    if (!g || (m != CompositingModeSourceOver && m != CompositingModeSourceCopy)) return InvalidParameter;
    g->compositing = m;
    return Ok;
}
Status GdipGetCompositingMode(GpGraphics* g, CompositingMode* m) {
    if (!g || !m) return InvalidParameter;
    *m = g->compositing;
    return Ok;
}
Status GdipSetCompositingQuality(GpGraphics* g, CompositingQuality q) {
    if (!g || q == CompositingQualityInvalid) return InvalidParameter;
    g->compositingQuality = q;
    return Ok;
}
Status GdipGetCompositingQuality(GpGraphics* g, CompositingQuality* q) {
    if (!g || !q) return InvalidParameter;
    *q = g->compositingQuality;
    return Ok;
}
Status GdipSetTextRenderingHint(GpGraphics* g, TextRenderingHint h) {
    if (!g || h < TextRenderingHintSystemDefault || h > TextRenderingHintClearTypeGridFit)
        return InvalidParameter;
    g->textHint = h;
    return Ok;
}
Status GdipGetTextRenderingHint(GpGraphics* g, TextRenderingHint* h) {
    if (!g || !h) return InvalidParameter;
    *h = g->textHint;
    return Ok;
}
Status GdipSetTextContrast(GpGraphics* g, UINT c) {
    if (!g || c > 12) return InvalidParameter;
    g->textContrast = c;
    return Ok;
}
Status GdipGetTextContrast(GpGraphics* g, UINT* c) {
    if (!g || !c) return InvalidParameter;
    *c = g->textContrast;
    return Ok;
}
// Drawing is in pixels: the page unit is recorded, pixel and display units are the same here.
Status GdipSetPageUnit(GpGraphics* g, GpUnit u) {
    if (!g || u < UnitWorld || u > UnitMillimeter || u == UnitWorld) return InvalidParameter;
    g->pageUnit = u;
    return Ok;
}
Status GdipGetPageUnit(GpGraphics* g, GpUnit* u) {
    if (!g || !u) return InvalidParameter;
    *u = g->pageUnit;
    return Ok;
}
Status GdipSetPageScale(GpGraphics* g, REAL s) {
    // Written as a negation so that NaN is refused along with zero and negative scales.
    if (!g || !(s > 0)) return InvalidParameter;
    g->pageScale = s;
    return Ok;
}
Status GdipGetPageScale(GpGraphics* g, REAL* s) {
    if (!g || !s) return InvalidParameter;
    *s = g->pageScale;
    return Ok;
}
Status GdipGetDpiX(GpGraphics* g, REAL* dpi) {
    if (!g || !dpi) return InvalidParameter;
    *dpi = 96;
    return Ok;
}
Status GdipGetDpiY(GpGraphics* g, REAL* dpi) {
    if (!g || !dpi) return InvalidParameter;
    *dpi = 96;
    return Ok;
}
Status GdipSetRenderingOrigin(GpGraphics* g, INT x, INT y) {
    if (!g) return InvalidParameter;
    g->renderingOrigin = POINT{x, y};
    return Ok;
}
Status GdipGetRenderingOrigin(GpGraphics* g, INT* x, INT* y) {
    if (!g || !x || !y) return InvalidParameter;
    *x = g->renderingOrigin.x;
    *y = g->renderingOrigin.y;
    return Ok;
}

// ---- transforms ----

Status GdipSetWorldTransform(GpGraphics* g, GpMatrix* m) {
    if (!g || !m) return InvalidParameter;
    // Affects later drawing and later clip calls. A clip already set stays where it is, as it is
    // kept in device pixels.
    g->world = m->t;
    return Ok;
}
Status GdipResetWorldTransform(GpGraphics* g) {
    if (!g) return InvalidParameter;
    g->world = QTransform();
    return Ok;
}
Status GdipMultiplyWorldTransform(GpGraphics* g, GDIPCONST GpMatrix* m, MatrixOrder order) {
    if (!g || !m) return InvalidParameter;
    // In a Qt product the left matrix acts first. With a world scale of 2 and a shift of 10,
    // appending sends x = 0 to 10, while prepending shifts first and sends it to 20. The functions
    // below follow the same rule.
    g->world = order == MatrixOrderAppend ? g->world * m->t : m->t * g->world;
    return Ok;
}
Status GdipTranslateWorldTransform(GpGraphics* g, REAL dx, REAL dy, MatrixOrder order) {
    if (!g) return InvalidParameter;
    QTransform t = QTransform::fromTranslate(dx, dy);
    g->world = order == MatrixOrderAppend ? g->world * t : t * g->world;
    return Ok;
}
Status GdipScaleWorldTransform(GpGraphics* g, REAL sx, REAL sy, MatrixOrder order) {
    if (!g) return InvalidParameter;
    QTransform t = QTransform::fromScale(sx, sy);
    g->world = order == MatrixOrderAppend ? g->world * t : t * g->world;
    return Ok;
}
Status GdipRotateWorldTransform(GpGraphics* g, REAL angle, MatrixOrder order) {
    if (!g) return InvalidParameter;
    QTransform t;
    // The angle is in degrees, and positive values turn clockwise, as y points down.
    t.rotate(angle);
    g->world = order == MatrixOrderAppend ? g->world * t : t * g->world;
    return Ok;
}
Status GdipGetWorldTransform(GpGraphics* g, GpMatrix* m) {
    if (!g || !m) return InvalidParameter;
    m->t = g->world;
    return Ok;
}

// ---- clipping (kept in device-independent pixels: world coordinates at the time of the call) ----

namespace {
// All changes to the clip other than resetting or moving it pass through here. Paths in world
// coordinates are mapped with the present transform; callers whose path is already in device units
// pass false for transform.
Status CombineClip(GpGraphics* g, QPainterPath path, CombineMode mode, bool transform = true) {
    if (!g || mode < CombineModeReplace || mode > CombineModeComplement) return InvalidParameter;
    if (transform) path = g->world.map(path);
    path.setFillRule(Qt::WindingFill);
    if (mode == CombineModeReplace) {
        g->clip = path;
        return Ok;
    }
    QPainterPath everything;
    // No clip means everything, but the path operations need a finite shape, so a very large
    // square takes its place. GdipGetClipBounds reports the same square.
    everything.addRect(QRectF(-4194304, -4194304, 8388608, 8388608));
    QPainterPath cur = g->clip ? *g->clip : everything;
    // With a current clip from 0 to 100 and a path from 50 to 150, intersect leaves 50 to 100,
    // union 0 to 150, exclude 0 to 50, complement 100 to 150, and xor both outer parts.
    switch (mode) {
    case CombineModeIntersect:
        g->clip = cur.intersected(path);
        break;
    case CombineModeUnion:
        g->clip = cur.united(path);
        break;
    case CombineModeXor:
        g->clip = cur.subtracted(path).united(path.subtracted(cur));
        break;
    case CombineModeExclude:
        g->clip = cur.subtracted(path);
        break;
    case CombineModeComplement:
        g->clip = path.subtracted(cur);
        break;
    default:
        break;
    }
    return Ok;
}
QPainterPath RectPath(REAL x, REAL y, REAL w, REAL h) {
    QPainterPath p;
    // Negative extents are turned round: x = 10 with width -5 becomes the span from 5 to 10.
    p.addRect(QRectF(x, y, w, h).normalized());
    return p;
}
} // namespace

Status GdipSetClipGraphics(GpGraphics* g, GpGraphics* src, CombineMode mode) {
    if (!g || !src) return InvalidParameter;
    if (!src->clip) {
        // A source without a clip stands for the whole plane, so replacing by it or uniting with
        // it lifts the clip, and intersecting with it changes nothing.
        if (mode == CombineModeReplace || mode == CombineModeUnion) g->clip.reset();
        return Ok;
    }
    // The other clip is already in device pixels and must not go through this graphics' transform.
    return CombineClip(g, *src->clip, mode, false);
}
Status GdipSetClipRect(GpGraphics* g, REAL x, REAL y, REAL w, REAL h, CombineMode mode) {
    return CombineClip(g, RectPath(x, y, w, h), mode);
}
Status GdipSetClipRectI(GpGraphics* g, INT x, INT y, INT w, INT h, CombineMode mode) {
    return CombineClip(
        g, RectPath(static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w), static_cast<REAL>(h)),
        mode);
}
Status GdipSetClipPath(GpGraphics* g, GpPath* path, CombineMode mode) {
    if (!path) return InvalidParameter;
    // g is checked inside CombineClip.
    return CombineClip(g, path->ToQt(), mode);
}
Status GdipSetClipRegion(GpGraphics* g, GpRegion* region, CombineMode mode) {
    if (!g || !region) return InvalidParameter;
    if (region->infinite) {
        if (mode == CombineModeReplace || mode == CombineModeUnion) g->clip.reset();
        return Ok;
    }
    return CombineClip(g, region->AsPath(), mode);
}
Status GdipSetClipHrgn(GpGraphics* g, HRGN hrgn, CombineMode mode) {
    QRegion r;
    {
        auto lock = vek::gdi::LockGdi();
        auto o = vek::gdi::FindAs<vek::gdi::RegionObj>(hrgn, vek::gdi::Kind::Region);
        if (!o) return InvalidParameter;
        // Copied under the lock, so the path can be built after it is released even if the region
        // object changes.
        r = o->rgn;
    }
    QPainterPath p;
    p.addRegion(r); // device units
    return CombineClip(g, p, mode, false);
}
Status GdipResetClip(GpGraphics* g) {
    if (!g) return InvalidParameter;
    g->clip.reset();
    return Ok;
}
Status GdipTranslateClip(GpGraphics* g, REAL dx, REAL dy) {
    if (!g) return InvalidParameter;
    if (g->clip) {
        // The shift is a direction, not a point, so the translation of the world transform is
        // subtracted out. With scale 2 and offset 100, a shift of 3 maps to 106 - 100 = 6 pixels.
        QPointF d = g->world.map(QPointF(dx, dy)) - g->world.map(QPointF(0, 0));
        g->clip->translate(d);
    }
    return Ok;
}
Status GdipGetClip(GpGraphics* g, GpRegion* region) {
    if (!g || !region) return InvalidParameter;
    *region = GpRegion{};
    if (!g->clip) {
        region->infinite = true;
        return Ok;
    }
    bool ok = false;
    // The clip is returned in world coordinates, the reverse of how CombineClip stored it. A
    // transform without an inverse, such as a scale of 0, leaves it in device pixels.
    QTransform inv = g->world.inverted(&ok);
    region->path = ok ? inv.map(*g->clip) : *g->clip;
    return Ok;
}
Status GdipGetClipBounds(GpGraphics* g, GpRectF* rect) {
    if (!g || !rect) return InvalidParameter;
    QRectF b = g->clip ? g->clip->boundingRect() : QRectF(-4194304, -4194304, 8388608, 8388608);
    bool ok = false;
    QTransform inv = g->world.inverted(&ok);
    // Under a rotation this is the upright box around the turned rectangle, so it can be larger
    // than the clip.
    if (ok) b = inv.mapRect(b);
    *rect = RectF(static_cast<REAL>(b.x()), static_cast<REAL>(b.y()), static_cast<REAL>(b.width()),
                  static_cast<REAL>(b.height()));
    return Ok;
}
// Works in device pixels first, the target's area cut by the clip, and converts to world units at
// the end. Bounding rectangles are used, so for a clip that is not a rectangle the result can
// include invisible parts.
Status GdipGetVisibleClipBounds(GpGraphics* g, GpRectF* rect) {
    if (!g || !rect) return InvalidParameter;
    QRectF device;
    if (g->target == GpGraphics::Target::Bitmap) {
        device = QRectF(0, 0, g->bitmap->width, g->bitmap->height);
    } else if (g->target == GpGraphics::Target::Dc) {
        RECT box{};
        GetClipBox(g->hdc, &box);
        device = QRectF(box.left, box.top, box.right - box.left, box.bottom - box.top);
    }
    if (g->clip) device = device.intersected(g->clip->boundingRect());
    bool ok = false;
    QTransform inv = g->world.inverted(&ok);
    if (ok) device = inv.mapRect(device);
    *rect = RectF(static_cast<REAL>(device.x()), static_cast<REAL>(device.y()),
                  static_cast<REAL>(device.width()), static_cast<REAL>(device.height()));
    return Ok;
}
Status GdipIsClipEmpty(GpGraphics* g, BOOL* result) {
    if (!g || !result) return InvalidParameter;
    *result = g->clip && g->clip->boundingRect().isEmpty() ? TRUE : FALSE;
    return Ok;
}

Status GdipSaveGraphics(GpGraphics* g, GraphicsState* state) {
    if (!g || !state) return InvalidParameter;
    // Initialised by position, so the values must stay in the order of the members of Saved. The
    // id comes from a running counter and is not used again when a state is dropped.
    GpGraphics::Saved s{
        g->nextState++, g->smoothing, g->interpolation, g->pixelOffset, g->compositing, g->compositingQuality,
        g->textHint,    g->pageUnit,  g->pageScale,     g->world,       g->clip};
    g->saved.push_back(s);
    *state = s.id;
    return Ok;
}
Status GdipRestoreGraphics(GpGraphics* g, GraphicsState state) {
    if (!g) return InvalidParameter;
    // Goes from the newest state to the oldest; the decrement inside the condition lets an
    // unsigned index reach 0 without wrapping.
    for (size_t i = g->saved.size(); i-- > 0;) {
        if (g->saved[i].id != state) continue;
        const GpGraphics::Saved& s = g->saved[i];
        g->smoothing = s.smoothing;
        g->interpolation = s.interpolation;
        g->pixelOffset = s.pixelOffset;
        g->compositing = s.compositing;
        g->compositingQuality = s.compositingQuality;
        g->textHint = s.textHint;
        g->pageUnit = s.pageUnit;
        g->pageScale = s.pageScale;
        g->world = s.world;
        g->clip = s.clip;
        // Drops this state and those saved after it: with ids 1, 2 and 3, restoring 2 leaves 1,
        // and 3 can no longer be restored. It comes last because s refers into the vector.
        g->saved.resize(i);
        return Ok;
    }
    return Ok; // an unknown state changes nothing, as on Windows
}

// ---- shapes ----

Status GdipDrawLine(GpGraphics* g, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    if (!pen) return InvalidParameter;
    return Draw(g, [&](QPainter& p) {
        p.setPen(PenFor(*pen));
        p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    });
}
Status GdipDrawLineI(GpGraphics* g, GpPen* pen, INT x1, INT y1, INT x2, INT y2) {
    return GdipDrawLine(g, pen, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2),
                        static_cast<REAL>(y2));
}
Status GdipDrawLines(GpGraphics* g, GpPen* pen, GDIPCONST GpPointF* pts, INT count) {
    if (!pen || !pts || count < 2) return InvalidParameter;
    return Draw(g, [&](QPainter& p) {
        p.setPen(PenFor(*pen));
        QPolygonF poly;
        for (INT i = 0; i < count; ++i)
            poly << QPointF(pts[i].X, pts[i].Y);
        p.drawPolyline(poly);
    });
}
Status GdipDrawLinesI(GpGraphics* g, GpPen* pen, GDIPCONST GpPoint* pts, INT count) {
    // Checked before the points are converted, as the loop reads them; pen and g are checked by
    // the functions called next.
    if (!pts || count < 2) return InvalidParameter;
    std::vector<PointF> f;
    for (INT i = 0; i < count; ++i)
        f.push_back(PointF(static_cast<REAL>(pts[i].X), static_cast<REAL>(pts[i].Y)));
    return GdipDrawLines(g, pen, f.data(), count);
}
Status GdipDrawRectangle(GpGraphics* g, GpPen* pen, REAL x, REAL y, REAL w, REAL h) {
    if (!pen) return InvalidParameter;
    return Draw(g, [&](QPainter& p) {
        p.setPen(PenFor(*pen));
        p.setBrush(Qt::NoBrush);
        p.drawRect(Inset(*pen, QRectF(x, y, w, h)));
    });
}
Status GdipDrawRectangleI(GpGraphics* g, GpPen* pen, INT x, INT y, INT w, INT h) {
    return GdipDrawRectangle(g, pen, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w),
                             static_cast<REAL>(h));
}
Status GdipDrawRectangles(GpGraphics* g, GpPen* pen, GDIPCONST GpRectF* rects, INT count) {
    if (!pen || !rects || count <= 0) return InvalidParameter;
    for (INT i = 0; i < count; ++i)
        GdipDrawRectangle(g, pen, rects[i].X, rects[i].Y, rects[i].Width, rects[i].Height);
    return Ok;
}
Status GdipFillRectangle(GpGraphics* g, GpBrush* brush, REAL x, REAL y, REAL w, REAL h) {
    if (!brush) return InvalidParameter;
    return Draw(g, [&](QPainter& p) { p.fillRect(QRectF(x, y, w, h), brush->ToQt()); });
}
Status GdipFillRectangleI(GpGraphics* g, GpBrush* brush, INT x, INT y, INT w, INT h) {
    return GdipFillRectangle(g, brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w),
                             static_cast<REAL>(h));
}
Status GdipFillRectangles(GpGraphics* g, GpBrush* brush, GDIPCONST GpRectF* rects, INT count) {
    if (!brush || !rects || count <= 0) return InvalidParameter;
    // One painter serves the whole list, while GdipDrawRectangles sets one up for each rectangle.
    return Draw(g, [&](QPainter& p) {
        for (INT i = 0; i < count; ++i)
            p.fillRect(QRectF(rects[i].X, rects[i].Y, rects[i].Width, rects[i].Height), brush->ToQt());
    });
}
Status GdipDrawEllipse(GpGraphics* g, GpPen* pen, REAL x, REAL y, REAL w, REAL h) {
    if (!pen) return InvalidParameter;
    return Draw(g, [&](QPainter& p) {
        p.setPen(PenFor(*pen));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(Inset(*pen, QRectF(x, y, w, h)));
    });
}
Status GdipDrawEllipseI(GpGraphics* g, GpPen* pen, INT x, INT y, INT w, INT h) {
    return GdipDrawEllipse(g, pen, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w),
                           static_cast<REAL>(h));
}
Status GdipFillEllipse(GpGraphics* g, GpBrush* brush, REAL x, REAL y, REAL w, REAL h) {
    if (!brush) return InvalidParameter;
    return Draw(g, [&](QPainter& p) {
        // Without this Qt would also draw an outline with the painter's current pen.
        p.setPen(Qt::NoPen);
        p.setBrush(brush->ToQt());
        p.drawEllipse(QRectF(x, y, w, h));
    });
}
Status GdipFillEllipseI(GpGraphics* g, GpBrush* brush, INT x, INT y, INT w, INT h) {
    return GdipFillEllipse(g, brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w),
                           static_cast<REAL>(h));
}
Status GdipDrawArc(GpGraphics* g, GpPen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    if (!pen) return InvalidParameter;
    return Draw(g, [&](QPainter& p) {
        p.setPen(PenFor(*pen));
        QPainterPath path;
        // Qt counts angles counter-clockwise and GDI+ clockwise, hence the minus signs: start 0
        // and sweep 90 run from the right to the bottom. The move to the start point is needed, or
        // arcTo would first draw a line from the origin.
        path.arcMoveTo(QRectF(x, y, w, h), -start);
        path.arcTo(QRectF(x, y, w, h), -start, -sweep);
        p.drawPath(path);
    });
}
Status GdipDrawPie(GpGraphics* g, GpPen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    if (!pen) return InvalidParameter;
    return Draw(g, [&](QPainter& p) {
        p.setPen(PenFor(*pen));
        p.setBrush(Qt::NoBrush);
        // drawPie takes whole sixteenths of a degree, so a sweep of 45 becomes -720 and finer
        // fractions are cut off.
        p.drawPie(QRectF(x, y, w, h), static_cast<int>(-start * 16), static_cast<int>(-sweep * 16));
    });
}
Status GdipFillPie(GpGraphics* g, GpBrush* brush, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    if (!brush) return InvalidParameter;
    return Draw(g, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(brush->ToQt());
        p.drawPie(QRectF(x, y, w, h), static_cast<int>(-start * 16), static_cast<int>(-sweep * 16));
    });
}
Status GdipDrawPolygon(GpGraphics* g, GpPen* pen, GDIPCONST GpPointF* pts, INT count) {
    if (!pen || !pts || count < 2) return InvalidParameter;
    return Draw(g, [&](QPainter& p) {
        p.setPen(PenFor(*pen));
        p.setBrush(Qt::NoBrush);
        QPolygonF poly;
        for (INT i = 0; i < count; ++i)
            poly << QPointF(pts[i].X, pts[i].Y);
        p.drawPolygon(poly);
    });
}
Status GdipDrawPolygonI(GpGraphics* g, GpPen* pen, GDIPCONST GpPoint* pts, INT count) {
    if (!pts || count < 2) return InvalidParameter;
    std::vector<PointF> f;
    for (INT i = 0; i < count; ++i)
        f.push_back(PointF(static_cast<REAL>(pts[i].X), static_cast<REAL>(pts[i].Y)));
    return GdipDrawPolygon(g, pen, f.data(), count);
}
Status GdipFillPolygon(GpGraphics* g, GpBrush* brush, GDIPCONST GpPointF* pts, INT count, GpFillMode mode) {
    if (!brush || !pts || count < 2) return InvalidParameter;
    return Draw(g, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(brush->ToQt());
        QPolygonF poly;
        for (INT i = 0; i < count; ++i)
            poly << QPointF(pts[i].X, pts[i].Y);
        // The mode matters where the outline crosses itself: the middle of a five-pointed star
        // drawn in one stroke is filled with winding and left open with odd-even.
        p.drawPolygon(poly, mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
    });
}
Status GdipFillPolygonI(GpGraphics* g, GpBrush* brush, GDIPCONST GpPoint* pts, INT count, GpFillMode mode) {
    if (!pts || count < 2) return InvalidParameter;
    std::vector<PointF> f;
    for (INT i = 0; i < count; ++i)
        f.push_back(PointF(static_cast<REAL>(pts[i].X), static_cast<REAL>(pts[i].Y)));
    return GdipFillPolygon(g, brush, f.data(), count, mode);
}
Status GdipDrawBezier(GpGraphics* g, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3,
                      REAL x4, REAL y4) {
    if (!pen) return InvalidParameter;
    return Draw(g, [&](QPainter& p) {
        p.setPen(PenFor(*pen));
        QPainterPath path(QPointF(x1, y1));
        // The curve runs from the first point to the fourth; the two between are control points
        // that it generally does not touch.
        path.cubicTo(QPointF(x2, y2), QPointF(x3, y3), QPointF(x4, y4));
        p.drawPath(path);
    });
}
Status GdipDrawPath(GpGraphics* g, GpPen* pen, GpPath* path) {
    if (!pen || !path) return InvalidParameter;
    return Draw(g, [&](QPainter& p) {
        // Tries the cheaper method first; when it declines, it has painted nothing and the path is
        // stroked normally.
        if (StrokeRoundFast(p, *g, *pen, *path)) return;
        p.setPen(PenFor(*pen));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path->ToQt());
    });
}
Status GdipFillPath(GpGraphics* g, GpBrush* brush, GpPath* path) {
    if (!brush || !path) return InvalidParameter;
    return Draw(g, [&](QPainter& p) { p.fillPath(path->ToQt(), brush->ToQt()); });
}
Status GdipFillRegion(GpGraphics* g, GpBrush* brush, GpRegion* region) {
    if (!brush || !region) return InvalidParameter;
    return Draw(g, [&](QPainter& p) {
        if (region->infinite) {
            p.save();
            // The huge rectangle is meant in device units, so a small world scale cannot shrink it
            // to less than the target. The clip still limits the fill.
            p.resetTransform();
            p.fillRect(QRectF(-1000000, -1000000, 2000000, 2000000), brush->ToQt());
            p.restore();
            return;
        }
        p.fillPath(region->AsPath(), brush->ToQt());
    });
}

// ---- images ----

Status GdipDrawImage(GpGraphics* g, GpImage* image, REAL x, REAL y) {
    REAL w, h;
    // Physical also fails for anything that is not a bitmap, which makes the static_cast below
    // valid.
    if (Physical(image, w, h) != Ok) return InvalidParameter;
    auto* b = static_cast<GpBitmap*>(image);
    return DrawImageCore(g, image, QRectF(x, y, w, h), QRectF(0, 0, b->width, b->height), nullptr);
}
Status GdipDrawImageI(GpGraphics* g, GpImage* image, INT x, INT y) {
    return GdipDrawImage(g, image, static_cast<REAL>(x), static_cast<REAL>(y));
}
Status GdipDrawImageRect(GpGraphics* g, GpImage* image, REAL x, REAL y, REAL w, REAL h) {
    auto* b = dynamic_cast<GpBitmap*>(image);
    if (!b) return InvalidParameter;
    return DrawImageCore(g, image, QRectF(x, y, w, h), QRectF(0, 0, b->width, b->height), nullptr);
}
Status GdipDrawImageRectI(GpGraphics* g, GpImage* image, INT x, INT y, INT w, INT h) {
    return GdipDrawImageRect(g, image, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w),
                             static_cast<REAL>(h));
}
Status GdipDrawImagePointRect(GpGraphics* g, GpImage* image, REAL x, REAL y, REAL srcx, REAL srcy, REAL srcw,
                              REAL srch, GpUnit unit) {
    auto* b = dynamic_cast<GpBitmap*>(image);
    if (!b) return InvalidParameter;
    QRectF src(UnitToPixels(srcx, unit, b->dpiX), UnitToPixels(srcy, unit, b->dpiY),
               UnitToPixels(srcw, unit, b->dpiX), UnitToPixels(srch, unit, b->dpiY));
    // The source part is drawn at its physical size: 100 source pixels of a 192 dpi image cover 50
    // units.
    QRectF dst(x, y, src.width() * 96.0 / b->dpiX, src.height() * 96.0 / b->dpiY);
    return DrawImageCore(g, image, dst, src, nullptr);
}
Status GdipDrawImageRectRect(GpGraphics* g, GpImage* image, REAL dx, REAL dy, REAL dw, REAL dh, REAL sx,
                             REAL sy, REAL sw, REAL sh, GpUnit unit, GDIPCONST GpImageAttributes* attr,
                             DrawImageAbort, VOID*) {
    auto* b = dynamic_cast<GpBitmap*>(image);
    if (!b || !g) return InvalidParameter;
    QRectF src(UnitToPixels(sx, unit, b->dpiX), UnitToPixels(sy, unit, b->dpiY),
               UnitToPixels(sw, unit, b->dpiX), UnitToPixels(sh, unit, b->dpiY));
    // a negative source or destination extent mirrors the picture
    QTransform mirror;
    QRectF dst(dx, dy, dw, dh);
    if (src.width() < 0 || src.height() < 0 || dw < 0 || dh < 0) {
        // Two negative extents in the same direction cancel out: a source width of -10 mirrors
        // with a destination width of 20 but not with -20.
        bool fx = (src.width() < 0) != (dw < 0), fy = (src.height() < 0) != (dh < 0);
        // Needed because DrawImageCore treats a negative source extent as empty; the mirroring is
        // carried by the transform instead.
        src = src.normalized();
        dst = dst.normalized();
        if (fx || fy) {
            QPointF c = dst.center();
            // Mirrors about the centre of the destination, so it stays in place: for a span from
            // 10 to 30 the centre is 20, and x = 10 changes places with 30.
            mirror.translate(c.x(), c.y());
            mirror.scale(fx ? -1 : 1, fy ? -1 : 1);
            mirror.translate(-c.x(), -c.y());
        }
    }
    return DrawImageCore(g, image, dst, src, attr, mirror.isIdentity() ? nullptr : &mirror);
}
Status GdipDrawImageRectRectI(GpGraphics* g, GpImage* image, INT dx, INT dy, INT dw, INT dh, INT sx, INT sy,
                              INT sw, INT sh, GpUnit unit, GDIPCONST GpImageAttributes* attr,
                              DrawImageAbort cb, VOID* data) {
    return GdipDrawImageRectRect(g, image, static_cast<REAL>(dx), static_cast<REAL>(dy),
                                 static_cast<REAL>(dw), static_cast<REAL>(dh), static_cast<REAL>(sx),
                                 static_cast<REAL>(sy), static_cast<REAL>(sw), static_cast<REAL>(sh), unit,
                                 attr, cb, data);
}
Status GdipDrawImagePointsRect(GpGraphics* g, GpImage* image, GDIPCONST GpPointF* pts, INT count, REAL sx,
                               REAL sy, REAL sw, REAL sh, GpUnit unit, GDIPCONST GpImageAttributes* attr,
                               DrawImageAbort, VOID*) {
    auto* b = dynamic_cast<GpBitmap*>(image);
    // The three points are the images of the upper left, upper right and lower left corners; the
    // fourth corner follows from them.
    if (!b || !g || !pts || count != 3) return InvalidParameter;
    QRectF src(UnitToPixels(sx, unit, b->dpiX), UnitToPixels(sy, unit, b->dpiY),
               UnitToPixels(sw, unit, b->dpiX), UnitToPixels(sh, unit, b->dpiY));
    // the unit square to the parallelogram of the three points
    QTransform map(pts[1].X - pts[0].X, pts[1].Y - pts[0].Y, pts[2].X - pts[0].X, pts[2].Y - pts[0].Y,
                   pts[0].X, pts[0].Y);
    // The unit square is the destination and map gives it its real size. Points (10, 10), (50, 10)
    // and (10, 30) make a 40 by 20 rectangle at (10, 10), and as DrawImageCore measures its scale
    // with map included, an 80 pixel wide source still counts as halved.
    return DrawImageCore(g, image, QRectF(0, 0, 1, 1), src, attr, &map);
}

} // namespace DllExports
} // namespace Gdiplus
