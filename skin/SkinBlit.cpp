// The blit dispatcher of skin surfaces and the drawing operations built on it.
// Blends treat the source as premultiplied (source-over with a constant alpha);
// copies move the pixels alpha included.

#include "skin/YXSubBitmap.h"

#include <algorithm>
#include <cmath>

namespace {

// The blend of one call; built per call so that concurrent drawing (an
// animation tick and a paint) never shares one.
BLENDFUNCTION MakeBlend(BYTE constantAlpha) {
    // AC_SRC_ALPHA makes the blend use each pixel's own alpha, further scaled by the constant one.
    // At 255 the constant changes nothing and the source's alpha alone decides; at 127 the picture
    // comes out at about half strength.
    BLENDFUNCTION b;
    b.BlendOp = AC_SRC_OVER;
    b.BlendFlags = 0;
    b.SourceConstantAlpha = constantAlpha;
    b.AlphaFormat = AC_SRC_ALPHA;
    return b;
}

// Chooses between copying and blending for the grid and three-part modes. Only exactly 1.0 permits
// a copy; 0.999 already blends.
bool BlendFlag(double opacity) {
    return !(opacity == 1.0); // NaN counts as not 1.0
}

void BlendPiece(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, BYTE alpha) {
    if (w < 1 || h < 1 || sw < 1 || sh < 1) return;
    AlphaBlend(dest, x, y, w, h, src, sx, sy, sw, sh, MakeBlend(alpha));
}

// Pixels replace those of the destination, alpha included. Equal sizes take the plain BitBlt, so
// scaling happens only when the two rectangles differ.
void CopyPiece(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh) {
    if (w < 1 || h < 1 || sw < 1 || sh < 1) return;
    if (w == sw && h == sh)
        BitBlt(dest, x, y, w, h, src, sx, sy, SRCCOPY);
    else
        StretchBlt(dest, x, y, w, h, src, sx, sy, sw, sh, SRCCOPY);
}

// Tile: the source rectangle repeated over the destination from the phase.
void Tile(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, POINT phase, bool blend,
          bool stretchInstead) {
    // Callers rely on this test: a three-part picture drawn barely longer than its two ends passes
    // a middle of zero or negative length, which must draw nothing.
    if (sw == 0 || sh == 0 || w < 1 || h < 1) return;
    // Stretching is for the copying path only. With `blend` set the piece is repeated even when
    // `stretchInstead` is true, so the same skin part is scaled at opacity 1.0 and tiled below it.
    if (stretchInstead && !blend) {
        StretchBlt(dest, x, y, w, h, src, sx, sy, sw, sh, SRCCOPY);
        return;
    }
    // The loops advance by sw and sh, so a negative step would never reach the right or bottom
    // edge.
    if (sw < 0 || sh < 0) return;
    const int right = x + w, bottom = y + h;
    // The phase moves the first tile back from the edge. With x = 10, sw = 8 and phase.x = 3,
    // columns start at 7, 15 and 23. A phase larger than the tile is ignored and tiling starts at
    // x.
    const int startX = phase.x <= sw ? x - phase.x : x;
    const int startY = phase.y <= sh ? y - phase.y : y;
    for (int cx = startX; cx < right; cx += sw) {
        // The last column and row are cropped, not squeezed: the reduced size is used for source
        // and destination alike. With 5 pixels left and an 8 pixel tile, the tile's first 5 are
        // drawn at their own scale.
        const int cw = std::min(sw, right - cx);
        for (int cy = startY; cy < bottom; cy += sh) {
            const int ch = std::min(sh, bottom - cy);
            BlendPiece(dest, cx, cy, cw, ch, src, sx, sy, cw, ch, 255);
        }
    }
}

// Keeps the left and right thirds at their own width and lets the middle third fill the rest. For
// sw = 30 and w = 100, t is 10: the ends take 10 each and the middle covers 80. The height is
// stretched when copying and tiled when blending.
void ThreeHorizontal(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, bool blend) {
    if (w > sw / 2) {
        const int t = sw / 3;
        const POINT zero{0, 0};
        Tile(dest, x, y, t, h, src, sx, sy, t, sh, zero, blend, true);
        Tile(dest, x + w - t, y, t, h, src, sx + sw - t, sy, t, sh, zero, blend, true);
        Tile(dest, x + t, y, w - 2 * t, h, src, sx + t, sy, t, sh, zero, blend, true);
        return;
    }
    // Too narrow for three parts, so the left and right ends of the source meet in the middle. The
    // extra pixel closes the gap an odd width would leave: w = 11 gives half = 6, pieces at x and
    // x + 5, sharing one column. An even width shares two.
    const int half = w / 2 + 1;
    if (blend) {
        BlendPiece(dest, x, y, half, h, src, sx, sy, half, sh, 255);
        BlendPiece(dest, x + w - half, y, half, h, src, sx + sw - half, sy, half, sh, 255);
    } else {
        // The copy takes h source rows at their own scale, whereas the blend above squeezes all sh
        // rows into h.
        CopyPiece(dest, x, y, half, h, src, sx, sy, half, h);
        CopyPiece(dest, x + w - half, y, half, h, src, sx + sw - half, sy, half, h);
    }
}

// The short form shared by both vertical layouts: the top and bottom ends of the source,
// overlapping by one or two rows. It takes no destination width; the pieces are sw wide.
void ThreeVerticalSmall(HDC dest, int x, int y, int h, HDC src, int sx, int sy, int sw, int sh, bool blend) {
    const int half = h / 2 + 1;
    if (blend) {
        BlendPiece(dest, x, y, sw, half, src, sx, sy, sw, half, 255);
        BlendPiece(dest, x, y + h - half, sw, half, src, sx, sy + sh - half, sw, half, 255);
    } else {
        CopyPiece(dest, x, y, sw, half, src, sx, sy, sw, half);
        CopyPiece(dest, x, y + h - half, sw, half, src, sx, sy + sh - half, sw, half);
    }
}

// The vertical counterpart of ThreeHorizontal, with thirds of the height. The limit differs by
// one: h equal to sh / 2 still gets three parts here, while w equal to sw / 2 gets the narrow form
// there.
void ThreeVertical(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, bool blend) {
    if (h < sh / 2) {
        ThreeVerticalSmall(dest, x, y, h, src, sx, sy, sw, sh, blend);
        return;
    }
    const int t = sh / 3;
    const POINT zero{0, 0};
    Tile(dest, x, y, w, t, src, sx, sy, sw, t, zero, blend, true);
    Tile(dest, x, y + h - t, w, t, src, sx, sy + sh - t, sw, t, zero, blend, true);
    Tile(dest, x, y + t, w, h - 2 * t, src, sx, sy + t, sw, t, zero, blend, true);
}

// Here the centre keeps its height and the two ends grow, which suits a mark that must stay in the
// middle.
void ThreeVerticalFixedCentre(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                              bool blend) {
    if (h < sh / 2) {
        ThreeVerticalSmall(dest, x, y, h, src, sx, sy, sw, sh, blend);
        return;
    }
    // With sh = 30 and h = 100: t = 10, m = 50, k = 5 and cap = 45. The top covers rows 0 to 44,
    // the centre 45 to 54 and the bottom 55 to 99.
    const int t = sh / 3, m = h / 2, k = t / 2, cap = m - k;
    const POINT zero{0, 0};
    Tile(dest, x, y, w, cap, src, sx, sy, sw, t, zero, blend, true);
    Tile(dest, x, y + m + k, w, cap, src, sx, sy + sh - t, sw, t, zero, blend, true);
    Tile(dest, x, y + cap, w, t, src, sx, sy + t, sw, t, zero, blend, true);
}

// Corners keep their scale, edges fill along their length. `centre` decides the inside: 1 fills it
// like the edges, 2 blends one scaled piece, and other values leave it undrawn, so what was there
// shows through.
void NineGrid(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, int centre, bool blend) {
    // At the source's own height no vertical fill is needed, so three columns do. With centre 0
    // this shortcut is not allowed, because the middle column would paint the inside.
    if (h == sh && centre != 0) {
        ThreeHorizontal(dest, x, y, w, h, src, sx, sy, sw, sh, blend);
        return;
    }
    // A corner is a third of the smaller rectangle, so opposite corners cannot overlap. For w =
    // 100 and sw = 30 it is 10 wide; for w = 12 it is 4. Below 3 pixels in either direction
    // nothing is drawn.
    const int cw = std::min(w, sw) / 3, ch = std::min(h, sh) / 3;
    if (cw < 1 || ch < 1) return;
    auto corner = [&](int dx, int dy, int fx, int fy) {
        if (blend)
            BlendPiece(dest, dx, dy, cw, ch, src, fx, fy, cw, ch, 255);
        else
            BitBlt(dest, dx, dy, cw, ch, src, fx, fy, SRCCOPY);
    };
    corner(x, y, sx, sy);
    corner(x + w - cw, y, sx + sw - cw, sy);
    corner(x, y + h - ch, sx, sy + sh - ch);
    corner(x + w - cw, y + h - ch, sx + sw - cw, sy + sh - ch);
    const POINT zero{0, 0};
    Tile(dest, x + cw, y, w - 2 * cw, ch, src, sx + cw, sy, cw, ch, zero, blend, true);
    Tile(dest, x, y + ch, cw, h - 2 * ch, src, sx, sy + ch, cw, ch, zero, blend, true);
    Tile(dest, x + w - cw, y + ch, cw, h - 2 * ch, src, sx + sw - cw, sy + ch, cw, ch, zero, blend, true);
    Tile(dest, x + cw, y + h - ch, w - 2 * cw, ch, src, sx + cw, sy + sh - ch, cw, ch, zero, blend, true);
    if (centre == 1)
        Tile(dest, x + cw, y + ch, w - 2 * cw, h - 2 * ch, src, sx + cw, sy + ch, cw, ch, zero, blend, true);
    else if (centre == 2)
        BlendPiece(dest, x + cw, y + ch, w - 2 * cw, h - 2 * ch, src, sx + cw, sy + ch, cw, ch, 255);
}

// Selects a surface into a fresh memory DC for one call.
class SurfaceDC {
public:
    // The caller keeps ownership of the surface, which must outlive this object. Users test get(),
    // since creating the DC may fail.
    SurfaceDC(HDC like, HBITMAP surface) : dc_(CreateCompatibleDC(like)) {
        if (dc_) previous_ = SelectObject(dc_, surface);
    }
    ~SurfaceDC() {
        if (dc_) {
            // The surface has to be selected out before the DC goes, so that it is free to be
            // selected elsewhere or deleted.
            SelectObject(dc_, previous_);
            DeleteDC(dc_);
        }
    }
    SurfaceDC(const SurfaceDC&) = delete;
    SurfaceDC& operator=(const SurfaceDC&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
    HGDIOBJ previous_ = nullptr;
};

// A clip rectangle selected into a DC for the duration of one call.
class ClipScope {
public:
    // A null clip leaves dc_ null, and then neither constructor nor destructor touches the clip
    // the DC already has.
    ClipScope(HDC dc, const RECT* clip) : dc_(clip ? dc : nullptr) {
        if (!dc_) return;
        HRGN region = CreateRectRgnIndirect(clip);
        SelectClipRgn(dc_, region);
        // SelectClipRgn works on a copy of the region, so the handle can be deleted at once.
        DeleteObject(region);
    }
    ~ClipScope() {
        // This removes clipping altogether; a clip set before the scope does not come back.
        if (dc_) SelectClipRgn(dc_, nullptr);
    }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    HDC dc_;
};

} // namespace

// The fraction is cut off, so 0.5 gives 127. NaN must be caught before the clamp, which would pass
// it through to a conversion with no defined result.
BYTE OpacityAlpha(double opacity) {
    if (opacity == 1.0) return 255;
    if (std::isnan(opacity)) return 0;
    return static_cast<BYTE>(std::clamp(opacity, 0.0, 1.0) * 255.0);
}

// All surface modes meet here. `param` depends on the mode: an int (the centre choice) for the
// nine-grid modes, a POINT (the phase) for tiling, unused otherwise. It may be null, meaning 0 or
// no phase. An unknown mode draws nothing.
void BlitImage(int x, int y, int w, int h, HBITMAP source, int sx, int sy, int sw, int sh, const void* param,
               const RECT* clip, int stretchInstead, double opacity, int mode, HDC dest) {
    if (!source || !dest || w < 1 || h < 1 || sw < 1 || sh < 1) return;
    if (clip) {
        RECT target{x, y, x + w, y + h}, meet;
        // A clip that misses the target ends the call before any DC or region is made.
        if (!IntersectRect(&meet, &target, clip)) return;
    }
    ClipScope clipScope(dest, clip);
    SurfaceDC src(dest, source);
    if (!src.get()) return;
    const bool blend = BlendFlag(opacity);
    switch (mode) {
    case kBlitStretch:
        // Only this mode passes the opacity on as an alpha. The others use it at most to choose
        // between copying and blending, and blend at 255.
        BlendPiece(dest, x, y, w, h, src.get(), sx, sy, sw, sh, OpacityAlpha(opacity));
        break;
    case kBlitNineGrid:
    case kBlitNineGridCopy:
        // The Copy modes force blend to false whatever the opacity is.
        NineGrid(dest, x, y, w, h, src.get(), sx, sy, sw, sh, param ? *static_cast<const int*>(param) : 0,
                 mode == kBlitNineGrid && blend);
        break;
    case kBlitThreeH:
    case kBlitThreeHCopy:
        ThreeHorizontal(dest, x, y, w, h, src.get(), sx, sy, sw, sh, mode == kBlitThreeH && blend);
        break;
    case kBlitThreeV:
    case kBlitThreeVCopy:
        ThreeVertical(dest, x, y, w, h, src.get(), sx, sy, sw, sh, mode == kBlitThreeV && blend);
        break;
    case kBlitThreeVFixedCentre:
        ThreeVerticalFixedCentre(dest, x, y, w, h, src.get(), sx, sy, sw, sh, blend);
        break;
    case kBlitTile: {
        POINT phase = param ? *static_cast<const POINT*>(param) : POINT{0, 0};
        Tile(dest, x, y, w, h, src.get(), sx, sy, sw, sh, phase, true, stretchInstead != 0);
        break;
    }
    default:
        break;
    }
}

void BlitBitmap(int x, int y, int w, int h, const YXSubBitmap* source, int sx, int sy, int sw, int sh,
                const void* param, const RECT* clip, int stretchInstead, double opacity, int mode,
                YXSubBitmap* target) {
    if (!source || !source->surface || !target || !target->surface) return;
    SurfaceDC dest(nullptr, target->surface);
    if (!dest.get()) return;
    // A negative size means the whole bitmap: the target's for w and h, the source's for sw and
    // sh. Zero is kept, and BlitImage then draws nothing.
    if (w < 0) w = target->width;
    if (h < 0) h = target->height;
    if (sw < 0) sw = source->width;
    if (sh < 0) sh = source->height;
    BlitImage(x, y, w, h, source->surface, sx, sy, sw, sh, param, clip, stretchInstead, opacity, mode, dest.get());
}

// The source is a sheet of n columns and m rows, and i and j count from 0. A 120 pixel wide sheet
// with n = 4 has frames 30 wide, and i = 2 starts at 60. Counts below 1 are taken as 1.
void DrawStripFrame(HDC dc, int x, int y, const YXSubBitmap* source, int n, int i, int m, int j, const RECT* clip,
                    double opacity) {
    if (!dc || !source || !source->surface) return;
    if (n <= 0) n = 1;
    if (m <= 0) m = 1;
    const int fw = source->width / n, fh = source->height / m;
    if (fw < 1 || fh < 1) return;
    ClipScope clipScope(dc, clip);
    SurfaceDC src(dc, source->surface);
    BlendPiece(dc, x, y, fw, fh, src.get(), i * fw, j * fh, fw, fh, OpacityAlpha(opacity));
}

namespace {
// The pointer leads into the target itself, so it is good only while the target lives and its clip
// stays unchanged.
const RECT* TargetClip(const YXSubBitmap* target) {
    return target->clipOn ? &target->clip : nullptr;
}
} // namespace

void DrawBitmapWhole(YXSubBitmap* target, const YXSubBitmap* source, double opacity) {
    if (!target || !source) return;
    BlitBitmap(0, 0, source->width, source->height, source, 0, 0, source->width, source->height, nullptr,
               TargetClip(target), 0, opacity, kBlitStretch, target);
}

void DrawBitmapAt(YXSubBitmap* target, int x, int y, const YXSubBitmap* source, int sx, int sy, int sw, int sh,
                  double opacity) {
    if (!target || !source) return;
    // Zero also means the whole size here, unlike in DrawBitmapStretched, where zero draws
    // nothing. The same size is used on both sides, so nothing is scaled.
    if (sw <= 0) sw = source->width;
    if (sh <= 0) sh = source->height;
    BlitBitmap(x, y, sw, sh, source, sx, sy, sw, sh, nullptr, TargetClip(target), 0, opacity, kBlitStretch, target);
}

void DrawBitmapStretched(YXSubBitmap* target, const RECT& dest, const YXSubBitmap* source, int sx, int sw, int sh,
                         double opacity) {
    if (!target || !source) return;
    if (sw < 0) sw = source->width;
    if (sh < 0) sh = source->height;
    // The source is read from its top row; only the left offset can be chosen.
    BlitBitmap(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source, sx, 0, sw, sh, nullptr,
               TargetClip(target), 0, opacity, kBlitStretch, target);
}

void DrawBitmapFitted(YXSubBitmap* target, const RECT& dest, const YXSubBitmap* source, bool fit, double opacity) {
    if (!target || !source) return;
    RECT r = fit ? FitRectKeepRatio(dest, source->width, source->height) : dest;
    BlitBitmap(r.left, r.top, r.right - r.left, r.bottom - r.top, source, 0, 0, source->width, source->height,
               nullptr, TargetClip(target), 0, opacity, kBlitStretch, target);
}

void DrawBitmapNineGrid(YXSubBitmap* target, const RECT& dest, const YXSubBitmap* source, int sx, int sy, int sw,
                        int sh, int centre, double opacity) {
    if (!target || !source) return;
    if (!target->clipOn) {
        if (sw < 0) sw = source->width;
        if (sh < 0) sh = source->height;
    }
    // The address of the local `centre` is enough, as BlitImage reads it before the call returns.
    BlitBitmap(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source, sx, sy, sw, sh, &centre,
               TargetClip(target), 0, opacity, kBlitNineGrid, target);
}

void DrawBitmapThreePart(YXSubBitmap* target, const RECT& dest, const YXSubBitmap* source, int mode,
                         double opacity) {
    if (!target || !source) return;
    BlitBitmap(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source, 0, 0, source->width,
               source->height, nullptr, TargetClip(target), 0, opacity, mode, target);
}

void DrawBitmapTiled(YXSubBitmap* target, const RECT& dest, const YXSubBitmap* source, int sx, int sy, int sw,
                     int sh, POINT phase, double opacity) {
    if (!target || !source) return;
    BlitBitmap(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source, sx, sy, sw, sh, &phase,
               TargetClip(target), 0, opacity, kBlitTile, target);
}

void DrawBitmapStripFrame(YXSubBitmap* target, int x, int y, const YXSubBitmap* source, int n, int i, int m, int j,
                          double opacity) {
    if (!target || !target->surface || !source) return;
    SurfaceDC dest(nullptr, target->surface);
    // A failed DC arrives as null and is turned away by DrawStripFrame, which also checks the
    // source's surface.
    DrawStripFrame(dest.get(), x, y, source, n, i, m, j, TargetClip(target), opacity);
}

void PaintBitmapToDC(HDC dc, int x, int y, const YXSubBitmap* source, int sx, int sy, int w, int h) {
    if (!dc || !source || !source->surface) return;
    SurfaceDC src(dc, source->surface);
    if (w < 0) w = source->width;
    if (h < 0) h = source->height;
    // A straight copy: transparent source pixels overwrite the destination too.
    // PaintBitmapToDCBlended lets it show through.
    BitBlt(dc, x, y, w, h, src.get(), sx, sy, SRCCOPY);
}

void PaintBitmapToDCBlended(HDC dc, int x, int y, const YXSubBitmap* source, double opacity) {
    if (!source) return;
    PaintBitmapToDCBlended(dc, x, y, source, 0, 0, source->width, source->height, opacity);
}

void PaintBitmapToDCBlended(HDC dc, int x, int y, const YXSubBitmap* source, int sx, int sy, int w, int h,
                            double opacity) {
    if (!dc || !source || !source->surface) return;
    if (w < 0) w = source->width;
    if (h < 0) h = source->height;
    // No clip is passed, so whatever clip the DC already has stays in force.
    BlitImage(x, y, w, h, source->surface, sx, sy, w, h, nullptr, nullptr, 0, opacity, kBlitStretch, dc);
}
