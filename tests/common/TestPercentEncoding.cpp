// The percent encoders are distinct on purpose; each is checked on its own rule.

#include "common/HttpFileRequest.h"
#include "common/PercentEncoding.h"

#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlEscapeAnsi, EscapesControlBlankBangAndHighBytes) {
    utiltest::AnsiCodePage page("65001");
    // Blank and "!" are escaped, while the quote, tilde and "#" pass through unchanged.
    EXPECT_EQ(Yul::UrlEscapeAnsi(L"a b!\"~#"), L"a%20b%21\"~#");
    EXPECT_EQ(Yul::UrlEscapeAnsi(L"\x7F\t"), L"%7F%09");
    EXPECT_EQ(Yul::UrlEscapeAnsi(L"가"), L"%EA%B0%80");
    EXPECT_EQ(Yul::UrlEscapeAnsi(L""), L"");
}

TEST(UrlEscapeAnsi, UsesTheAnsiCodePageBytes) {
    utiltest::AnsiCodePage page("949");
    // The same character is two bytes in code page 949 and three in UTF-8, so the escaped text
    // depends on the active code page.
    EXPECT_EQ(Yul::UrlEscapeAnsi(L"가 a"), L"%B0%A1%20a");
}

TEST(EscapeDoubleByteChars, WritesDoubleByteCharactersAsTwoGroups) {
    utiltest::AnsiCodePage page("949");
    // The lead and trail bytes become "%B0%A1"; single bytes stay as characters.
    EXPECT_EQ(Yul::EscapeDoubleByteChars(L"a가b"), L"a%B0%A1b");
    // A percent sign is left alone, so text that is already escaped is not escaped twice.
    EXPECT_EQ(Yul::EscapeDoubleByteChars(L"%"), L"%");
    EXPECT_EQ(Yul::EscapeDoubleByteChars(L""), L"");
}

TEST(EscapeDoubleByteChars, UnderUtf8EveryByteIsACharacter) {
    utiltest::AnsiCodePage page("65001");
    // UTF-8 has no lead bytes in the double-byte sense, so the three bytes come back as three
    // separate characters with no percent groups.
    EXPECT_EQ(Yul::EscapeDoubleByteChars(L"가"), std::wstring({wchar_t(0xEA), wchar_t(0xB0), wchar_t(0x80)}));
}

TEST(PercentEncodeAscii, KeepsOnlyLettersAndDigits) {
    EXPECT_EQ(Yul::PercentEncodeAscii("a b-c"), "a%20b%2Dc");
    EXPECT_EQ(Yul::PercentEncodeAscii("AZaz09"), "AZaz09");
    // Bytes from 0x80 up must be treated as unsigned; a sign-extended char would not give two
    // digits.
    EXPECT_EQ(Yul::PercentEncodeAscii("~.\x80\xFF"), "%7E%2E%80%FF");
    // The length 2 keeps the null byte in the input, which must be encoded and not end the text.
    EXPECT_EQ(Yul::PercentEncodeAscii(std::string("\0x", 2)), "%00x");
    EXPECT_EQ(Yul::PercentEncodeAscii(""), "");
}

TEST(EscapeRequestUrl, EscapesLikeTheHttpStreamSendsIt) {
    utiltest::AnsiCodePage page("65001");
    EXPECT_EQ(Yul::EscapeRequestUrl(L"http://h/a b.mp4?q=\"x\"~"), L"http://h/a%20b.mp4?q=\"x\"~");
    EXPECT_EQ(Yul::EscapeRequestUrl(L"http://h/\u00e9"), L"http://h/%C3%A9");
    EXPECT_EQ(Yul::EscapeRequestUrl(L""), L"");
}

} // namespace
