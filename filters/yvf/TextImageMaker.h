#pragma once
// Styled text for the text layers: the style records, the inline markup, the
// mask and layer arithmetic of text pictures, and the maker that lays text
// out and draws it as GDI+ glyph outlines. The chain reaches the maker
// through ITextImageMaker, so that tests can put a stand-in there.

#include "filters/yvf/ImageMaker.h"
#include "filters/yvf/ImageOverlay.h"
#include "common/FontStyle.h"

#include <memory>
#include <string>
#include <vector>

namespace Gdiplus {
class Bitmap;
class Graphics;
class GraphicsPath;
} // namespace Gdiplus

namespace yvf {

// ARGB of a colour and its transparency: alpha = 255 - transparency.
inline uint32_t ToArgb(COLORREF colour, BYTE transparency) {
    return (uint32_t(255 - transparency) << 24) | (uint32_t(GetRValue(colour)) << 16) |
           (uint32_t(GetGValue(colour)) << 8) | uint32_t(GetBValue(colour));
}

struct TextFontInfo {
    std::wstring face;
    int size = 0;
    int styleFlags = 0; // bit 0 bold, bit 1 italic, bit 2 underline
    int charSpacing = 0;
    int lineSpacing = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int shadowDepth = 0;
    float outlineWidth = 0.0f;
    uint32_t textColour = 0; // ARGB
    uint32_t outlineColour = 0;
    uint32_t shadowColour = 0;
    int blur = 0; // carried along
};

struct TextStyle {
    std::wstring text;
    TextFontInfo font;
    int centre = 0;
};

// The style of one text layer draw (3D: halves of a side-by-side or top-bottom picture).
TextStyle BuildTextStyle(const std::wstring& text, const SFontStyle& font, int charSpacing, int lineSpacing,
                         int leftAlign, bool mode3D, bool sideBySide);

// Splits after every occurrence of the delimiter, keeping it at the end of its piece.
std::vector<std::wstring> SplitKeepingDelimiter(const std::wstring& text, wchar_t delimiter);

// Runs of the inline marks "@@<" "@@>" (bold), "@@/" "@@\" (italic), "@@_" "@@-"
// (underline) and "@@^rrggbb" (colour): one run per word, carrying its line feed
// or blank. Every step consumes input, so malformed marks cannot stall the parse.
std::vector<TextStyle> ParseTextMarkup(const TextStyle& style);

// 32-bit premultiplied layer (b, g, r, a) of a mask coloured with an ARGB colour.
std::vector<uint8_t> ColouriseMask(const std::vector<uint8_t>& mask, uint32_t argb);
// Saturating sum of two masks.
std::vector<uint8_t> AddMasks(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// top over base (premultiplied source-over), either may be empty; the result is
// un-premultiplied and turned into overlay planes. False when both are empty.
bool ComposeLayerPlanes(const std::vector<uint8_t>* base, const std::vector<uint8_t>* top, int width,
                        int height, PlaneVector& planes, PlaneVector& weights);

// Renders a text style into up to two plane sets (shadow first, then text with
// its outline) inside a box; the drawing layer provides it.
class ITextImageMaker {
public:
    virtual ~ITextImageMaker() = default;
    // box: the area the text must fit in (rounded down to even by the maker).
    // outSize receives the even size of every produced set. False when nothing
    // could be laid out.
    virtual bool Make(const TextStyle& style, int boxWidth, int boxHeight, int outSize[2],
                      std::vector<PlaneVector>& planeSets, std::vector<PlaneVector>& weightSets,
                      float pixelAspect) = 0;
};

// One laid-out character and its glyph box in text-box coordinates.
struct GlyphBox {
    wchar_t character = 0;
    TextFontInfo font;
    float x = 0, y = 0, width = 0, height = 0;
};

// Renders one styled text into a shadow set and a text set. Made for one call
// of Make; GDI+ must be running (GdiTextImageMaker starts it).
class TextImageMaker : public ImageMaker {
public:
    // The text box: the area the text must fit in (each side rounded down to even).
    TextImageMaker(int boxWidth, int boxHeight);
    ~TextImageMaker() override;
    TextImageMaker(const TextImageMaker&) = delete;
    TextImageMaker& operator=(const TextImageMaker&) = delete;

    // Appends the shadow set (when one was made) and then the text set; each
    // set is outSize[0] x outSize[1]. False when the text yields no run or no
    // glyph, or the output has a zero side; true otherwise, even when nothing
    // could be drawn. A pixel aspect other than 1 squeezes the text horizontally.
    bool Make(const TextStyle& style, int outSize[2], std::vector<PlaneVector>& planeSets,
              std::vector<PlaneVector>& weightSets, float pixelAspect);

    // Character by character with word wrap inside the text box; line feeds and
    // the blank that ends a line make no glyph.
    std::vector<GlyphBox> LayoutGlyphs(const std::vector<TextStyle>& runs) const;

private:
    bool RenderGlyphPaths(const std::vector<GlyphBox>& glyphs, int width, int height, float pixelAspect);
    void DrawGlyphPath(const Gdiplus::GraphicsPath& path, uint32_t textColour, float outlineWidth);
    void ReleaseBitmaps();

    // Outline mask, fill mask and colour, and a drawing surface on each.
    std::vector<std::unique_ptr<Gdiplus::Bitmap>> bitmaps;
    std::vector<std::unique_ptr<Gdiplus::Graphics>> surfaces;
};

// The chain's text renderer: a TextImageMaker per call, inside a GDI+ session.
class GdiTextImageMaker : public ITextImageMaker {
public:
    bool Make(const TextStyle& style, int boxWidth, int boxHeight, int outSize[2],
              std::vector<PlaneVector>& planeSets, std::vector<PlaneVector>& weightSets,
              float pixelAspect) override;
};

} // namespace yvf
