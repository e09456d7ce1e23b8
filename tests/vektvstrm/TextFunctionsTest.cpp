// Token splitting and path joining.

#include "vektvstrm/StrmTextFunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace text_functions_test {

// One row of the split table. An unclosed quote is malformed in both modes. Text straight after a
// closing quote, as in "ab"c, is malformed in comma mode, while blank mode takes "a""b" as two
// tokens.
struct SplitCase {
    const wchar_t* text;
    // False splits at commas and keeps the blanks around a token; true splits at runs of blanks,
    // tabs and line ends. In comma mode a leading comma gives an empty first token, but a trailing
    // one adds none.
    bool blankMode;
    // When true, a backslash inside quotes is plain text, so a quoted folder path may end in one
    // and the next quote still closes it.
    bool noEscapes;
    // The expected return value, -1 for malformed text. Empty text gives 0, yet three blanks in
    // blank mode give 1, a single empty token.
    int count;
    std::vector<std::wstring> tokens;
};

class SplitTokensTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTokensTable, GivesTheTokensOrMalformed) {
    const SplitCase& c = GetParam();
    // The vector starts with a stale entry, so a row passes only if the call clears old content,
    // also when it returns 0 or -1.
    std::vector<std::wstring> tokens{L"left over"};
    EXPECT_EQ(vektvstrm::SplitTokens(c.text, tokens, c.blankMode, c.noEscapes), c.count) << c.text;
    EXPECT_EQ(tokens, c.tokens) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTokensTable,
    ::testing::Values(
        // comma lists
        SplitCase{L"a,b,c", false, false, 3, {L"a", L"b", L"c"}},
        SplitCase{L",a,b,c", false, false, 4, {L"", L"a", L"b", L"c"}},
        SplitCase{L"a,b,", false, false, 2, {L"a", L"b"}},
        SplitCase{L"a,,b", false, false, 3, {L"a", L"", L"b"}},
        SplitCase{L" a , b", false, false, 2, {L" a ", L" b"}},
        SplitCase{L"\"x,\\\"y\",z", false, false, 2, {L"x,\"y", L"z"}},
        SplitCase{L"\"a\\n\\r\\\\\\q\"", false, false, 1, {L"a\n\r\\\\q"}},
        SplitCase{L"\"ab\"c", false, false, -1, {}},
        SplitCase{L"\"ab", false, false, -1, {}},
        SplitCase{L"", false, false, 0, {}},
        // blank lists
        SplitCase{L"\"two words\" next", true, true, 2, {L"two words", L"next"}},
        SplitCase{L"\"open", true, true, -1, {}},
        SplitCase{L"   ", true, true, 1, {L""}},
        SplitCase{L"", true, true, 0, {}},
        SplitCase{L"\ta\r\nb  ", true, true, 2, {L"a", L"b"}},
        SplitCase{L"\"a\"\"b\"", true, true, 2, {L"a", L"b"}},
        SplitCase{L"x\"y z", true, true, 2, {L"x\"y", L"z"}},
        SplitCase{L"\"a\\\"b\"", true, true, 2, {L"a\\", L"b\""}}, // no escapes: the quote ends it
        SplitCase{L"\"a\\\"b\"", true, false, 1, {L"a\"b"}},       // with escapes
        SplitCase{L"\"c:\\dir\\\" x", true, true, 2, {L"c:\\dir\\", L"x"}}));

// At most one separator is dropped from each side of the joint before one is put in: "/a" and
// "//b" give "/a//b". An empty part still gets its separator, so "/a" and "" give "/a/".
struct JoinCase {
    const wchar_t* first;
    const wchar_t* second;
    const wchar_t* separator;
    const wchar_t* joined;
};

class JoinTable : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinTable, PutsExactlyOneSeparator) {
    const JoinCase& c = GetParam();
    EXPECT_EQ(vektvstrm::JoinWithSeparator(c.first, c.second, c.separator), c.joined);
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinTable,
                         ::testing::Values(JoinCase{L"/a/", L"/b", L"/", L"/a/b"},
                                           JoinCase{L"/a", L"b", L"/", L"/a/b"},
                                           JoinCase{L"/a", L"", L"/", L"/a/"},
                                           JoinCase{L"/a/", L"/", L"/", L"/a/"},
                                           JoinCase{L"", L"b", L"/", L"/b"},
                                           JoinCase{L"/a", L"//b", L"/", L"/a//b"},
                                           JoinCase{L"a\\", L"\\b", L"\\", L"a\\b"},
                                           // a longer separator is never found at either end
                                           JoinCase{L"a::", L"::b", L"::", L"a::::::b"}));

} // namespace text_functions_test
