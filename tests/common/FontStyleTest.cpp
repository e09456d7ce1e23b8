/*
 * Checks the default values of SFontStyle and how its two fixed-size name fields behave when they
 * are set, cut and copied. In each case the field must end up as a terminated string, whatever the
 * length of the source.
 */
#include "common/FontStyle.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

TEST(FontStyle, DefaultsAndCopy) {
    SFontStyle s;
    EXPECT_EQ(std::wstring(s.szFont), L"arial");
    EXPECT_EQ(std::wstring(s.szThemeFont), L"");
    EXPECT_EQ(s.Size, 26);
    EXPECT_EQ(s.Weight, 700);
    EXPECT_EQ(s.Blur, 1);
    EXPECT_EQ(s.Color[0], 0xFFFFFFu);
    EXPECT_EQ(s.Alpha[2], 160);
    EXPECT_DOUBLE_EQ(s.OutlineWidth, 1.5);
    EXPECT_DOUBLE_EQ(s.ShadowDepth, 3.0);

    s.SetFaceName(L"Noto");
    s.Alpha[1] = 9;
    s.ShadowDepth = 0.5;
    SFontStyle copy;
    copy.CopyFrom(s);
    EXPECT_EQ(std::wstring(copy.szFont), L"Noto");
    EXPECT_EQ(copy.Alpha[1], 9);
    EXPECT_DOUBLE_EQ(copy.ShadowDepth, 0.5);
    copy.SetDefaults();
    EXPECT_EQ(std::wstring(copy.szFont), L"arial");
}

TEST(FontStyle, FaceNamesAreCutToTheField) {
    SFontStyle s;
    // The field has 256 elements and the last is kept for the terminator, so 400 characters leave
    // 255.
    s.SetFaceName(std::wstring(400, L'f'));
    EXPECT_EQ(std::wstring(s.szFont), std::wstring(255, L'f'));
    s.SetThemeFaceName(std::wstring(255, L't'));
    EXPECT_EQ(std::wstring(s.szThemeFont), std::wstring(255, L't'));
}

TEST(FontStyle, CopyOfUnterminatedNamesEndsInATerminator) {
    SFontStyle s;
    // Filling all 256 elements leaves no terminator, so CopyFrom has to stop at the field size.
    std::wmemset(s.szFont, L'x', 256);
    std::wmemset(s.szThemeFont, L'y', 256);
    s.Weight = 400;
    SFontStyle copy;
    copy.CopyFrom(s);
    EXPECT_EQ(std::wstring(copy.szFont), std::wstring(255, L'x'));
    EXPECT_EQ(std::wstring(copy.szThemeFont), std::wstring(255, L'y'));
    EXPECT_EQ(copy.Weight, 400);
}
