// Skin fonts: GDI+ fonts and image fonts, measuring and drawing.

#include "skin/YXSubFont.h"

#include "skin/YXSubBitmap.h"
#include "skin/YXWindowMain.h"

#include "platform/gdi/Gdiplus.h"

#include <algorithm>

// Measures and draws text for skin windows, either with a GDI+ font or with an image font whose
// characters are cells of one picture. CreateFromDC, SetFont or SetImageFont fills the object
// first; Measure and Draw then choose their path by whether glyphPicture or font is set. Draw
// refuses to work while made is 0, and SetFont leaves that flag to its caller. The GDI+ path
// honours the clip rectangle of the target surface, while the glyph path swaps in the layout
// rectangle and restores the old clip.
void YXSkinGdiplusAddUser();
void YXSkinGdiplusRemoveUser();

// Every setting is written even when its flags are absent, so a reused format keeps nothing from
// an earlier call. Where flags clash there is a fixed winner: DT_RIGHT over DT_CENTER, DT_VCENTER
// over DT_BOTTOM, DT_NOPREFIX over DT_HIDEPREFIX, and DT_END_ELLIPSIS over the other two ellipses.
void ApplyDrawTextFlags(Gdiplus::StringFormat* format, UINT flags) {
    if (!format) return;
    Gdiplus::StringAlignment align = Gdiplus::StringAlignmentNear;
    if (flags & DT_CENTER) align = Gdiplus::StringAlignmentCenter;
    if (flags & DT_RIGHT) align = Gdiplus::StringAlignmentFar;
    format->SetAlignment(align);
    if (flags & DT_VCENTER)
        format->SetLineAlignment(Gdiplus::StringAlignmentCenter);
    else if (flags & DT_BOTTOM)
        format->SetLineAlignment(Gdiplus::StringAlignmentFar);
    else
        format->SetLineAlignment(Gdiplus::StringAlignmentNear);
    INT formatFlags = 0;
    if (flags & DT_SINGLELINE) formatFlags |= Gdiplus::StringFormatFlagsNoWrap;
    if (flags & DT_NOCLIP) formatFlags |= Gdiplus::StringFormatFlagsNoClip;
    if (flags & DT_RTLREADING) formatFlags |= Gdiplus::StringFormatFlagsDirectionRightToLeft;
    format->SetFormatFlags(formatFlags);
    if (flags & DT_NOPREFIX)
        format->SetHotkeyPrefix(Gdiplus::HotkeyPrefixNone);
    else if (flags & DT_HIDEPREFIX)
        format->SetHotkeyPrefix(Gdiplus::HotkeyPrefixHide);
    else
        format->SetHotkeyPrefix(Gdiplus::HotkeyPrefixShow);
    if (flags & DT_END_ELLIPSIS)
        format->SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    else if (flags & DT_WORD_ELLIPSIS)
        format->SetTrimming(Gdiplus::StringTrimmingEllipsisWord);
    else if (flags & DT_PATH_ELLIPSIS)
        format->SetTrimming(Gdiplus::StringTrimmingEllipsisPath);
    else
        format->SetTrimming(Gdiplus::StringTrimmingNone);
}

YXSubFont::YXSubFont() {
    YXSkinGdiplusAddUser();
}

YXSubFont::~YXSubFont() {
    // The member would otherwise be destroyed only after this body, so it is reset here to delete
    // the GDI+ font before this object gives up its use of GDI+.
    font.reset();
    YXSkinGdiplusRemoveUser();
}

int YXSubFont::CreateFromDC(HDC dc, HFONT gdiFont) {
    if (made) return 0;
    // A null dc gets a temporary memory DC, deleted as soon as the font is built; a dc from the
    // caller is left alone.
    HDC use = dc ? dc : CreateCompatibleDC(nullptr);
    font = std::make_unique<Gdiplus::Font>(use, gdiFont);
    if (!dc) DeleteDC(use);
    made = 1;
    return 1;
}

void YXSubFont::SetFont(const std::wstring& face, int fontSize, int fontStyle, bool pixels) {
    faceName = face;
    size = fontSize;
    style = fontStyle;
    // The bit values equal those of Gdiplus::FontStyle, so fontStyle also goes to the constructor
    // unchanged: 5 gives bold and underline.
    bold = (fontStyle & 1) ? 1 : 0;
    italic = (fontStyle & 2) ? 1 : 0;
    underline = (fontStyle & 4) ? 1 : 0;
    strikeout = (fontStyle & 8) ? 1 : 0;
    font.reset();
    // The named family, else the generic sans-serif one.
    Gdiplus::FontFamily family(face.c_str());
    const Gdiplus::FontFamily* use =
        family.GetLastStatus() == Gdiplus::Ok && family.IsAvailable() ? &family : Gdiplus::FontFamily::GenericSansSerif();
    font = std::make_unique<Gdiplus::Font>(use, static_cast<Gdiplus::REAL>(fontSize), fontStyle,
                                           pixels ? Gdiplus::UnitPixel : Gdiplus::UnitPoint);
    // A family can exist and still lack the requested style, so the finished font is checked too
    // and rebuilt from the sans-serif family.
    if (font->GetLastStatus() != Gdiplus::Ok || !font->IsAvailable())
        font = std::make_unique<Gdiplus::Font>(Gdiplus::FontFamily::GenericSansSerif(),
                                               static_cast<Gdiplus::REAL>(fontSize), fontStyle,
                                               pixels ? Gdiplus::UnitPixel : Gdiplus::UnitPoint);
}

bool YXSubFont::SetImageFont(YXWindowMain* window, const std::wstring& name, const std::wstring& chars) {
    // All checks come before the first assignment, so a refused call leaves the object unchanged.
    // The empty test also keeps the division by glyphCount from dividing by zero.
    if (made || glyphPicture || chars.empty() || !window) return false;
    YXSubBitmap* picture = window->LoadImage(name);
    if (!picture || !picture->HasSurface()) return false;
    glyphPicture = picture;
    pictureName = name;
    characters = chars;
    glyphCount = static_cast<int>(chars.size());
    glyphWidth = picture->width / glyphCount;
    glyphHeight = picture->height;
    characterMap.clear();
    for (int i = 0; i < glyphCount; ++i) characterMap[chars[static_cast<size_t>(i)]] = i; // the last place wins
    made = 1;
    return true;
}

int YXSubFont::Measure(const std::wstring& text, YXTextRect* out) const {
    if (!out) return 0;
    *out = YXTextRect{};
    if (glyphPicture) {
        // An image font is measured by counting cells: with cells of 8 by 10, "12\n345" has a
        // longest line of 3 and 2 lines, giving 24 by 20. Empty text is 0 wide and one line high.
        size_t longest = 0, lines = 1, current = 0;
        for (wchar_t c : text) {
            if (c == L'\n') {
                longest = std::max(longest, current);
                current = 0;
                ++lines;
            } else {
                ++current;
            }
        }
        longest = std::max(longest, current);
        out->width = static_cast<float>(glyphWidth * static_cast<int>(longest));
        out->height = static_cast<float>(glyphHeight * static_cast<int>(lines));
        return 1;
    }
    if (!font) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    {
        Gdiplus::Graphics graphics(dc);
        Gdiplus::RectF bounds;
        graphics.MeasureString(text.c_str(), static_cast<INT>(text.size()), font.get(), Gdiplus::PointF(0, 0),
                               &bounds);
        out->x = bounds.X;
        out->y = bounds.Y;
        out->width = bounds.Width;
        out->height = bounds.Height;
    }
    DeleteDC(dc);
    return 1;
}

int YXSubFont::DrawImageGlyphs(YXSubBitmap* target, const std::wstring& text, const YXTextRect& layout, UINT flags,
                               double opacity) {
    if (!glyphPicture || !target) return 0;
    const int n = static_cast<int>(text.size());
    const float lineWidth = static_cast<float>(glyphWidth * n);
    float top = layout.y, left = layout.x;
    if (flags & DT_VCENTER)
        top = layout.y + (layout.height - static_cast<float>(glyphHeight)) * 0.5f;
    else if (flags & DT_BOTTOM)
        top = layout.y + layout.height - static_cast<float>(glyphHeight);
    // Centring 3 glyphs of 8 in a width of 100 starts at layout.x + 38. Text wider than the layout
    // starts left of it, and the clip cuts both ends.
    if (flags & DT_CENTER)
        left = layout.x + (layout.width - lineWidth) * 0.5f;
    else if (flags & DT_RIGHT)
        left = layout.x + layout.width - lineWidth;
    const int x0 = static_cast<int>(left), y0 = static_cast<int>(top);
    RECT clip{static_cast<int>(layout.x), static_cast<int>(layout.y), static_cast<int>(layout.x + layout.width),
              static_cast<int>(layout.y + layout.height)};
    RECT savedClip = target->clip;
    int savedOn = target->clipOn;
    target->SetClipRect(&clip);
    for (int i = 0; i < n; ++i) {
        auto it = characterMap.find(text[static_cast<size_t>(i)]);
        // A character without a cell leaves a gap one glyph wide, since the position comes from i
        // and not from a running total.
        if (it == characterMap.end() || it->second < 0) continue;
        DrawBitmapStripFrame(target, x0 + i * glyphWidth, y0, glyphPicture, glyphCount, it->second, 1, 0, opacity);
    }
    target->SetClipRect(nullptr);
    if (savedOn) target->SetClipRect(&savedClip);
    return 1;
}

int YXSubFont::Draw(YXSubBitmap* target, const std::wstring& text, const YXTextRect& layout, UINT flags,
                    COLORREF color, double opacity) {
    if (!made || !target) return 0;
    if (!font) return DrawImageGlyphs(target, text, layout, flags, opacity);
    Gdiplus::Graphics* graphics = target->GetGraphics();
    if (!graphics) return 0;
    // Opacity is clamped to the range 0 to 1 so that the product fits a BYTE; 0.5 becomes 127.
    const BYTE alpha = static_cast<BYTE>(std::clamp(opacity, 0.0, 1.0) * 255.0);
    Gdiplus::SolidBrush brush(Gdiplus::Color(alpha, GetRValue(color), GetGValue(color), GetBValue(color)));
    Gdiplus::StringFormat format;
    ApplyDrawTextFlags(&format, flags);
    graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    if (target->clipOn) {
        const RECT& c = target->clip;
        graphics->SetClip(Gdiplus::Rect(c.left, c.top, c.right - c.left, c.bottom - c.top));
    } else {
        graphics->ResetClip();
    }
    graphics->DrawString(text.c_str(), static_cast<INT>(text.size()), font.get(),
                         Gdiplus::RectF(layout.x, layout.y, layout.width, layout.height), &format, &brush);
    graphics->ResetClip();
    target->ReleaseGraphics();
    return 1;
}

int YXSubFont::GetLogFont(LOGFONTW* out) const {
    // An image font has no GDI+ font behind it and returns 0; the tooltip's Paint then stays with
    // the DC's own font.
    if (!font || !out) return 0;
    HDC screen = GetDC(nullptr);
    Gdiplus::Status s;
    {
        Gdiplus::Graphics graphics(screen);
        s = font->GetLogFontW(&graphics, out);
    }
    ReleaseDC(nullptr, screen);
    return s == Gdiplus::Ok ? 1 : 0;
}
