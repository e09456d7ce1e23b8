/*
 * Turns styled text into a 32-bit picture with GDI+ outlines instead of a text-drawing call.
 * RenderLayerText lays the characters out one by one, joins their outlines into a single path,
 * anchors, turns and tilts it, then paints shadow, outline and fill in that order. The caller's
 * offset travels with the path: whenever a step moves the path or adds a margin, the offset is
 * meant to take up the difference, so that the picture drawn at the offset keeps its anchor point
 * in place. The steps therefore depend on their order, and nothing is kept between calls.
 */
#include "skin/layered/LayerText.h"

#include "platform/core/SystemInfo.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Gdiplus;

namespace {

// The value of GDI+'s StringFormatFlagsMeasureTrailingSpaces. Without it a space at the end of a
// line measures as having no width, and the layout would lose it.
constexpr INT kMeasureTrailingSpaces = 0x800;

// Chosen by the UI language when the requested face cannot be opened: Japanese, Korean, or Arial
// for the rest.
std::wstring FallbackFace() {
    switch (GetUserDefaultUILanguage()) {
    case 0x0411:
        return L"MS UI Gothic";
    case 0x0412:
        return L"\uAD74\uB9BC"; // 굴림
    default:
        return L"Arial";
    }
}

RectF BoundsOf(const GraphicsPath& path) {
    RectF b;
    path.GetBounds(&b);
    return b;
}

void MovePath(GraphicsPath& path, REAL dx, REAL dy) {
    Matrix m;
    m.Translate(dx, dy);
    path.Transform(&m);
}

// Only the smoothing mode follows the smooth setting, and it is the one that matters for filled
// paths; the text hint affects text-drawing calls only.
void SetQuality(Graphics& g, bool smooth) {
    g.SetInterpolationMode(InterpolationModeHighQuality);
    g.SetTextRenderingHint(TextRenderingHintAntiAlias);
    g.SetSmoothingMode(smooth ? SmoothingModeAntiAlias : SmoothingModeNone);
}

// The perspective tilts (warp 1 about the horizontal, warp 2 about the
// vertical line through the pivot).
void WarpAboutPivot(GraphicsPath& path, PointF& offset, float degrees, const PointF& p, bool vertical) {
    const double radians = degrees * 3.14159265358979 / 180;
    const float c = static_cast<float>(std::cos(radians));
    const float s = static_cast<float>(std::sin(radians));
    const RectF b = BoundsOf(path);
    const float x = b.X, y = b.Y, w = b.Width, h = b.Height;
    // The formula below divides by h, and a warp needs a source rectangle with an area, so an
    // empty path (only spaces, say) stays as it is.
    if (w <= 0 || h <= 0) return;
    // How far each corner moves to fake perspective: one edge grows by k at both ends, the
    // opposite one shrinks by k. With w 200, h 50 and 30 degrees: 1 - 1/9 = 0.889, times 0.45 * 50
    // * 2/3 = 15, times the sine 0.5, gives about 6.7. A negative angle swaps the growing and the
    // shrinking edge.
    const float k = (1.0f - 1.0f / (2.0f * w / h + 1.0f)) * 0.45f * h * 2.0f / 3.0f * s;
    PointF corners[4];
    GraphicsPath marker, dot;
    if (!vertical) {
        // Corner order is the one Warp expects: upper left, upper right, lower left, lower right.
        // The cosine pulls the edges towards the pivot line, which foreshortens the text.
        corners[0] = PointF(x - k, p.Y - (p.Y - y) * c);
        corners[1] = PointF(x + w + k, p.Y - (p.Y - y) * c);
        corners[2] = PointF(x + k, p.Y - (p.Y - (y + h)) * c);
        corners[3] = PointF(x + w - k, p.Y - (p.Y - (y + h)) * c);
        // A hair-thin bar along the tilt axis, as long as the text. It goes through the same warp
        // to show how much that changes lengths on the axis.
        marker.AddRectangle(RectF(p.X - w / 2, p.Y, w, 0.01f));
    } else {
        corners[0] = PointF(p.X - (p.X - x) * c, y - k);
        corners[1] = PointF(p.X - (p.X - (x + w)) * c, y + k);
        corners[2] = PointF(p.X - (p.X - x) * c, y + h + k);
        corners[3] = PointF(p.X - (p.X - (x + w)) * c, y + h - k);
        marker.AddRectangle(RectF(p.X, p.Y - h / 2, 0.01f, h));
    }
    // Follows the pivot through the warp and the scaling, so its new place can be read back
    // afterwards.
    dot.AddRectangle(RectF(p.X, p.Y, 0.01f, 0.01f));
    const RectF source(x, y, w, h);
    marker.Warp(corners, 4, source, nullptr, WarpModePerspective, 0.25f);
    path.Warp(corners, 4, source, nullptr, WarpModePerspective, 0.25f);
    dot.Warp(corners, 4, source, nullptr, WarpModePerspective, 0.25f);
    // Scales the path so that the axis gets its old length again; text on the axis keeps its size
    // while the rest looks nearer or farther. The scaling is about the origin and so also shifts
    // everything, which is why the dot is scaled too.
    const RectF m = BoundsOf(marker);
    Matrix scale;
    if (!vertical) {
        if (m.Width > 0) scale.Scale(w / m.Width, 1.0f);
    } else {
        if (m.Height > 0) scale.Scale(1.0f, h / m.Height);
    }
    path.Transform(&scale);
    dot.Transform(&scale);
    // The offset changes by the difference in distance between pivot and the path's near edge
    // before and after, which keeps the pivot where it was on screen. Across the axis the edge
    // comes from the warped corners; the smaller of the two is taken because past 90 degrees the
    // cosine turns negative and the edges change places.
    const RectF t = BoundsOf(path), d = BoundsOf(dot);
    if (!vertical) {
        offset.X += (p.X - d.X) - (x - t.X);
        offset.Y += (p.Y - d.Y) - (y - std::min(corners[0].Y, corners[2].Y));
    } else {
        offset.X += (p.X - d.X) - (x - std::min(corners[0].X, corners[1].X));
        offset.Y += (p.Y - d.Y) - (y - t.Y);
    }
}

} // namespace

// COLORREF keeps red in the lowest byte, ARGB keeps blue there, so the two are swapped: 0x000080FF
// at opacity 255 becomes 0xFFFF8000.
ARGB LayerArgb(COLORREF color, BYTE opacity) {
    const ARGB r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    return (static_cast<ARGB>(opacity) << 24) | (r << 16) | (g << 8) | b;
}

// Turns an offset that names the anchor point into one for the top-left corner. Anchors are laid
// out like a numeric keypad: 1 is bottom left, 5 the centre, 9 top right. With anchor 2, offset
// (100, 200) and a 60 x 20 path the result is (70, 180). Anchor 7, or a value outside 1 to 9,
// changes nothing.
void AdjustOffsetForAnchor(PointF& offset, int anchor, const GraphicsPath& path) {
    const RectF b = BoundsOf(path);
    const float bw = b.Width, bh = b.Height;
    switch (anchor) {
    case 1:
        offset.Y -= bh;
        break;
    case 2:
        offset.X -= bw / 2, offset.Y -= bh;
        break;
    case 3:
        offset.X -= bw, offset.Y -= bh;
        break;
    case 4:
        offset.Y -= bh / 2;
        break;
    case 5:
        offset.X -= bw / 2, offset.Y -= bh / 2;
        break;
    case 6:
        offset.X -= bw, offset.Y -= bh / 2;
        break;
    case 8:
        offset.X -= bw / 2;
        break;
    case 9:
        offset.X -= bw;
        break;
    default:
        break;
    }
}

// Uses the same keypad numbering as AdjustOffsetForAnchor, but gives the point in the path's own
// coordinates, as the pivot for turning and tilting.
PointF AnchorPointOfBounds(const GraphicsPath& path, int anchor) {
    const RectF b = BoundsOf(path);
    const float x = b.X, y = b.Y, w = b.Width, h = b.Height;
    switch (anchor) {
    case 1:
        return PointF(x, y + h);
    case 2:
        return PointF(x + w / 2, y + h);
    case 3:
        return PointF(x + w, y + h);
    case 4:
        return PointF(x, y + h / 2);
    case 5:
        return PointF(x + w / 2, y + h / 2);
    case 6:
        return PointF(x + w, y + h / 2);
    case 7:
        return PointF(x, y);
    case 8:
        return PointF(x + w / 2, y);
    case 9:
        return PointF(x + w, y);
    default:
        return PointF(0, 0);
    }
}

// Turns the path, then moves it back so that its bounds start at the same top-left corner as
// before; the shift goes into the offset instead. Bounds of 100 x 20 at (0, 0), turned 90 degrees
// about (0, 0), start at (-20, 0): the offset loses 20 in x and the path moves 20 to the right.
void RotatePathAboutAnchor(GraphicsPath& path, PointF& offset, float angle, const PointF& pivot) {
    const RectF b0 = BoundsOf(path);
    Matrix m;
    m.RotateAt(angle, pivot);
    path.Transform(&m);
    const RectF b1 = BoundsOf(path);
    offset.X += b1.X - b0.X;
    offset.Y += b1.Y - b0.Y;
    MovePath(path, b0.X - b1.X, b0.Y - b1.Y);
}

// Paints one layer beneath the text: pass 0 is the outline, another pass the shadow. Returns null
// when the style leaves nothing to paint or a bitmap cannot be made or locked; RenderLayerText
// then skips that layer.
std::unique_ptr<Bitmap> PaintOutlinePass(const GraphicsPath& path, int pass, int width, int height,
                                         const SLayerStyle& style) {
    const ARGB q = pass == 0 ? LayerArgb(style.outlineColor, style.outlineOpacity)
                             : LayerArgb(style.shadowColor, style.shadowOpacity);
    const bool outlined = style.outlineOpacity != 0 && style.outlineWidth != 0;
    // 0 paints nothing, 1 the filled glyphs, 2 only the ring around them, 3 ring and glyphs as one
    // shape. A shadow takes the shape of what is visible above it: with transparent text only the
    // outline casts one.
    int mode = 0;
    if (pass == 0) {
        mode = outlined ? 2 : 0;
    } else if (style.shadowOpacity != 0) {
        if (style.textOpacity != 0)
            mode = outlined ? 3 : 1;
        else
            mode = outlined ? 2 : 0;
    }
    if (mode == 0 || width <= 0 || height <= 0) return nullptr;

    auto out = std::make_unique<Bitmap>(width, height, PixelFormat32bppARGB);
    if (out->GetLastStatus() != Ok) return nullptr;
    std::unique_ptr<GraphicsPath> copy(path.Clone());
    // Winding fill keeps glyphs that overlap from cutting holes into each other.
    copy->SetFillMode(FillModeWinding);
    SolidBrush brush{Color(q)};
    {
        Graphics g(out.get());
        SetQuality(g, style.smooth != 0);
        if (mode == 1) {
            g.FillPath(&brush, copy.get());
            return out;
        }
        std::unique_ptr<GraphicsPath> widened(copy->Clone());
        // The pen is centred on the glyph edge, so double the width leaves outlineWidth outside;
        // the inner half is dealt with by the mask below.
        Pen pen(Color(q), 2 * style.outlineWidth);
        pen.SetLineJoin(static_cast<LineJoin>(style.lineJoin));
        widened->Widen(&pen, nullptr, 0.25f);
        g.FillPath(&brush, widened.get());
    }
    // The glyph mask decides what of the ring stays.
    Bitmap mask(width, height, PixelFormat32bppARGB);
    if (mask.GetLastStatus() != Ok) return nullptr;
    {
        Graphics gm(&mask);
        // Smoothed whatever the style says, so the mask has partial coverage along the glyph
        // edges.
        gm.SetSmoothingMode(SmoothingModeAntiAlias);
        SolidBrush white{Color(0xFFFFFFFF)};
        gm.FillPath(&white, copy.get());
    }
    const Rect all(0, 0, width, height);
    BitmapData outData{}, maskData{};
    if (out->LockBits(&all, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &outData) != Ok)
        return nullptr;
    if (mask.LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &maskData) != Ok) {
        // The first lock has to be released before the bitmap goes away on this path.
        out->UnlockBits(&outData);
        return nullptr;
    }
    for (int y = 0; y < height; ++y) {
        auto* o = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(outData.Scan0) + y * outData.Stride);
        const auto* m =
            reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(maskData.Scan0) + y * maskData.Stride);
        for (int x = 0; x < width; ++x) {
            const uint32_t mp = m[x];
            const uint32_t a = mp >> 24;
            if (mode == 3) {
                // Overwrites instead of blending, so a half-transparent shadow has the same
                // strength where ring and glyph overlap.
                if (a != 0) o[x] = q;
                continue;
            }
            // Fades the ring by the glyph's coverage, so a see-through text does not show the
            // outline beneath it. Coverage 64 leaves 191 of 255; full coverage leaves nothing.
            // Where the mask was not painted its colour is zero too, and the ring stays whole.
            const uint32_t k =
                a != 0 ? 255 - a : 255 - (((mp >> 16) & 0xFF) + ((mp >> 8) & 0xFF) + (mp & 0xFF)) / 3;
            const uint32_t alpha = (o[x] >> 24) * k / 255;
            o[x] = (o[x] & 0x00FFFFFF) | (alpha << 24);
        }
    }
    mask.UnlockBits(&maskData);
    out->UnlockBits(&outData);
    return out;
}

// Returns a picture for the caller to draw at the changed offset, or null for empty text, no
// usable font, no size or a failed bitmap. The offset may already have changed when null comes
// back. The style is a copy, so the caller's stays untouched.
std::unique_ptr<Bitmap> RenderLayerText(HWND window, PointF& offset, SLayerStyle style) {
    const std::wstring& text = style.text;
    if (text.empty()) return nullptr;
    RECT wr{};
    if (window) GetWindowRect(window, &wr);
    // -1 stands for the window's own size; without a window that is 0.
    const int layoutW = style.layoutWidth == -1 ? wr.right - wr.left : style.layoutWidth;
    const int layoutH = style.layoutHeight == -1 ? wr.bottom - wr.top : style.layoutHeight;

    StringFormat format(0, LANG_NEUTRAL);
    format.SetFormatFlags(format.GetFormatFlags() | kMeasureTrailingSpaces);
    format.SetAlignment(StringAlignmentNear);
    format.SetLineAlignment(StringAlignmentNear);
    format.SetTrimming(StringTrimmingNone);
    Bitmap measureBitmap(1, 1, PixelFormat32bppARGB);
    Graphics measure(&measureBitmap);

    std::unique_ptr<FontFamily> family = std::make_unique<FontFamily>(style.face.c_str());
    if (family->GetLastStatus() != Ok) {
        family = std::make_unique<FontFamily>(FallbackFace().c_str());
        if (family->GetLastStatus() != Ok) return nullptr;
    }
    // The bits of GDI+'s FontStyle: bold 1, italic 2, underline 4, strikeout 8.
    const INT fontStyle =
        (style.bold ? 1 : 0) | (style.italic ? 2 : 0) | (style.underline ? 4 : 0) | (style.strikeout ? 8 : 0);
    Font font(family.get(), static_cast<REAL>(style.size), fontStyle, UnitPixel);
    const RectF layoutRect(0, 0, static_cast<REAL>(layoutW), static_cast<REAL>(layoutH) + 100);

    const size_t n = text.size();
    std::vector<std::unique_ptr<GraphicsPath>> glyphs(n);
    std::vector<RectF> boxes(n);
    std::vector<unsigned> lineWidths;
    float px = 0, py = 0;
    unsigned lh = 0;
    for (size_t i = 0; i < n; ++i) {
        glyphs[i] = std::make_unique<GraphicsPath>(FillModeAlternate);
        // Each outline is built at the origin and moved to its place only in the second loop, once
        // the widths of all lines are known.
        glyphs[i]->AddString(&text[i], 1, family.get(), fontStyle, static_cast<REAL>(style.size),
                             PointF(0, 0), &format);
        // The character's box where it stands in the whole text.
        CharacterRange range(static_cast<INT>(i), 1);
        format.SetMeasurableCharacterRanges(1, &range);
        Region region;
        RectF b;
        if (measure.MeasureCharacterRanges(text.c_str(), static_cast<INT>(n), &font, layoutRect, &format, 1,
                                           &region) == Ok)
            region.GetBounds(&b, &measure);
        const float w = b.Width, h = b.Height;
        if (style.scaleX != 100 || style.scaleY != 100) {
            Matrix m;
            m.Scale(std::max(style.scaleX, 0.0f) / 100, std::max(style.scaleY, 0.0f) / 100);
            glyphs[i]->Transform(&m);
        }
        // Only width and height come from the measurement; the position is the running pen
        // position. A failed measurement leaves an empty box.
        boxes[i] = RectF(px, py, w, h);
        lh = std::max(lh, static_cast<unsigned>(h));
        // Line height is the tallest box so far in whole pixels, plus 15 percent, plus the style's
        // share and fixed extra. A height of 40 with no spacing and no extra advances by 46.
        const float advance = static_cast<float>(lh) * (style.lineSpacing + 0.15f + 1.0f) + style.lineExtra;
        if (text[i] == L'\n') {
            lineWidths.push_back(static_cast<unsigned>(px));
            py += advance;
            px = 0;
            lh = 0;
            // A line break stays on the line it ends and takes up no width.
            boxes[i].Width = 0;
        } else if (style.wrap && px + w > layoutW) {
            lineWidths.push_back(static_cast<unsigned>(px));
            py += advance;
            px = 0;
            lh = 0;
            // The character that would cross the layout width becomes the first of the next line,
            // so its box, already placed, has to move too. Wrapping is by character, not by word.
            boxes[i].X = 0;
            boxes[i].Y = py;
        }
        // Letter spacing is a share of the character's width plus a fixed amount: width 10,
        // spacing 0.2 and extra 1 advance by 13.
        px += (1.0f + style.charSpacing) * boxes[i].Width + style.charExtra;
    }
    // The last line has no break to record it; this also guarantees that the list is not empty for
    // max_element.
    lineWidths.push_back(static_cast<unsigned>(px));
    const unsigned maxw = *std::max_element(lineWidths.begin(), lineWidths.end());

    GraphicsPath textPath(FillModeWinding);
    size_t line = 0;
    for (size_t i = 0; i < n; ++i) {
        // The line number is recovered from the change in Y, and the index is capped at the last
        // recorded width.
        if (i > 0 && boxes[i].Y != boxes[i - 1].Y) ++line;
        const unsigned lw = lineWidths[std::min(line, lineWidths.size() - 1)];
        int shift = 0;
        switch (style.anchor) {
        case 2:
        case 5:
        case 8:
            // Lines are aligned against the widest one, not the layout width: with widths 100 and
            // 60 the shorter line moves by 20 when centred, by 40 when right-aligned.
            shift = static_cast<int>((maxw - lw) / 2);
            break;
        case 3:
        case 6:
        case 9:
            shift = static_cast<int>(maxw - lw);
            break;
        default:
            break;
        }
        MovePath(*glyphs[i], shift + boxes[i].X, boxes[i].Y);
        textPath.AddPath(glyphs[i].get(), FALSE);
    }

    // Has to come before rotation and outline margins, so that the anchor refers to the plain,
    // upright text.
    AdjustOffsetForAnchor(offset, style.anchor, textPath);

    if (style.rotation != 0 || style.warp1 != 0 || style.warp2 != 0) {
        const PointF pivot = AnchorPointOfBounds(textPath, style.anchor);
        if (style.rotation != 0) RotatePathAboutAnchor(textPath, offset, style.rotation, pivot);
        if (style.warp1 != 0) WarpAboutPivot(textPath, offset, style.warp1, pivot, false);
        if (style.warp2 != 0) WarpAboutPivot(textPath, offset, style.warp2, pivot, true);
    }

    RectF b = BoundsOf(textPath);
    float w = b.Width, h = b.Height;
    // The bitmap starts at (0, 0), so the path moves there before margins are added.
    MovePath(textPath, -b.X, -b.Y);
    const float ow = style.outlineWidth;
    if (ow != 0) {
        MovePath(textPath, ow, ow);
        offset.X -= ow;
        offset.Y -= ow;
        w += 2 * ow;
        h += 2 * ow;
    }
    // A shadow to the left or above needs its room before the text. With shadowX -3 the path moves
    // right by 3, the offset left by 3, and the width grows by 3; a positive value only widens the
    // picture.
    if (style.shadowX < 0) {
        MovePath(textPath, -style.shadowX, 0);
        offset.X += style.shadowX;
    }
    if (style.shadowY < 0) {
        MovePath(textPath, 0, -style.shadowY);
        offset.Y += style.shadowY;
    }
    w += std::fabs(style.shadowX);
    h += std::fabs(style.shadowY);
    // A spare pixel on each side leaves room for soft edges and for the fraction cut off by the
    // conversion to int.
    MovePath(textPath, 1, 1);
    w += 2;
    h += 2;

    const int iw = static_cast<int>(w), ih = static_cast<int>(h);
    if (iw <= 0 || ih <= 0) return nullptr;
    auto result = std::make_unique<Bitmap>(iw, ih, PixelFormat32bppARGB);
    if (result->GetLastStatus() != Ok) return nullptr;
    Graphics g(result.get());
    SetQuality(g, style.smooth != 0);
    // The shadow picture holds the shape at the text's own place and is displaced only here. Back
    // to front order matters: the outline covers the shadow, the fill covers both.
    if (auto shadow = PaintOutlinePass(textPath, 1, iw, ih, style))
        g.DrawImage(shadow.get(), style.shadowX, style.shadowY);
    if (auto outline = PaintOutlinePass(textPath, 0, iw, ih, style)) g.DrawImage(outline.get(), 0.0f, 0.0f);
    SolidBrush textBrush{Color(LayerArgb(style.textColor, style.textOpacity))};
    g.FillPath(&textBrush, &textPath);
    return result;
}
