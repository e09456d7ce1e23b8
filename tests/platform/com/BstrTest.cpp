/*
 * Checks BSTR allocation, length, reallocation and release. A BSTR carries its own length, so
 * embedded NULs survive and a byte count need not be a whole number of characters. The tests share
 * no state, and each releases its strings with SysFreeString or by reallocating to null.
 */
#include "platform/com/Automation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Bstr, LengthsCountEveryCharacterIncludingEmbeddedNuls) {
    struct Case {
        std::wstring text;
    };
    const Case cases[] = {
        {L""}, {L"a"}, {L"hello"}, {std::wstring(L"a\0b\0", 4)}, {std::wstring(L"\0", 1)}, {L"\x1F600 wide"}};
    for (const Case& c : cases) {
        BSTR b = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(SysStringLen(b), c.text.size());
        EXPECT_EQ(SysStringByteLen(b), c.text.size() * sizeof(wchar_t));
        EXPECT_EQ(std::wstring(b, SysStringLen(b)), c.text);
        EXPECT_EQ(b[c.text.size()], L'\0');
        SysFreeString(b);
    }
    // SysAllocString stops at the first NUL.
    BSTR b = SysAllocString(L"ab\0cd");
    EXPECT_EQ(SysStringLen(b), 2u);
    SysFreeString(b);
}

TEST(Bstr, NullAndUninitialisedForms) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);

    BSTR zeros = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(SysStringLen(zeros), 3u);
    EXPECT_EQ(zeros[0], L'\0');
    SysFreeString(zeros);

    // The byte size of that many characters does not fit the length, so the call must fail without
    // reading the source.
    EXPECT_EQ(SysAllocStringLen(L"x", 0xFFFFFFFFu), nullptr); // too long to represent
}

TEST(Bstr, ByteLengthKeepsOddCounts) {
    const char bytes[] = {'a', 'b', 'c', 'd', 'e'};
    BSTR b = SysAllocStringByteLen(bytes, 5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringByteLen(b), 5u);
    // Whole characters only: with a four-byte wchar_t, 5 / 4 gives 1.
    EXPECT_EQ(SysStringLen(b), 1u);
    EXPECT_EQ(std::memcmp(b, bytes, 5), 0);
    // A full NUL character follows the bytes.
    const char* raw = reinterpret_cast<const char*>(b);
    for (int i = 5; i < 12; ++i)
        EXPECT_EQ(raw[i], 0) << i;
    SysFreeString(b);
}

TEST(Bstr, ReallocationMayReuseTheOldText) {
    BSTR b = SysAllocString(L"hello world");
    // The source lies inside the string being replaced, so it must be copied before the old string
    // is freed.
    ASSERT_TRUE(SysReAllocString(&b, b + 6)); // a part of itself
    EXPECT_STREQ(b, L"world");
    EXPECT_EQ(SysStringLen(b), 5u);
    ASSERT_TRUE(SysReAllocStringLen(&b, b, 3));
    EXPECT_STREQ(b, L"wor");
    // A null source succeeds and leaves a null string, so nothing remains to free.
    ASSERT_TRUE(SysReAllocString(&b, nullptr));
    EXPECT_EQ(b, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, L"x"));
}

} // namespace
