/*
 * Drives the Windows calls that expand, read and change environment variables, and compares their
 * results with known values. The fixture's setup puts the same few variables in place before each
 * test through one override object, so no test depends on another having run. Changes made through
 * the wide calls are read back with getenv, which shows that they reach the process environment
 * and not just a private table.
 */
#include "platform/core/Environment.h"

#include "platform/core/WinError.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using vek::test::EnvironmentOverride;

namespace {

class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.Set("VEKTEST_A", "alpha");
        env.Set("VEKTEST_EMPTY", "");
        // Six UTF-8 bytes that stand for two wide characters, so a length counted in bytes would
        // come out as 6 where the tests expect 2.
        env.Set("VEKTEST_KO", "\xed\x95\x9c\xea\xb8\x80");
        env.Set("vektest_lower", nullptr);
        env.Set("VEKTEST_NEW", nullptr);
    }
    EnvironmentOverride env;
};

TEST_F(EnvironmentTest, ExpansionTable) {
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"%VEKTEST_A%", L"alpha"},
        {L"x%VEKTEST_A%y", L"xalphay"},
        {L"%vektest_a%", L"alpha"}, // names without case
        {L"%VEKTEST_A%%VEKTEST_A%", L"alphaalpha"},
        {L"%VEKTEST_KO%/dir", L"\ud55c\uae00/dir"},
        {L"a%VEKTEST_EMPTY%b", L"ab"},
        {L"%VEKTEST_NONE%", L"%VEKTEST_NONE%"}, // unknown names stay
        {L"%VEKTEST_NONE%%VEKTEST_A%", L"%VEKTEST_NONE%alpha"},
        {L"100%", L"100%"},
        {L"%%", L"%%"},
        {L"50% of %VEKTEST_A", L"50% of %VEKTEST_A"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        const std::wstring expected = c.out;
        EXPECT_EQ(expected, vek::ExpandEnvironmentText(c.in));
        // A null buffer asks for the size with the terminator: "xalphay" has 7 characters, so the
        // answer is 8.
        EXPECT_EQ(expected.size() + 1, ExpandEnvironmentStringsW(c.in, nullptr, 0));
        wchar_t buffer[64];
        EXPECT_EQ(expected.size() + 1, ExpandEnvironmentStringsW(c.in, buffer, 64));
        EXPECT_EQ(expected, buffer);
    }
    // Too small: the size needed, and a terminated part in the buffer.
    wchar_t small[4] = {L'x', L'x', L'x', L'x'};
    // "<alpha>" is 7 characters and the terminator makes 8, twice what the buffer holds.
    EXPECT_EQ(8u, ExpandEnvironmentStringsW(L"<%VEKTEST_A%>", small, 4));
    EXPECT_EQ(L'\0', small[3]);
}

TEST_F(EnvironmentTest, GetWithWindowsBufferRules) {
    wchar_t buffer[16];
    // Six is the exact fit: five letters and the terminator. Success returns the length without
    // the terminator, while a short buffer returns the size with it.
    EXPECT_EQ(5u, GetEnvironmentVariableW(L"VEKTEST_A", buffer, 6));
    EXPECT_STREQ(L"alpha", buffer);
    buffer[0] = L'?';
    EXPECT_EQ(6u, GetEnvironmentVariableW(L"VEKTEST_A", buffer, 5)); // the size needed, buffer untouched
    EXPECT_EQ(L'?', buffer[0]);
    EXPECT_EQ(6u, GetEnvironmentVariableW(L"VEKTEST_A", nullptr, 0));
    EXPECT_EQ(5u, GetEnvironmentVariableW(L"Vektest_A", buffer, 16));
    EXPECT_EQ(2u, GetEnvironmentVariableW(L"VEKTEST_KO", buffer, 16));
    EXPECT_EQ(L"\ud55c\uae00", std::wstring(buffer));
    // An empty value and a missing name both return 0. The last error tells them apart, so it is
    // cleared first to keep an older error from being taken for this call's.
    SetLastError(0);
    EXPECT_EQ(0u, GetEnvironmentVariableW(L"VEKTEST_EMPTY", buffer, 16));
    EXPECT_EQ(0u, GetLastError());
    EXPECT_EQ(0u, GetEnvironmentVariableW(L"VEKTEST_NONE", buffer, 16));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND), GetLastError());
}

TEST_F(EnvironmentTest, SetAndRemove) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"VEKTEST_NEW", L"\ud55c"));
    EXPECT_STREQ("\xed\x95\x9c", getenv("VEKTEST_NEW"));
    // Another case of an existing name changes that variable.
    ASSERT_TRUE(SetEnvironmentVariableW(L"vektest_new", L"two"));
    // getenv tells case apart, so the old spelling holding the new value, and the other spelling
    // being absent, prove that no second variable was made.
    EXPECT_STREQ("two", getenv("VEKTEST_NEW"));
    EXPECT_EQ(nullptr, getenv("vektest_new"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"VEKTEST_NEW", nullptr));
    EXPECT_EQ(nullptr, getenv("VEKTEST_NEW"));

    EXPECT_FALSE(SetEnvironmentVariableW(L"", L"x"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    // The equals sign ends the name in an environment entry, so a name cannot contain one.
    EXPECT_FALSE(SetEnvironmentVariableW(L"A=B", L"x"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

} // namespace
