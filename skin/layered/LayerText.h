#pragma once
// Text of the layered windows: one text and its look become a new 32-bit ARGB
// picture with an optional outline and drop shadow. The renderer lays the text
// out itself, one glyph path per character, so that it controls wrapping,
// character and line spacing and alignment; outline and shadow are made from
// the glyph outlines.

#include "platform/gdi/Gdiplus.h"

#include <memory>
#include <string>

struct SLayerStyle {
    std::wstring text;                   // "\n" breaks lines
    std::wstring face = L"\uAD74\uB9BC"; // 굴림
    int size = 44;                       // em size in pixels
    int bold = 0, italic = 0, underline = 0, strikeout = 0;
    int smooth = 1;
    COLORREF textColor = 0xFFFFFF;
    COLORREF secondColor = 0x00FFFF; // not read by the renderer
    COLORREF outlineColor = 0;
    COLORREF shadowColor = 0;
    BYTE textOpacity = 255, spareOpacity = 0, outlineOpacity = 0, shadowOpacity = 0;
    int spare1 = 10, spare2 = 10, spare3 = 10;
    // 1..9 as on a numeric keypad: 7 8 9 top row, 4 5 6 middle, 1 2 3 bottom.
    int anchor = 7;
    float outlineWidth = 2.0f; // pixels outside the glyphs; 0 = no outline
    float shadowDepth = 3.0f;  // not read: the offsets below are used
    float spare4 = 0.0f;
    float scaleX = 100.0f, scaleY = 100.0f; // percent per glyph
    float rotation = 0.0f;                  // degrees about the anchor point
    float warp1 = 0.0f, warp2 = 0.0f;       // perspective tilts in degrees
    float charExtra = 0.0f;                 // pixels after every character
    float charSpacing = 0.0f;               // fraction of a character's width after it
    float lineExtra = 0.0f;                 // pixels between lines
    float lineSpacing = 0.0f;               // fraction of the line height between lines
    float shadowX = 3.0f, shadowY = 3.0f;   // shadow offset in pixels
    int spare5 = 0, spare6 = 0;
    int layoutWidth = -1, layoutHeight = -1; // -1: the window's width or height
    int spare7 = 0, spare8 = 0;
    int wrap = 0; // break lines at the layout width
    int spare9 = 0;
    int lineJoin = 2; // GDI+ line join of the outline pen (2 round)
};

// ARGB of a Windows colour 0x00BBGGRR and an opacity.
Gdiplus::ARGB LayerArgb(COLORREF color, BYTE opacity);

// The text as a new picture owned by the caller, or null for an empty text,
// a face that exists neither itself nor as the language's fallback, or a
// failed allocation. `offset` (callers start it at 0, 0) is moved to where the
// picture goes relative to the caller's placement. `window` stands in for a
// layout size of -1.
std::unique_ptr<Gdiplus::Bitmap> RenderLayerText(HWND window, Gdiplus::PointF& offset, SLayerStyle style);

// One pass over the composed text path: 0 the outline ring, 1 the shadow.
std::unique_ptr<Gdiplus::Bitmap> PaintOutlinePass(const Gdiplus::GraphicsPath& path, int pass, int width,
                                                  int height, const SLayerStyle& style);
void AdjustOffsetForAnchor(Gdiplus::PointF& offset, int anchor, const Gdiplus::GraphicsPath& path);
Gdiplus::PointF AnchorPointOfBounds(const Gdiplus::GraphicsPath& path, int anchor);
void RotatePathAboutAnchor(Gdiplus::GraphicsPath& path, Gdiplus::PointF& offset, float angle,
                           const Gdiplus::PointF& pivot);
