#pragma once
// The look of one text layer (subtitles, on-screen messages, watermarks). The
// settings object keeps two; the video decoder module receives copies through
// its control interface and keeps three, so both sides use this one definition.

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
        SetThemeFaceName(L"");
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

    // Field by field; the names up to their terminators, so that a record from a
    // host whose names fill the field still ends in a terminated copy.
    void CopyFrom(const SFontStyle& other) {
        if (this == &other) return;
        CopyName(szFont, std::wstring_view(other.szFont, NameLength(other.szFont)));
        CopyName(szThemeFont, std::wstring_view(other.szThemeFont, NameLength(other.szThemeFont)));
        Charset = other.Charset;
        Size = other.Size;
        Weight = other.Weight;
        Italic = other.Italic;
        Blur = other.Blur;
        for (int i = 0; i < 3; ++i) {
            Color[i] = other.Color[i];
            Alpha[i] = other.Alpha[i];
        }
        OutlineWidth = other.OutlineWidth;
        ShadowDepth = other.ShadowDepth;
        Reserved = other.Reserved;
    }

    // Longer names are cut to the 255 characters the field holds.
    void SetFaceName(std::wstring_view face) { CopyName(szFont, face); }
    void SetThemeFaceName(std::wstring_view face) { CopyName(szThemeFont, face); }

private:
    static size_t NameLength(const WCHAR (&field)[256]) {
        size_t n = 0;
        while (n < 256 && field[n]) ++n;
        return n;
    }
    static void CopyName(WCHAR (&field)[256], std::wstring_view text) {
        const size_t n = text.size() < 255 ? text.size() : 255;
        std::wmemmove(field, text.data(), n);
        std::wmemset(field + n, 0, 256 - n);
    }
};
