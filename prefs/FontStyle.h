#pragma once
// The look of one text layer (subtitles, on-screen messages, watermarks). The
// settings object keeps two; the video decoder module receives copies through
// its control interface, so both sides use this one definition.

#include "platform/core/WinTypes.h"

#include <cwchar>
#include <string_view>

struct SFontStyle {
    WCHAR szFont[256];      // face name, zero-terminated
    WCHAR szThemeFont[256]; // theme-font face name (subtitles only)
    INT Charset;
    INT Size;
    INT Weight;
    INT Italic;
    INT Blur;
    COLORREF Color[3]; // text, outline, shadow (0x00BBGGRR)
    BYTE Alpha[3];     // transparency: 0 opaque, 255 invisible
    double OutlineWidth;
    double ShadowDepth;
    double Reserved; // copied, never read

    SFontStyle() { SetDefaults(); }

    void SetDefaults() {
        SetFaceName(L"arial");
        szThemeFont[0] = 0;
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
        Alpha[2] = 160;
        OutlineWidth = 1.5;
        ShadowDepth = 3.0;
        Reserved = 0.0;
    }

    void CopyFrom(const SFontStyle& other) { *this = other; }

    // Longer names are cut to the 255 characters the field holds.
    void SetFaceName(std::wstring_view face) { CopyName(szFont, face); }
    void SetThemeFaceName(std::wstring_view face) { CopyName(szThemeFont, face); }

private:
    static void CopyName(WCHAR (&field)[256], std::wstring_view text) {
        const size_t n = text.size() < 255 ? text.size() : 255;
        std::wmemcpy(field, text.data(), n);
        field[n] = 0;
    }
};
