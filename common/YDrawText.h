#pragma once
// Lays out and draws a text that carries inline formatting commands: colours
// from a palette of 26 named colours or as six hex digits, font size steps,
// bold, italic and underline, links and a background colour.
//
// Markup: "@@" marks (text commands) become BEL (7) and "##" marks
// (background and inline elements) become BS (8) before the layout, which
// works on the command form:
//   BEL letter       text colour from the palette     BEL digit 1-9   size = base + 3 x (digit - 1)
//   BEL $ hh         size in points (hex)             BEL ^ rrggbb    text colour
//   BEL *            styles off, base size, text colour
//   BEL _ / -        underline on / off               BEL < / >       bold on / off
//   BEL / / \        italic on / off
//   BEL [ address | text ... BEL ]                    a link drawn in blue
//   BS letter, BS ^ rrggbb                            background colour
//   BS <Link Text="..." Url="..."/>                   a link run " Text "
// The layout measures each character with a GDI font and breaks lines at line
// feeds and at the wrap width; drawing renders the runs with GDI+.
//
// The control's drawer is the same class in GDI mode (`gdiMode`, see
// YDrawTextGdi.cpp): runs drawn with GDI in a font of their own, the
// transparent flag, inline pictures (VT "{" path "}"), and object runs that
// keep the parsed tag.

#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/WinGdi.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDibImage;

namespace Yul {

class YXmpData;

// One run of text in one style.
struct STextDesc {
    int x = 0;    // within its line
    int y = 0;    // top of its line
    int size = 0; // points
    Gdiplus::ARGB color = 0;
    Gdiplus::ARGB backColor = 0;
    int line = 0;
    int style = 0; // bit 0 underline, bit 1 bold, bit 2 italic, bit 3 strike-out
    int width = 0;
    int count = 0;
    std::wstring text;
    int selStart = -1;
    int selEnd = -1;
    int selLimit = -1;
    std::wstring link;
    // GDI mode: a picture's height, the layout flags the run was made under,
    // and the parsed tag of an object run.
    int height = 0;
    UINT layoutFlags = 0;
    std::shared_ptr<const YXmpData> object;
};

class YDrawText {
public:
    enum : UINT {
        kTransparent = 0x01, // GDI mode: no background behind the runs
        kFillBackground = 0x02,
        kSingleLine = 0x04,
        kCenter = 0x08,
        kRight = 0x10,
        kEndEllipsis = 0x20,
        kVCenter = 0x40,
        kUnderlineAll = 0x80,
        kHotkeyPrefix = 0x100,
    };
    static constexpr int kAutoSpacing = 0x7FFFFFFF;
    static constexpr Gdiplus::ARGB kLinkColor = 0xFF0000FF;
    // Style bits of a run beyond underline, bold and italic.
    enum : int { kStyleLink = 0x10, kStyleImage = 0x20, kStyleObject = 0x40 };
    // Where GDI mode gets the picture of an inline image: the picture of a path
    // at its own depth (null when there is none), kept by the source. The
    // control plugs its picture cache in; the source is module-wide because the
    // one-shot drawing has no other way to reach it. Painting thread only.
    using PictureSource = std::function<CDibImage*(const std::wstring& path)>;
    static void SetPictureSource(PictureSource source);

    YDrawText();
    ~YDrawText();
    YDrawText(const YDrawText&) = delete;
    YDrawText& operator=(const YDrawText&) = delete;

    // Lays the text out; the sum of the widths of all characters laid out, in pixels.
    int Layout(const std::wstring& text, int wrapWidth, int lineSpacing, UINT flags, BOOL relayoutOnly,
               int firstLineOffset, BOOL convertMarkup);
    // Draws every run at (x, y); a height of -1 takes the default height.
    void Draw(HDC dc, int x, int y, int height = -1);
    void Draw(Gdiplus::Graphics& graphics, int x, int y, int height = -1);
    // Selects the characters [first, last] of the laid-out text (-1, -1: none).
    void SetSelection(int first, int last);

    // The printable marks turned into command characters.
    static std::wstring ConvertMarkup(const std::wstring& text);
    // GDI mode's translation: a size or colour mark is taken only with all of
    // its digits present ("@@$" and two, "@@^"/"##^" and six).
    static std::wstring TranslateMarkup(const std::wstring& text);
    // ARGB of a palette letter (a-z, either case); 0 for any other character.
    static Gdiplus::ARGB PaletteColor(wchar_t letter);
    // The GDI+ string format of the system's text-drawing flags.
    static void ApplyDrawFlags(Gdiplus::StringFormat& format, UINT drawFlags);
    // Points to pixels at 96 dpi, halves rounded up.
    static int PointsToPixels(int points);

    const std::vector<STextDesc>& Runs() const { return m_runs; }
    const std::vector<int>& LineHeights() const { return m_lineHeights; }
    const std::vector<int>& LineWidths() const { return m_lineWidths; }
    int TotalHeight() const { return m_totalHeight; }
    int CharCount() const { return m_charCount; }
    int WrapWidth() const { return m_wrapWidth; }
    int GetHeight() const { return m_totalHeight; }
    // The largest per-line sum of run widths.
    int GetMaxLineWidth() const;

    int defaultHeight = 0;
    Gdiplus::ARGB backColor = 0x00FFFFFF;
    Gdiplus::ARGB textColor = 0xFF000000;
    int baseSize = 10;
    int viewFlags = 0x02;  // bit 0 red highlight of the selection, bit 1 grey selection
    std::wstring faceName; // empty: by the user's default language
    BOOL boldAll = FALSE;
    // The control's build: GDI runs, pictures and object runs (YDrawTextGdi.cpp).
    BOOL gdiMode = ModuleGdiMode();
    // The mode new drawers start in, one-shot drawing included: a module that
    // carries its own copy of this library (the control) turns it on for itself.
    static void SetModuleGdiMode(BOOL on);
    static BOOL ModuleGdiMode();

private:
    // Both translations: a "$" or "^" mark with `completeArguments` is taken
    // only with all of its hex digits there, and they are copied unscanned.
    static std::wstring MarksToCommands(const std::wstring& text, bool completeArguments);
    // The value of `count` hex digits at `at`; false when the text ends first
    // or one is not a hex digit.
    static bool ReadHexArgument(const std::wstring& text, size_t at, size_t count, int& value);
    int LayoutGdi(const std::wstring& text, int wrapWidth, int lineSpacing, UINT flags, BOOL keep, int indent,
                  BOOL translate);
    void DrawGdi(HDC dc, int x, int y, int height);

    std::wstring Face() const;
    HFONT MakeMeasuringFont(int size, int style) const;
    void DrawRun(Gdiplus::Graphics& graphics, const STextDesc& run, int x, int y, int height);

    HDC m_measureDC = nullptr;
    HFONT m_measureFont = nullptr;
    HGDIOBJ m_previousFont = nullptr;
    int m_wrapWidth = 0;
    int m_lineSpacing = kAutoSpacing;
    std::vector<int> m_lineHeights;
    std::vector<int> m_lineWidths;
    std::vector<STextDesc> m_runs;
    UINT m_flags = 0;
    int m_totalHeight = 0;
    int m_totalWidth = 0;
    int m_charCount = 0;
    int m_firstLineOffset = 0;
};

// Lays out (automatic line spacing, markup converted) and draws once. A colour
// of -1 is black; others are COLORREF values.
void DrawFormattedText(Gdiplus::Graphics* graphics, const std::wstring& text, int x, int y, int wrapWidth,
                       int height, UINT flags, COLORREF color);

// The control's one-shot drawing: a GDI-mode layout of the text (markup
// translated, no indent) drawn at (x, y); a height of -1 is the laid-out
// height, a colour of -1 black.
void DrawRichText(HDC dc, const std::wstring& text, int x, int y, int width, int height, UINT flags,
                  int lineSpacing, COLORREF textColor);

} // namespace Yul
