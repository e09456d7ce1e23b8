#pragma once
// Styled text for the text layers: the style records, the inline markup and the
// mask and layer arithmetic of text pictures. Glyph layout and outline drawing
// need a font engine and come through ITextImageMaker.

#include "filters/yvf/FontStyle.h"
#include "filters/yvf/ImageOverlay.h"

#include <string>
#include <vector>

namespace yvf {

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

} // namespace yvf
