/*
 * Gives a text style its starting values and copies one style into another. The constructor runs
 * SetDefaults, so no field is left uninitialised.
 */
#include "filters/yvf/FontStyle.h"

#include <cwchar>

namespace yvf {

void SFontStyle::SetDefaults() {
    std::wmemset(szFont, 0, 256);
    std::wmemset(szThemeFont, 0, 256);
    std::wcscpy(szFont, L"arial");
    Charset = 1;
    Size = 26;
    Weight = 700;
    Italic = 0;
    Blur = 1;
    Color[0] = 0xFFFFFF;
    Color[1] = 0;
    Color[2] = 0;
    Alpha[0] = 0;
    Alpha[1] = 0;
    // A transparency, so ToArgb turns it into alpha 255 - 160 = 95.
    Alpha[2] = 160;
    OutlineWidth = 1.5;
    ShadowDepth = 3.0;
    reserved = 0.0;
}

// The source must be another object, because the names here are cleared before they are read.
void SFontStyle::CopyFrom(const SFontStyle& other) {
    std::wmemset(szFont, 0, 256);
    std::wmemset(szThemeFont, 0, 256);
    // Stopping at 255 leaves the last cleared cell as terminator, however long the source name is.
    std::wcsncpy(szFont, other.szFont, 255);
    std::wcsncpy(szThemeFont, other.szThemeFont, 255);
    Charset = other.Charset;
    Size = other.Size;
    Weight = other.Weight;
    Italic = other.Italic;
    Blur = other.Blur;
    for (int i = 0; i < 3; ++i)
        Color[i] = other.Color[i], Alpha[i] = other.Alpha[i];
    OutlineWidth = other.OutlineWidth;
    ShadowDepth = other.ShadowDepth;
    reserved = other.reserved;
}

} // namespace yvf
