#pragma once
// The font and colour style of a text layer, as the host hands it over.

#include "platform/core/WinTypes.h"

namespace yvf {

struct SFontStyle {
    wchar_t szFont[256];
    wchar_t szThemeFont[256];
    int32_t Charset;
    int32_t Size;
    int32_t Weight;
    int32_t Italic;
    int32_t Blur;
    COLORREF Color[3]; // text, outline, shadow
    BYTE Alpha[3];     // transparencies: 0 opaque, 255 invisible
    double OutlineWidth;
    double ShadowDepth;
    double reserved;

    SFontStyle() { SetDefaults(); }
    void SetDefaults();
    void CopyFrom(const SFontStyle& other);
};

// ARGB of a colour and its transparency: alpha = 255 - transparency.
inline uint32_t ToArgb(COLORREF colour, BYTE transparency) {
    return (uint32_t(255 - transparency) << 24) | (uint32_t(GetRValue(colour)) << 16) |
           (uint32_t(GetGValue(colour)) << 8) | uint32_t(GetBValue(colour));
}

} // namespace yvf
