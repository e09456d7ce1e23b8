/*
 * Turns a marked-up text into overlay planes with weights. ParseTextMarkup splits the text into
 * styled words, LayoutGlyphs places their characters in the canvas box, and RenderGlyphPaths draws
 * them into three bitmaps: outline mask, fill mask and coloured text. TextImageMaker::Make cuts
 * the text's rectangle out of these, colours the masks and composes up to two plane sets, a shadow
 * and the text with its outline. The bitmaps and surfaces are members, rebuilt by each rendering,
 * and every GDI+ object must be gone before the session that GdiTextImageMaker opens around the
 * work ends.
 */
#include "filters/yvf/TextImageMaker.h"

#include "filters/yvf/GdiplusSession.h"
#include "filters/yvf/ImageMaker.h"

#include "platform/user/WinUser.h"

#include "common/TaskHandOver.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <map>
#include <new>

namespace yvf {

// Translates the font settings and layout options into one style record.
TextStyle BuildTextStyle(const std::wstring& text, const SFontStyle& font, int charSpacing, int lineSpacing,
                         int leftAlign, bool mode3D, bool sideBySide) {
    TextStyle style;
    style.text = text;
    TextFontInfo& f = style.font;
    // Reads at most 256 characters, even if no terminator comes earlier.
    f.face = std::wstring(font.szFont, wcsnlen(font.szFont, 256));
    f.size = font.Size;
    // Bit 1 is bold and bit 2 italic, the same bits that the markup toggles and GdiplusStyle
    // reads. Only a weight of exactly 700 counts as bold.
    f.styleFlags = (font.Weight == 700 ? 1 : 0) | (font.Italic != 0 ? 2 : 0);
    f.charSpacing = charSpacing;
    f.lineSpacing = lineSpacing;
    // Halves one direction only: the width for side by side, the height otherwise.
    // RenderGlyphPaths applies the factors as a drawing transform.
    if (mode3D) {
        if (sideBySide)
            f.scaleX = 0.5f;
        else
            f.scaleY = 0.5f;
    }
    f.shadowDepth = static_cast<int>(font.ShadowDepth);
    f.outlineWidth = static_cast<float>(font.OutlineWidth);
    f.textColour = ToArgb(font.Color[0], font.Alpha[0]);
    f.outlineColour = ToArgb(font.Color[1], font.Alpha[1]);
    f.shadowColour = ToArgb(font.Color[2], font.Alpha[2]);
    f.blur = font.Blur != 0 ? 1 : 0;
    style.centre = leftAlign == 0 ? 1 : 0;
    return style;
}

// Each piece keeps its delimiter at the end, so joining the pieces gives the text back: "a b"
// yields "a " and "b". An empty text yields no pieces.
std::vector<std::wstring> SplitKeepingDelimiter(const std::wstring& text, wchar_t delimiter) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t at = text.find(delimiter, start);
        size_t end = at == std::wstring::npos ? text.size() : at + 1;
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

namespace {
int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}
} // namespace

// Walks the text with a current style and colour, starting from those of the base style; each mark
// changes them for the words that follow. Returned runs differ from the base style only in text,
// style flags and text colour. A text made of marks alone returns no runs.
std::vector<TextStyle> ParseTextMarkup(const TextStyle& style) {
    std::vector<TextStyle> runs;
    int flags = style.font.styleFlags;
    uint32_t colour = style.font.textColour;
    std::wstring rest = style.text;
    size_t pos = 0; // parse position in rest
    while (pos < rest.size()) {
        size_t left = rest.size() - pos;
        // Needs a third character, the mark itself; a final "@@" without one is dealt with further
        // down.
        if (left > 2 && rest.compare(pos, 2, L"@@") == 0) {
            wchar_t mark = rest[pos + 2];
            pos += 3;
            switch (mark) {
            case L'<':
                flags |= 1;
                break;
            case L'>':
                flags &= ~1;
                break;
            case L'/':
                flags |= 2;
                break;
            case L'\\':
                flags &= ~2;
                break;
            case L'_':
                flags |= 4;
                break;
            case L'-':
                flags &= ~4;
                break;
            case L'^': {
                // The colour takes up to six characters as RRGGBB, and all of them are consumed
                // even if the digits stop early. "@@^FF0000" gives 0xFFFF0000.
                size_t n = std::min<size_t>(6, rest.size() - pos);
                uint32_t value = 0;
                int digits = 0;
                for (size_t i = 0; i < n; ++i) {
                    int d = HexDigit(rest[pos + i]);
                    if (d < 0) break;
                    value = value * 16 + uint32_t(d);
                    ++digits;
                }
                // A colour from the markup is fully opaque, whatever alpha the base style has.
                if (digits > 0) colour = value | 0xFF000000u; // no digits: the colour stays
                pos += n;
                break;
            }
            default:
                break; // an unknown mark is dropped with its character
            }
            continue;
        }
        size_t next = rest.find(L"@@", pos);
        if (next == pos) { // a bare "@@" at the very end: nothing follows it
            pos = rest.size();
            break;
        }
        std::wstring chunk = rest.substr(pos, next == std::wstring::npos ? std::wstring::npos : next - pos);
        pos += chunk.size();
        // Splitting at line breaks first and spaces second leaves both at the ends of words: "a
        // b\nc" becomes "a ", "b\n" and "c". LayoutGlyphs relies on this to wrap whole words and
        // to find the breaks.
        for (const std::wstring& line : SplitKeepingDelimiter(chunk, L'\n'))
            for (const std::wstring& word : SplitKeepingDelimiter(line, L' ')) {
                TextStyle run = style;
                run.text = word;
                run.font.styleFlags = flags;
                run.font.textColour = colour;
                runs.push_back(std::move(run));
            }
    }
    return runs;
}

// Makes a layer of blue, green, red, alpha bytes with the colours already multiplied by alpha, the
// form that ComposeLayerPlanes expects. Mask 128 with opaque red gives alpha 128 and red 128; a
// half-transparent colour lowers both further.
std::vector<uint8_t> ColouriseMask(const std::vector<uint8_t>& mask, uint32_t argb) {
    std::vector<uint8_t> layer(mask.size() * 4);
    int ca = int(argb >> 24), r = int((argb >> 16) & 0xFF), g = int((argb >> 8) & 0xFF), b = int(argb & 0xFF);
    for (size_t i = 0; i < mask.size(); ++i) {
        int a = mask[i] * ca / 255;
        uint8_t* p = layer.data() + 4 * i;
        p[0] = static_cast<uint8_t>(b * a / 255);
        p[1] = static_cast<uint8_t>(g * a / 255);
        p[2] = static_cast<uint8_t>(r * a / 255);
        p[3] = static_cast<uint8_t>(a);
    }
    return layer;
}

// The sum saturates at 255, so pixels covered by both masks do not wrap round to dark; the result
// has the length of the shorter mask.
std::vector<uint8_t> AddMasks(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<uint8_t> sum(std::min(a.size(), b.size()));
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = static_cast<uint8_t>(std::min(255, a[i] + b[i]));
    return sum;
}

// Lays top over base, or takes whichever one exists, turns the colours back to unmultiplied values
// and passes the layer on as planes and weights. Without a usable layer it returns false and
// leaves planes and weights untouched.
bool ComposeLayerPlanes(const std::vector<uint8_t>* base, const std::vector<uint8_t>* top, int width,
                        int height, PlaneVector& planes, PlaneVector& weights) {
    size_t bytes = size_t(width) * height * 4;
    // A layer too short for the size counts as absent, since the loops below index it up to width
    // * height * 4.
    if (base && base->size() < bytes) base = nullptr;
    if (top && top->size() < bytes) top = nullptr;
    if (!base && !top) return false;
    std::vector<uint8_t> layer;
    if (base && top) {
        layer.resize(bytes);
        for (size_t i = 0; i < bytes; i += 4) {
            // Premultiplied "over": the base keeps what top's alpha leaves free. Under a top alpha
            // of 128 keep is 127, and a base value of 200 adds 100. The alpha byte runs through
            // the same formula.
            int keep = 255 - (*top)[i + 3];
            for (int c = 0; c < 4; ++c)
                layer[i + c] =
                    static_cast<uint8_t>(std::min(255, (*top)[i + c] + ((*base)[i + c] * keep + 127) / 255));
        }
    } else {
        layer = base ? *base : *top;
    }
    vek::tasks::ParallelFor(tbb::blocked_range<int>(0, height), [&](const tbb::blocked_range<int>& rows) {
        for (int y = rows.begin(); y < rows.end(); ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = layer.data() + (size_t(y) * width + x) * 4;
                // A fully transparent pixel has no colour to recover and would divide by zero.
                if (p[3] == 0) continue;
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>(std::clamp(p[c] * 255.0f / p[3], 0.0f, 255.0f));
            }
    });
    planes.clear();
    weights.clear();
    return ToOverlayPlanes(1.0f, layer.data(), width, height, planes, weights);
}

// ---- layout and drawing ------------------------------------------------------------

namespace {

INT GdiplusStyle(int flags) {
    return ((flags & 1) ? Gdiplus::FontStyleBold : 0) | ((flags & 2) ? Gdiplus::FontStyleItalic : 0) |
           ((flags & 4) ? Gdiplus::FontStyleUnderline : 0);
}

// Font families by face for one drawing pass; a face that is not installed
// stays a family without a native object, and adds nothing to a path.
class FamilyCache {
public:
    // Creates a family at the first use of a face and returns the same object afterwards; the
    // pointer stays valid as long as the cache lives.
    const Gdiplus::FontFamily* Get(const std::wstring& face) {
        auto it = families_.find(face);
        if (it == families_.end())
            it = families_.emplace(face, std::make_unique<Gdiplus::FontFamily>(face.c_str())).first;
        return it->second.get();
    }

private:
    std::map<std::wstring, std::unique_ptr<Gdiplus::FontFamily>> families_;
};

// Sides of text pictures: larger ones are no picture a video can show.
constexpr float kMaxSide = 32767.0f;

} // namespace

TextImageMaker::TextImageMaker(int boxWidth, int boxHeight) : ImageMaker(boxWidth, boxHeight) {}

TextImageMaker::~TextImageMaker() {
    ReleaseBitmaps();
}

void TextImageMaker::ReleaseBitmaps() {
    surfaces.clear(); // surfaces before the bitmaps they draw on
    bitmaps.clear();
}

// Places characters from left to right and returns boxes in canvas coordinates. Finished lines
// move from `line` to `result`, because centring needs the whole line first. The first run alone
// decides about centring.
std::vector<GlyphBox> TextImageMaker::LayoutGlyphs(const std::vector<TextStyle>& runs) const {
    std::vector<GlyphBox> result, line;
    const float boxWidth = static_cast<float>(canvasWidth), boxHeight = static_cast<float>(canvasHeight);
    // Serves for measuring only; nothing is drawn on the desktop window.
    Gdiplus::Graphics measure(GetDesktopWindow());
    const bool centre = !runs.empty() && runs.front().centre == 1;
    float x = 0, y = 0, lineHeight = 0;

    // Blank lines take no room: an empty line does not move y.
    auto finish = [&] {
        x = 0;
        // One trailing space is dropped before centring, otherwise it would push the visible text
        // to the left.
        if (!line.empty() && line.back().character == L' ') line.pop_back();
        if (line.empty()) return;
        y += lineHeight;
        if (centre) {
            float lo = line.front().x, hi = line.front().x + line.front().width;
            // The extent is taken from the boxes, not from x, so the character spacing after the
            // last glyph does not count.
            for (const GlyphBox& g : line) {
                lo = std::min(lo, g.x);
                hi = std::max(hi, g.x + g.width);
            }
            const float shift = (boxWidth - (hi - lo)) * 0.5f;
            for (GlyphBox& g : line)
                g.x += shift;
        }
        result.insert(result.end(), line.begin(), line.end());
        line.clear();
    };

    for (const TextStyle& run : runs) {
        Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
        // Without this flag GDI+ leaves trailing spaces out of the measured width, and a space
        // measured on its own would not advance x.
        format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        Gdiplus::FontFamily family(run.font.face.c_str());
        Gdiplus::Font font(&family, static_cast<Gdiplus::REAL>(run.font.size),
                           GdiplusStyle(run.font.styleFlags), Gdiplus::UnitPixel);
        const float size = static_cast<float>(run.font.size);
        // Line spacing is a percentage of the font size added to it: size 40 with spacing 20 gives
        // 48. The value in force when a line ends is that of the latest run.
        lineHeight = size * static_cast<float>(run.font.lineSpacing) / 100.0f + size;

        // A word that does not fit after others on the line starts the next one.
        Gdiplus::RectF bounds;
        measure.MeasureString(run.text.c_str(), static_cast<INT>(run.text.size()), &font,
                              Gdiplus::RectF(0, 0, boxWidth, boxHeight), &format, &bounds);
        // Character spacing is a percentage of the font size as well, applied once for each
        // character of the word.
        const float spacing =
            static_cast<float>(run.font.charSpacing) * size * static_cast<float>(run.text.size()) / 100.0f;
        // The test on x keeps a word at the start of a line in place, however wide it is; the
        // character loop then breaks it up.
        if (x > 0 && spacing + bounds.Width + x >= boxWidth) finish();

        for (wchar_t c : run.text) {
            if (c == L'\n') {
                finish();
                continue;
            }
            Gdiplus::RectF box;
            // Measured at the pen position, so box.X and box.Y are canvas coordinates already.
            measure.MeasureString(&c, 1, &font, Gdiplus::RectF(x, y, boxWidth, boxHeight), &format, &box);
            // Breaks a long word between two characters. The box was measured on the old line, so
            // it has to be moved to the start of the next one by hand.
            if (box.X + box.Width >= boxWidth) {
                finish();
                box.X = 0;
                box.Y += lineHeight;
            }
            GlyphBox glyph;
            glyph.character = c;
            glyph.font = run.font;
            glyph.x = box.X, glyph.y = box.Y, glyph.width = box.Width, glyph.height = box.Height;
            line.push_back(glyph);
            // Uses only the width of the box, so the pen is right after a break too, where
            // finish() has set x to 0.
            x += size * static_cast<float>(run.font.charSpacing) / 100.0f + box.Width;
        }
    }
    // The last line has no break to end it and would otherwise be lost.
    finish();
    return result;
}

// Draws one path into all three surfaces, in the order set by RenderGlyphPaths: outline mask, fill
// mask, coloured text. The masks are white on black, so their brightness is the coverage.
void TextImageMaker::DrawGlyphPath(const Gdiplus::GraphicsPath& path, uint32_t textColour,
                                   float outlineWidth) {
    if (surfaces.size() != 3) return;
    // Outline mask: the stroke with the glyphs cut out, so only the ring outside them stays.
    if (outlineWidth > 0) {
        // A pen is centred on the contour, so half of it falls inside the glyph and is covered by
        // the black fill. The doubled width leaves outlineWidth visible outside.
        Gdiplus::Pen pen(Gdiplus::Color(255, 255, 255, 255), 2.0f * outlineWidth);
        surfaces[0]->DrawPath(&pen, &path);
        Gdiplus::SolidBrush black(Gdiplus::Color(255, 0, 0, 0));
        surfaces[0]->FillPath(&black, &path);
    } else {
        Gdiplus::SolidBrush none(Gdiplus::Color(static_cast<Gdiplus::ARGB>(0)));
        surfaces[0]->FillPath(&none, &path);
    }
    Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
    surfaces[1]->FillPath(&white, &path);
    Gdiplus::SolidBrush colour(Gdiplus::Color(static_cast<Gdiplus::ARGB>(textColour)));
    surfaces[2]->FillPath(&colour, &path);
}

// Starts from fresh bitmaps and fills them group by group. On false there are no bitmaps left,
// which Make notices by their number.
bool TextImageMaker::RenderGlyphPaths(const std::vector<GlyphBox>& glyphs, int width, int height,
                                      float pixelAspect) {
    ReleaseBitmaps();
    if (glyphs.empty()) return false;
    const Gdiplus::PixelFormat formats[3] = {PixelFormat32bppRGB, PixelFormat32bppRGB, PixelFormat32bppPARGB};
    for (Gdiplus::PixelFormat format : formats) {
        bitmaps.push_back(std::make_unique<Gdiplus::Bitmap>(width, height, format));
        surfaces.push_back(std::make_unique<Gdiplus::Graphics>(bitmaps.back().get()));
        Gdiplus::Graphics& g = *surfaces.back();
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        // The factors of the first glyph hold for the whole text, so layout coordinates and glyph
        // shapes are scaled together.
        g.ScaleTransform(glyphs.front().font.scaleX, glyphs.front().font.scaleY);
    }

    Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
    Gdiplus::GraphicsPath path(Gdiplus::FillModeWinding);
    FamilyCache families;
    int flags = glyphs.front().font.styleFlags;
    uint32_t colour = glyphs.front().font.textColour;
    float outlineWidth = glyphs.front().font.outlineWidth;
    // Glyphs of one style and colour go into one path, drawn when the next differs.
    for (const GlyphBox& glyph : glyphs) {
        if (glyph.font.styleFlags != flags || glyph.font.textColour != colour) {
            if (path.GetPointCount() > 0) DrawGlyphPath(path, colour, outlineWidth);
            path.Reset();
            // Reset() puts the fill mode back to alternate, in which overlapping glyph shapes
            // would cut holes into each other.
            path.SetFillMode(Gdiplus::FillModeWinding);
            flags = glyph.font.styleFlags;
            colour = glyph.font.textColour;
        }
        // The outline width does not separate groups: a group is drawn with the width of its last
        // glyph.
        outlineWidth = glyph.font.outlineWidth;
        path.AddString(&glyph.character, 1, families.Get(glyph.font.face), GdiplusStyle(flags),
                       static_cast<Gdiplus::REAL>(glyph.font.size), Gdiplus::PointF(glyph.x, glyph.y),
                       &format);
    }
    // The loop draws a group only when the next one begins, so the last is drawn here.
    if (path.GetPointCount() > 0) DrawGlyphPath(path, colour, outlineWidth);

    if (pixelAspect != 1.0f) {
        // Squeezes the picture horizontally while the bitmap keeps its size: at an aspect of 0.75
        // a width of 200 is drawn into the left 150 columns.
        const int squeezed = static_cast<int>(static_cast<float>(width) * pixelAspect);
        for (size_t i = 0; i < bitmaps.size(); ++i) {
            // The surface must go before the bitmap it draws on is replaced.
            surfaces[i].reset();
            auto replacement = std::make_unique<Gdiplus::Bitmap>(width, height, formats[i]);
            auto surface = std::make_unique<Gdiplus::Graphics>(replacement.get());
            surface->DrawImage(bitmaps[i].get(), Gdiplus::Rect(0, 0, squeezed, height));
            bitmaps[i] = std::move(replacement);
            surfaces[i] = std::move(surface);
        }
    }
    return true;
}

namespace {

// Copies the region (x0, y0, w, h) of a locked 32-bit bitmap: one byte of each
// pixel into a mask, or whole pixels into a layer.
void CopyMaskRegion(const Gdiplus::BitmapData& data, int x0, int y0, int w, int h,
                    std::vector<uint8_t>& mask) {
    for (int y = 0; y < h; ++y) {
        // Rows outside the bitmap are skipped and keep the zeros the mask was created with;
        // columns are treated the same way below.
        if (y0 + y < 0 || y0 + y >= static_cast<int>(data.Height)) continue;
        const uint8_t* row = static_cast<const uint8_t*>(data.Scan0) + ptrdiff_t(y0 + y) * data.Stride;
        for (int x = 0; x < w; ++x) {
            const int sx = x0 + x;
            if (sx < 0 || sx >= static_cast<int>(data.Width)) continue;
            // The mask bitmaps hold only greys, so a single colour byte gives the coverage.
            mask[size_t(y) * w + x] = row[size_t(sx) * 4 + 1]; // green
        }
    }
}

void CopyColourRegion(const Gdiplus::BitmapData& data, int x0, int y0, int w, int h,
                      std::vector<uint8_t>& layer) {
    // Clips the columns once for all rows. With x0 = -3 and w = 10 it copies bitmap columns 0 to 6
    // to layer columns 3 to 9.
    const int from = std::max(x0, 0), to = std::min(x0 + w, static_cast<int>(data.Width));
    if (from >= to) return;
    for (int y = 0; y < h; ++y) {
        if (y0 + y < 0 || y0 + y >= static_cast<int>(data.Height)) continue;
        const uint8_t* row = static_cast<const uint8_t*>(data.Scan0) + ptrdiff_t(y0 + y) * data.Stride;
        std::memcpy(layer.data() + (size_t(y) * w + (from - x0)) * 4, row + size_t(from) * 4,
                    size_t(to - from) * 4);
    }
}

// A locked view of a whole bitmap; not locked when the bitmap is missing or refuses.
class LockedBits {
public:
    LockedBits(Gdiplus::Bitmap* bitmap, Gdiplus::PixelFormat format) : bitmap_(bitmap) {
        if (!bitmap_) return;
        Gdiplus::Rect all(0, 0, static_cast<INT>(bitmap_->GetWidth()),
                          static_cast<INT>(bitmap_->GetHeight()));
        locked_ = bitmap_->LockBits(&all, Gdiplus::ImageLockModeRead, format, &data) == Gdiplus::Ok;
    }
    // Unlocks only what was locked, so the bitmap must outlive this object.
    ~LockedBits() {
        if (locked_) bitmap_->UnlockBits(&data);
    }
    LockedBits(const LockedBits&) = delete;
    LockedBits& operator=(const LockedBits&) = delete;
    bool Locked() const { return locked_; }
    Gdiplus::BitmapData data{};

private:
    Gdiplus::Bitmap* bitmap_;
    bool locked_ = false;
};

} // namespace

// Runs the whole chain for one text and appends the results to planeSets and weightSets, which
// stay in step. It returns false when nothing can be laid out or the size is unusable; true does
// not promise that a set was added.
bool TextImageMaker::Make(const TextStyle& style, int outSize[2], std::vector<PlaneVector>& planeSets,
                          std::vector<PlaneVector>& weightSets, float pixelAspect) {
    const std::vector<TextStyle> runs = ParseTextMarkup(style);
    if (runs.empty()) return false;
    const std::vector<GlyphBox> glyphs = LayoutGlyphs(runs);
    if (glyphs.empty()) return false;

    // Bounding box of all glyphs. The search starts from the first glyph, not from 0, so that
    // centred text keeps its true left edge.
    float minX = glyphs.front().x, minY = glyphs.front().y;
    float maxX = glyphs.front().x + glyphs.front().width, maxY = glyphs.front().y + glyphs.front().height;
    for (const GlyphBox& g : glyphs) {
        minX = std::min(minX, g.x);
        minY = std::min(minY, g.y);
        maxX = std::max(maxX, g.x + g.width);
        maxY = std::max(maxY, g.y + g.height);
    }
    // Extra room for shadow and outline, added to the right and bottom sides only.
    const float pad = static_cast<float>(style.font.shadowDepth) + style.font.outlineWidth;
    const float sideW = maxX - minX + pad + 0.5f, sideH = maxY - minY + pad + 0.5f;
    const float originX = minX + 0.5f, originY = minY + 0.5f;
    // Settings that would make sides no int can hold draw nothing.
    for (float v : {sideW, sideH, originX, originY})
        if (!std::isfinite(v) || std::fabs(v) > kMaxSide) return false;
    // Rounds up to an even number: glyphs 100.2 wide with a pad of 5 give 105.7, cut to 105 and
    // raised to 106.
    const int width = (static_cast<int>(sideW) + 1) & ~1;
    const int height = (static_cast<int>(sideH) + 1) & ~1;
    outSize[0] = width;
    outSize[1] = height;
    if (width <= 0 || height <= 0) return false;

    // The glyphs are drawn at their canvas positions, so the bitmaps must also span the space to
    // the left of and above the text.
    const int bitmapWidth = static_cast<int>(originX) + width,
              bitmapHeight = static_cast<int>(originY) + height;
    if (bitmapWidth > 0 && bitmapHeight > 0) RenderGlyphPaths(glyphs, bitmapWidth, bitmapHeight, pixelAspect);

    // The region that holds the text. Rows start at the top of the text, as
    // the columns do: a text whose first line moved down is not cut at the bottom.
    const int x0 = static_cast<int>(minX), y0 = static_cast<int>(minY);
    const size_t pixels = size_t(width) * height;
    // All zero means transparent, so a bitmap that is missing or cannot be locked adds nothing
    // instead of failing the call.
    std::vector<uint8_t> outlineMask(pixels, 0), fillMask(pixels, 0), colourLayer(pixels * 4, 0);
    if (bitmaps.size() == 3) {
        surfaces.clear(); // drawing is done; the bitmaps can be locked
        LockedBits outlineBits(bitmaps[0].get(), PixelFormat32bppRGB);
        LockedBits fillBits(bitmaps[1].get(), PixelFormat32bppRGB);
        LockedBits colourBits(bitmaps[2].get(), PixelFormat32bppPARGB);
        // Each task reads its own locked bitmap and fills its own vector. The locks are held until
        // the end of the block, after all tasks have finished.
        vek::tasks::ParallelInvoke(
            [&] {
                if (outlineBits.Locked())
                    CopyMaskRegion(outlineBits.data, x0, y0, width, height, outlineMask);
            },
            [&] {
                if (fillBits.Locked()) CopyMaskRegion(fillBits.data, x0, y0, width, height, fillMask);
            },
            [&] {
                if (colourBits.Locked())
                    CopyColourRegion(colourBits.data, x0, y0, width, height, colourLayer);
            });
    }

    const TextFontInfo& f = style.font;
    const bool textShows = (f.textColour >> 24) != 0;
    std::vector<uint8_t> outlineLayer, shadowLayer;
    vek::tasks::ParallelInvoke(
        [&] {
            if (f.outlineWidth > 0) outlineLayer = ColouriseMask(outlineMask, f.outlineColour);
        },
        [&] {
            if (f.shadowDepth == 0) return;
            // The shadow has the shape of what is visible: outline and fill together, the ring
            // alone when the text colour is fully transparent, or the fill alone when there is no
            // outline.
            if (f.outlineWidth > 0)
                shadowLayer =
                    ColouriseMask(textShows ? AddMasks(outlineMask, fillMask) : outlineMask, f.shadowColour);
            else if (textShows)
                shadowLayer = ColouriseMask(fillMask, f.shadowColour);
        });

    PlaneVector planes, weights;
    // The shadow forms a set of its own and is pushed before the text.
    if (!shadowLayer.empty() && ComposeLayerPlanes(&shadowLayer, nullptr, width, height, planes, weights) &&
        !planes.empty() && !weights.empty()) {
        planeSets.push_back(std::move(planes));
        weightSets.push_back(std::move(weights));
    }
    // Both vectors may have been moved from; clearing puts them into a known state before they are
    // used again.
    planes.clear();
    weights.clear();
    // The outline lies under the coloured text, so the softened glyph edges blend into it. Without
    // an outline the text layer stands alone.
    if (ComposeLayerPlanes(outlineLayer.empty() ? nullptr : &outlineLayer, &colourLayer, width, height,
                           planes, weights) &&
        !planes.empty() && !weights.empty()) {
        planeSets.push_back(std::move(planes));
        weightSets.push_back(std::move(weights));
    }
    return true;
}

bool GdiTextImageMaker::Make(const TextStyle& style, int boxWidth, int boxHeight, int outSize[2],
                             std::vector<PlaneVector>& planeSets, std::vector<PlaneVector>& weightSets,
                             float pixelAspect) {
    try {
        // Declared before the maker, so the maker's bitmaps and surfaces are destroyed while GDI+
        // still runs.
        GdiplusSession session;
        if (!session.Ok()) return false;
        TextImageMaker maker(boxWidth, boxHeight);
        return maker.Make(style, outSize, planeSets, weightSets, pixelAspect);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace yvf
