#pragma once
// A skin font: a GDI+ font, or an image font whose glyphs are the cells of one
// picture, with measuring and drawing into a skin surface.

#include "platform/gdi/WinGdi.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace Gdiplus {
class Font;
class StringFormat;
struct RectF;
} // namespace Gdiplus

class YXSubBitmap;
class YXWindowMain;

struct YXTextRect {
    float x = 0, y = 0, width = 0, height = 0;
};

class YXSubFont {
public:
    YXSubFont();
    virtual ~YXSubFont();
    YXSubFont(const YXSubFont&) = delete;
    YXSubFont& operator=(const YXSubFont&) = delete;

    // A GDI+ font from the GDI font (or the DC's current font when it gives
    // none); 1, or 0 when the font was made already.
    int CreateFromDC(HDC dc, HFONT font);
    // Face (already resolved), size, style bits (1 bold, 2 italic, 4 underline,
    // 8 strikeout), pixels or points. The caller sets `made`. A family that is
    // not installed falls back to the generic sans-serif family.
    void SetFont(const std::wstring& face, int size, int style, bool pixels);
    // An image font from the window's picture `pictureName`, one glyph per
    // character of `characters`, side by side.
    bool SetImageFont(YXWindowMain* window, const std::wstring& pictureName, const std::wstring& characters);
    int Measure(const std::wstring& text, YXTextRect* out) const;
    // Draws the text into the layout rectangle with DrawText flags, a
    // 0x00BBGGRR colour and an opacity; 1 when drawn.
    int Draw(YXSubBitmap* target, const std::wstring& text, const YXTextRect& layout, UINT flags, COLORREF color,
             double opacity);
    int GetLogFont(LOGFONTW* out) const;
    bool IsImageFont() const { return glyphPicture != nullptr; }

    int made = 0;
    YXSubBitmap* glyphPicture = nullptr; // owned by the skin window's picture cache
    std::wstring characters;
    int glyphCount = 0;
    int glyphWidth = 0;
    int glyphHeight = 0;
    std::unordered_map<wchar_t, int> characterMap;
    std::unique_ptr<Gdiplus::Font> font;
    std::wstring faceName;
    int size = 0;
    int bold = 0;
    int strikeout = 0;
    int italic = 0;
    int underline = 0;
    int style = 0;
    std::wstring pictureName;

private:
    int DrawImageGlyphs(YXSubBitmap* target, const std::wstring& text, const YXTextRect& layout, UINT flags,
                        double opacity);
};

// The GDI+ string format of DrawText flags.
void ApplyDrawTextFlags(Gdiplus::StringFormat* format, UINT flags);
