#pragma once
// The text cue renderer: splits a cue in the subtitle markup into styled runs,
// lays them out in lines (measuring, right-to-left order, character spacing,
// wrapping), fixes the text box, draws outline, glyph and colour layers and
// composes text over outline over shadow.

#include "subtitle/SubtitleTypes.h"
#include "subtitle/TextCanvas.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vek::subtitle {

struct RunStyle {
    std::wstring face;
    int size = 0;
    intptr_t fontFamily = 0; // no ready-made families exist here; the face decides
    int flags = 0;           // bit 0 bold, 1 italic, 2 underline
    int charSpacing = 0;     // percent of the size
    int lineSpacing = 0;     // percent of the font height
    int shadowDepth = 0;
    float outlineWidth = 0;
    uint32_t textColour = 0, outlineColour = 0, shadowColour = 0; // 0xAARRGGBB
    int reserved = 0;
};

struct TextRun {
    std::wstring text;
    RunStyle style;
    int centred = 0;
    uint8_t blur = 0;
};

struct LayoutItem {
    std::wstring text;
    RunStyle style;
    RectF rect;
};

struct LayoutLine {
    std::wstring text;
    std::vector<LayoutItem> items;
};

using TextBox = RectF;

struct ScriptInfo {
    bool rightToLeft = false;
    bool arabic = false;
};

std::vector<std::wstring> SplitKeepingDelimiter(std::wstring_view text, wchar_t delimiter);
std::vector<TextRun> ParseRuns(const TextRun& run);
ScriptInfo DetectScript(const std::vector<TextRun>& runs);
// One line per run that ends in a line feed, and a last one; an item per UTF-16
// unit, or per run for Arabic text.
std::vector<LayoutLine> BuildLines(const std::vector<TextRun>& runs, const ScriptInfo& script);
// The outline ring in the outline colour, when the style has an outline.
void MakeOutlineLayer(const RunStyle& style, const uint8_t* outlineMask, int w, int h,
                      std::unique_ptr<uint8_t[]>& out);
// The shadow, moved by the shadow depth, when the style has one.
void MakeShadowLayer(const RunStyle& style, const uint8_t* outlineMask, const uint8_t* glyphMask, int w,
                     int h, std::unique_ptr<uint8_t[]>& out);

class TextCueRenderer {
public:
    explicit TextCueRenderer(FrameSize frame) : frame_(frame) {}

    // On true `bits` holds a new picture of pictureSize (premultiplied BGRA, top-down).
    bool RenderCue(const TextRun& run, FrameSize& pictureSize, std::unique_ptr<uint8_t[]>& bits, float scale);

    // The steps, for tests.
    std::vector<LayoutItem> LayOutRuns(const std::vector<TextRun>& runs);
    TextBox ComputeTextBox(const TextRun& input, std::vector<LayoutItem>& items) const;
    float AvailableWidth(const RunStyle& base) const;
    int WrapLeftToRight(std::vector<LayoutItem>& items, const RunStyle& base, float lineHeight,
                        bool centred) const;
    int WrapRightToLeft(std::vector<LayoutItem>& items, const RunStyle& base, float lineHeight,
                        bool centred) const;

private:
    bool MeasureLine(const std::wstring& text, const RunStyle& base, std::vector<LayoutItem>& items,
                     bool rtl) const;

    FrameSize frame_;
};

float LineHeight(const RunStyle& base);

} // namespace vek::subtitle
