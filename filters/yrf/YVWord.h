#pragma once
// Styled text of the message layer: runs of one style (YVWord) read from a
// text with the inline style marks the subtitle engine also uses ("@@^BBGGRR"
// colour as RRGGBB digits, "@@<"/"@@>" bold, "@@/"/"@@\" italic, "@@_"/"@@-"
// underline), wrapped into lines no wider than the layer, and drawn line by
// line in three passes (shadow, outline, body) with the outline rasteriser.

#include "filters/yrf/Rasterizer.h"
#include "common/FontStyle.h"

#include <memory>
#include <string>
#include <vector>

// Largest font size (pixels) the layer draws: larger text cannot fit any
// texture, and 64 times it stays well inside the font engine's range.
constexpr int kMaxLayerFontSize = 1000;

class YVWord final : public Rasterizer {
public:
    // charSpacing: percent of the font height.
    YVWord(const std::wstring& text, const SFontStyle* style, int underline, int charSpacing, HDC dc);
    ~YVWord() override;

    // Any argument may be null. A style makes a new font 64 times its size.
    void Set(const std::wstring* text, const SFontStyle* style, const int* charSpacing);
    // Measures the run (width in 1/8 pixel) with its font; keeps the width
    // when the text cannot be measured.
    int Measure();
    // Captures the outline of the text drawn at (0, 0).
    bool BuildOutline();
    // Builds spans once and coverage for the pen's phase (x, y in 1/8 pixel).
    void Prepare(int x, int y);

    const std::wstring& Text() const { return m_text; }
    std::wstring& MutableText() { return m_text; }
    // The style with the size as font height in 1/64 pixel and the outline
    // width and shadow depth in 1/8 pixel.
    const SFontStyle& Style() const { return m_style; }
    int Underline() const { return m_underline; }
    int CharExtra() const { return m_charExtra; }
    int Width() const { return m_width; }
    void SetWidth(int width) { m_width = width; }
    int LineEnd() const { return m_lineEnd; }
    void SetLineEnd(int lineEnd) { m_lineEnd = lineEnd; }
    bool Prepared() const { return m_prepared != 0; }

private:
    int m_prepared = 0;
    HDC m_dc;
    HFONT m_font = nullptr;
    std::wstring m_text;
    SFontStyle m_style;
    int m_underline;
    int m_charExtra = 0;
    int m_width = 0;
    int m_lineEnd = 0;
    int m_lastPhaseX = 0;
    int m_lastPhaseY = 0;
};

using YVWordList = std::vector<std::unique_ptr<YVWord>>;

// A pass colour 0xAARRGGBB from a 0x00BBGGRR colour and its transparency.
uint32_t LayerPassColour(COLORREF colour, BYTE transparency);

// Splits the text into runs and wraps them (maxWidth in pixels).
YVWordList LayoutText(int charSpacing, HDC dc, const std::wstring& text, const SFontStyle* style, int maxWidth,
                      int merge);
void BreakLines(YVWordList& runs, int maxWidth, int merge);
// Draws the line that starts at *index with its pen at (x, y) pixels into a
// locked texture; *lineRect gets the touched area (image pixels) and *index
// moves past the line. False when no line is left.
bool DrawTextLine(YVWordList& runs, RECT* lineRect, unsigned* index, const STextureDesc* target, int x, int y);
