#pragma once
// The drawing seam of the text cue renderer: fonts by face, measuring character
// ranges of one line, glyph outlines and the three layer bitmaps. Built on Qt's
// raster engine; callers see no Qt type.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vek::subtitle {

struct RectF {
    float x = 0, y = 0, width = 0, height = 0;
};

// Whether fonts can be used in this process (a GUI application object exists).
bool TextEngineAvailable();

class TextFont;
using TextFontPtr = std::shared_ptr<const TextFont>;

// A font of an installed family; null when the face is not installed (under its
// own name or a known Windows name) or the size is not positive. Cached.
TextFontPtr MakeTextFont(const std::wstring& face, int pixelSize, int styleFlags);
// The family a face resolves to, empty when none (exposed for tests).
std::wstring ResolveFontFamily(const std::wstring& face);

// Bounds of character ranges [first, first + length) of `line` laid out as one
// line from x = 0, y = 0 (row top). Trailing blanks and line feeds measure as
// empty. False when the font is null.
bool MeasureCharacterRanges(const TextFontPtr& font, const std::wstring& line, bool rightToLeft,
                            const std::vector<std::pair<size_t, size_t>>& ranges, std::vector<RectF>& bounds);
float FontLineHeight(const TextFontPtr& font);

// Glyph outlines collected for one colour group.
class TextPath {
public:
    TextPath();
    ~TextPath();
    // Top of the text row at y; x is the left end, or the right end for right-to-left text.
    void AddText(const TextFontPtr& font, const std::wstring& text, float x, float y, bool rightToLeft);
    bool Empty() const;
    void Reset();

private:
    friend class LayerBitmaps;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Outline mask (0), glyph mask (1) and colour layer (2), each W × H, zeroed.
class LayerBitmaps {
public:
    LayerBitmaps(int width, int height);
    ~LayerBitmaps();
    bool Valid() const;
    // Outline ring of `outlineWidth` into 0, glyphs into 1 (white) and 2 (`colour`, 0xAARRGGBB).
    void Flush(const TextPath& path, float outlineWidth, uint32_t colour);
    // Redraws each bitmap squeezed to trunc(W × scale) columns, centred.
    void Squeeze(float scale);
    // The region [x0, x0 + w) × [0, h): the colour layer as premultiplied BGRA, the
    // masks as one byte per pixel. Pixels outside the bitmaps read as 0.
    std::unique_ptr<uint8_t[]> ReadColourLayer(int x0, int w, int h) const;
    std::unique_ptr<uint8_t[]> ReadMaskLayer(int index, int x0, int w, int h) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vek::subtitle
