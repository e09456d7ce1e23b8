#pragma once
// One block of styled text (a subtitle cue or the on-screen message) drawn
// with GDI: the subtitle markup is parsed into runs of one style, the runs
// are broken into lines that fit the area less its margins, the block is
// placed by an anchor in percent, and each line is drawn with a shadow, an
// outline and the text. For stereoscopic video everything is drawn twice,
// side by side or one above the other, with narrowed glyphs.
//
// A text is parsed again whenever its content differs from the last one
// parsed (a new cue may well be allocated where the old one was).

#include "common/ThreadModule.h"
#include "platform/core/WinTypes.h"
#include "common/FontStyle.h"

#include <memory>
#include <string>
#include <vector>

// A piece of text in one style. It owns its font.
struct OverlayTextRun {
    enum Flags : int {
        kEndsLine = 0x1,   // an explicit break or the end of the text
        kWrapsAfter = 0x2, // the next run does not fit on the line
        kStyleColour = 0x10,
        kItalic = 0x100,
        kBold = 0x200,
        kUnderline = 0x400,
    };

    OverlayTextRun(std::wstring text, HFONT font, COLORREF colour, int flags);
    ~OverlayTextRun();
    OverlayTextRun(const OverlayTextRun&) = delete;
    OverlayTextRun& operator=(const OverlayTextRun&) = delete;

    // The text's extent in the run's font on the device context.
    SIZE Measure(HDC dc) const;

    HFONT font;
    std::wstring text;
    COLORREF colour;
    int flags;
    SIZE size{0, 0};
};

struct OverlayTextLine {
    std::vector<OverlayTextRun*> runs; // not owned
    int width = 0;
    int height = 0;
};

class CDrawOverlayText : public Yul::CriticalSectionBase {
public:
    CDrawOverlayText() = default;
    ~CDrawOverlayText() override;
    CDrawOverlayText(const CDrawOverlayText&) = delete;
    CDrawOverlayText& operator=(const CDrawOverlayText&) = delete;

    // A null style leaves the layer unable to draw.
    void Setup(const SFontStyle* style, int width, int height, BOOL mode3D, BOOL leftRight, int fontSizePercent,
               double fontWidthRatio, double scale);
    HFONT CreateRunFont(int flags) const;
    // Draws the text and returns the rectangle it covered (empty when nothing was drawn).
    RECT Draw(HDC dc, const wchar_t* text, int posX, int posY, BOOL leftAlign);
    // The rectangle that centred lines of the text would cover, without drawing.
    RECT MeasureRect(HDC dc, const wchar_t* text, int posX, int posY);
    void ParseMarkup(const wchar_t* text);
    void LayoutLines(HDC dc);

    // Read by tests and the owner.
    const std::vector<std::unique_ptr<OverlayTextRun>>& Runs() const { return m_runs; }
    const std::vector<std::unique_ptr<OverlayTextLine>>& Lines() const { return m_lines; }
    int FontHeight() const { return m_fontHeight; }
    int FontSizePercent() const { return m_fontSizePercent; }
    double FontWidthRatio() const { return m_fontWidthRatio; }

    // Set directly by the owner (fractions); the owner sets m_needsLayout when
    // it changes them.
    double m_marginX = 0.0;
    double m_marginY = 0.0;
    double m_charSpacing = 0.0;
    double m_lineSpacing = 0.0;
    BOOL m_needsLayout = TRUE;

private:
    struct Placement;

    bool Prepare(HDC dc, const wchar_t* text);
    void Flush(std::wstring& buffer, int flags, COLORREF colour, int extraFlags);
    int AvailableRunWidth() const;
    Placement Place(int posX, int posY, bool leftAlign) const;
    void DrawLine(HDC dc, const OverlayTextLine& line, int x, int y) const;
    void DrawLineOutline(HDC dc, const OverlayTextLine& line, COLORREF colour, int w, int x, int y) const;
    int OutlineExtra() const;

    int m_width = 0;
    int m_height = 0;
    double m_scale = 1.0;
    std::wstring m_lastText;
    bool m_parsed = false;
    std::vector<std::unique_ptr<OverlayTextRun>> m_runs;
    std::vector<std::unique_ptr<OverlayTextLine>> m_lines;
    const SFontStyle* m_style = nullptr;
    int m_fontHeight = 12;
    BOOL m_mode3D = FALSE;
    BOOL m_leftRight = TRUE;
    int m_fontSizePercent = 0;
    double m_fontWidthRatio = 0.22;
};
