/*
 * Checks one-to-one case mapping in two shapes: functions that return a new string, and
 * Windows-style calls that change the caller's buffer. Both are run on characters beyond ASCII,
 * and the edge inputs are values that are no character, small integers passed as pointers, and
 * null.
 */
#include "platform/text/Case.h"

#include <gtest/gtest.h>

using namespace vek::text;

// Mapping need not round-trip: U+0131 goes up to I, which goes down to plain i.
TEST(Case, SimpleMappingsKeepTheLength) {
    struct Case {
        std::wstring text, upper, lower;
    } cases[] = {
        {L"Hello, World 123", L"HELLO, WORLD 123", L"hello, world 123"},
        {L"\u00E9t\u00C9", L"\u00C9T\u00C9", L"\u00E9t\u00E9"},
        {L"stra\u00DFe", L"STRA\u00DFE", L"stra\u00DFe"}, // no one-to-one upper case for sharp s
        {L"\u03A9\u03BC\u03AD\u03B3\u03B1", L"\u03A9\u039C\u0388\u0393\u0391",
         L"\u03C9\u03BC\u03AD\u03B3\u03B1"},
        {L"\u0131i\u0130", L"II\u0130", L"\u0131ii"}, // dotless and dotted i
        {L"\u00FF", L"\u0178", L"\u00FF"},
        {L"\U00010428\U00010400", L"\U00010400\U00010400",
         L"\U00010428\U00010428"}, // Deseret, outside the BMP
        {L"\uAC00\u3042", L"\uAC00\u3042", L"\uAC00\u3042"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUpper(c.text), c.upper);
        EXPECT_EQ(ToLower(c.text), c.lower);
    }
    EXPECT_EQ(FoldCase(L"ABC\u03A3\u03C2"), L"abc\u03C3\u03C3"); // final sigma folds with sigma
    // A lone surrogate and a value above 0x10FFFF must pass through unchanged without stopping the
    // conversion of the 'a' after them.
    const std::wstring odd{static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'a'};
    EXPECT_EQ(ToUpper(odd),
              (std::wstring{static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'A'}));
}

TEST(Case, WindowsCallsWorkInPlace) {
    wchar_t text[] = L"abc\u00E9";
    EXPECT_EQ(CharUpperW(text), text);
    EXPECT_STREQ(text, L"ABC\u00C9");
    EXPECT_EQ(CharLowerW(text), text);
    EXPECT_STREQ(text, L"abc\u00E9");

    // A value below 0x10000 is a character, not a pointer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(L'q')))),
              static_cast<uintptr_t>(L'Q'));
    EXPECT_EQ(
        reinterpret_cast<uintptr_t>(CharLowerW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(0x00C9)))),
        0x00E9u);
    // Null also lies below 0x10000, and comes back as null.
    EXPECT_EQ(CharUpperW(nullptr), nullptr);

    // The buffer forms convert exactly the count, terminators included.
    wchar_t buf[] = {L'a', L'b', 0, L'c', L'd'};
    // Count 4 covers a, b, the zero and c, so c becomes C while d stays.
    EXPECT_EQ(CharUpperBuffW(buf, 4), 4u);
    EXPECT_EQ(std::wstring(buf, 5), std::wstring(L"AB\0Cd", 5));
    EXPECT_EQ(CharLowerBuffW(buf, 2), 2u);
    EXPECT_EQ(std::wstring(buf, 5), std::wstring(L"ab\0Cd", 5));
    EXPECT_EQ(CharUpperBuffW(nullptr, 3), 0u);
}
