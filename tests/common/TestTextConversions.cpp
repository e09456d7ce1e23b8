/*
 * Pins the Yul text functions (code page conversion, formatting, replacing, trimming, splitting,
 * sorting and time stamps) to fixed inputs and exact results. The table-driven tests stream the
 * input into the failure message, so a failing row names itself. Functions that fill a caller's
 * variable are handed old content first, so appending where replacing is expected shows up. The
 * tests share no variables; the one that depends on the ANSI code page sets it through an object
 * local to each block.
 */
#include "common/TextConversions.h"
#include "common/TextFunctions.h"

#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Yul::FormatText;

TEST(TextConversions, CodePagesRoundTripAndStayLossyOnBadBytes) {
    std::string cp949;
    // The CP949 bytes come from a separate helper, so each direction is checked against them and
    // not just against the other.
    ASSERT_TRUE(utiltest::Iconv("한글 텍스트", "CP949", cp949));
    EXPECT_EQ(Yul::WideFromCodePage(cp949, 949), L"한글 텍스트");
    EXPECT_EQ(Yul::NarrowFromWide(L"한글 텍스트", 949), cp949);
    EXPECT_EQ(Yul::WideFromUtf8(Yul::Utf8FromWide(L"a\U0001F600b")), L"a\U0001F600b");
    // A lone lead byte does not abort the conversion.
    const std::wstring broken = Yul::WideFromCodePage(std::string("ab\xB0", 3), 949);
    ASSERT_GE(broken.size(), 3u);
    EXPECT_EQ(broken.substr(0, 2), L"ab");
    EXPECT_EQ(Yul::WideFromCodePage("", 949), L"");
}

TEST(TextConversions, FormatTextGrowsPastItsFormat) {
    const std::wstring hundred(100, L'x');
    EXPECT_EQ(FormatText(L"%s", hundred), hundred);
    // Here %s takes a wide string and %S a narrow one, as in Windows wide formats and the reverse
    // of POSIX wprintf.
    EXPECT_EQ(FormatText(L"%d-%s-%S", 42, L"wide", "narrow"), L"42-wide-narrow");
    EXPECT_EQ(FormatText(nullptr), L"");
    std::wstring target = L"old";
    // 3.14159 rounds to 3.1 and is padded with zeros to a width of five, point included; the
    // result 5 is the new length.
    EXPECT_EQ(Yul::FormatInto(target, L"%05.1f", 3.14159), 5);
    EXPECT_EQ(target, L"003.1");
    // A missing argument does not read stray memory.
    EXPECT_NO_FATAL_FAILURE(FormatText(L"%s %s", L"one"));
}

TEST(TextConversions, ReplaceAllContinuesAfterEachReplacement) {
    EXPECT_EQ(Yul::ReplaceAll(L"x.alz.alz", L".alz", L".a00"), L"x.a00.a00");
    // Inserted text is not scanned again: three letters become six, where rescanning would never
    // end.
    EXPECT_EQ(Yul::ReplaceAll(L"aaa", L"a", L"aa"), L"aaaaaa");
    EXPECT_EQ(Yul::ReplaceAll(L"abc", L"", L"x"), L"abc");
    EXPECT_EQ(Yul::ReplaceAll(L"", L"a", L"b"), L"");
}

TEST(TextConversions, EqualsNoCaseFoldsOnlyAsciiLetters) {
    EXPECT_TRUE(Yul::EqualsNoCase(L"Skin.XML", L"skin.xml"));
    EXPECT_FALSE(Yul::EqualsNoCase(L"ÄB", L"äb"));
    EXPECT_FALSE(Yul::EqualsNoCase(L"abc", L"abcd"));
}

TEST(TextConversions, TrimUsesTheEightWhitespaceCharacters) {
    std::wstring text = L" \t\n\v\f\r\b\a x y \t\v";
    Yul::TrimRight(text);
    EXPECT_EQ(text, L" \t\n\v\f\r\b\a x y");
    Yul::TrimLeft(text);
    EXPECT_EQ(text, L"x y");
    std::wstring blank = L" \a\b ";
    Yul::TrimLeft(blank);
    EXPECT_TRUE(blank.empty());
    std::wstring other = L"\u3000x"; // an ideographic space is not trimmed
    Yul::TrimLeft(other);
    EXPECT_EQ(other, L"\u3000x");
}

TEST(TextConversions, SplitTextDropsEmptyPieces) {
    // The second argument is a set of characters, so "a b,c" splits at the blank and at the comma.
    const struct {
        const wchar_t* text;
        const wchar_t* delimiters;
        std::list<std::wstring> pieces;
    } cases[] = {
        {L";;a;;b;", L";", {L"a", L"b"}},      {L"a", L";", {L"a"}}, {L";;;", L";", {}}, {L"", L";", {}},
        {L"a b,c", L" ,", {L"a", L"b", L"c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Yul::SplitText(c.text, c.delimiters), c.pieces) << c.text;
}

TEST(TextFunctions, SplitArguments) {
    // The count is -1 for an unclosed quote, and the list is then empty. A quote inside a word is
    // kept as text, while one that closes an argument also ends it, so "a"b gives two. Blank-only
    // text gives one empty argument, empty text none.
    const struct {
        const wchar_t* text;
        int count;
        std::vector<std::wstring> arguments;
    } cases[] = {
        {L"  \"a b\"\tc", 2, {L"a b", L"c"}},
        {L"a\"b\"", 1, {L"a\"b\""}},
        {L"\"a\"b", 2, {L"a", L"b"}},
        {L"\"\" x", 2, {L"", L"x"}},
        {L"", 0, {}},
        {L"  \r\n", 1, {L""}},
        {L"/play \"/media/My Films/a.avi\"", 2, {L"/play", L"/media/My Films/a.avi"}},
        {L"one \"two", -1, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> arguments = {L"stale"};
        EXPECT_EQ(Yul::SplitArguments(c.text, arguments), c.count) << c.text;
        EXPECT_EQ(arguments, c.arguments) << c.text;
    }
}

TEST(TextFunctions, HexStringToBytes) {
    // From a bad digit on, the bytes are zero: 0A1G ends in 00, and in zz11 even the valid 11
    // becomes 00. An odd last digit is dropped.
    const struct {
        const wchar_t* text;
        std::vector<BYTE> bytes;
    } cases[] = {
        {L"0a 1B", {0x0A, 0x1B}},        {L"0A1G", {0x0A, 0x00}}, {L"0A1", {0x0A}},
        {L"ff00Ff", {0xFF, 0x00, 0xFF}}, {L"zz11", {0x00, 0x00}}, {L"", {}},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> bytes = {9, 9, 9, 9, 9};
        Yul::HexStringToBytes(c.text, bytes);
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
}

TEST(TextFunctions, SortStringListNoCaseIsStable) {
    std::list<std::wstring> list = {L"cherry", L"Banana", L"apple", L"banana", L"Apple"};
    Yul::SortStringListNoCase(list);
    const std::list<std::wstring> expected = {L"apple", L"Apple", L"Banana", L"banana", L"cherry"};
    EXPECT_EQ(list, expected);
}

TEST(TextFunctions, WideToAnsiAllocFollowsTheAnsiCodePage) {
    {
        utiltest::AnsiCodePage page("949");
        auto text = Yul::WideToAnsiAlloc(L"가a");
        ASSERT_TRUE(text);
        // The literal is split because a hex escape takes in each hex digit that follows, and the
        // letter a is one.
        EXPECT_STREQ(text.get(), "\xB0\xA1"
                                 "a");
    }
    {
        utiltest::AnsiCodePage page("65001");
        auto text = Yul::WideToAnsiAlloc(L"가");
        ASSERT_TRUE(text);
        EXPECT_STREQ(text.get(), "\xEA\xB0\x80");
        auto empty = Yul::WideToAnsiAlloc(L"");
        ASSERT_TRUE(empty);
        EXPECT_STREQ(empty.get(), "");
    }
}

TEST(TextFunctions, FormatCurrentTime) {
    const std::wstring year = Yul::FormatCurrentTime(L"%Y");
    ASSERT_EQ(year.size(), 4u);
    EXPECT_GE(std::stoi(year), 2024);
    // Eight date digits, the underscore and six time digits make 15.
    const std::wstring stamp = Yul::FormatCurrentTime(L"%Y%m%d_%H%M%S");
    EXPECT_EQ(stamp.size(), 15u);
    EXPECT_EQ(Yul::FormatCurrentTime(L""), L"");
    const std::wstring long_(3000, L'x');
    EXPECT_EQ(Yul::FormatCurrentTime(long_), long_);
}

} // namespace
