/*
 * Checks the regular expressions of CRegPattern and the letter folding of FoldCase through their
 * public calls. The constructor compiles a pattern, and HasProgram and ErrorCode tell how that
 * went. Match then searches a subject and leaves behind the state that GetSub, SubCount and
 * SubLength report, so those calls describe the latest Match. A Match can also replace the error
 * code, which fixes the order of the checks in the tests.
 */
#include "subtitle/RegPattern.h"

#include <gtest/gtest.h>

using vek::subtitle::CRegPattern;
using vek::subtitle::FoldCase;

TEST(RegPattern, FoldCaseRewritesLettersOutsideBrackets) {
    EXPECT_EQ(FoldCase(L"< *SYNC *START"), L"< *[Ss][Yy][Nn][Cc] *[Ss][Tt][Aa][Rr][Tt]");
    EXPECT_EQ(FoldCase(L"[a-z]x"), L"[a-z][Xx]");
    // The backslash gets no special treatment: the letter after it is expanded like any other.
    EXPECT_EQ(FoldCase(L"\\n"), L"\\[Nn]");
}

TEST(RegPattern, SamiStartPatternReadsTheTime) {
    // The optional quote stands outside the group, so group 1 is 9209 for the quoted value,
    // without its quotes. Group 0 is the whole matched text.
    CRegPattern p(L"< *SYNC *START *= *[\"']?([0-9]*).*>");
    ASSERT_TRUE(p.Match(L"<sync start=1000>"));
    EXPECT_EQ(p.SubCount(), 1);
    EXPECT_EQ(p.GetSub(1), L"1000");
    EXPECT_EQ(p.GetSub(0), L"<sync start=1000>");
    ASSERT_TRUE(p.Match(L"  <SYNC Start=\"9209\" >"));
    EXPECT_EQ(p.GetSub(1), L"9209");
}

TEST(RegPattern, MatchesAsSpecified) {
    // A search moves on when a start fails: [^ ]*x finds nothing from the start of "ab x" and
    // matches the x at position 3. COLOR matches colou?r because single letters are folded, while
    // [a-z] is not.
    struct Case {
        const wchar_t* pattern;
        const wchar_t* subject;
        bool match;
        const wchar_t* whole;
    } cases[] = {
        {L"[a-z]+", L"ABC", false, L""}, // bracket members keep their case
        {L"a*", L"bbb", true, L""},      // empty match at position 0
        {L"a+", L"", false, L""},
        {L"x.*y", L"x1y2y", true, L"x1y2y"}, // most repetitions first
        {L"a|ab", L"ab", true, L"a"},        // first alternative that succeeds
        {L"^ab", L"cab", false, L""},
        {L"ab$", L"cab", true, L"ab"},
        {L"\\n", L"x[Nn]y", true, L"[Nn]"}, // a backslash escapes the folded bracket
        {L"(ab)+c", L"zababc", true, L"ababc"},
        {L"(a|b)*c", L"abbac", true, L"abbac"},
        {L"colou?r", L"COLOR", true, L"COLOR"},
        {L"\\<wo", L"a word", true, L"wo"},
        {L"\\<or", L"a word", false, L""},
        {L"[^ ]*x", L"ab x", true, L"x"},
    };
    for (const Case& c : cases) {
        CRegPattern p(c.pattern);
        ASSERT_TRUE(p.HasProgram()) << testing::PrintToString(std::wstring(c.pattern));
        EXPECT_EQ(p.Match(c.subject), c.match) << testing::PrintToString(std::wstring(c.pattern));
        // On a failed match the whole column is only a filler, so it is not compared.
        if (c.match) { EXPECT_EQ(p.GetSub(0), c.whole) << testing::PrintToString(std::wstring(c.pattern)); }
    }
}

TEST(RegPattern, CompileErrors) {
    struct Case {
        std::wstring pattern;
        int code;
    } cases[] = {
        {L"*a", 21},   {L"(a*)*", 16}, {L"[z-a]", 18}, {L"[abc", 19}, {L"abc)", 14},
        {L"(abc", 13}, {L"abc\\", 22}, {L"a**", 17},   {L"a|*", 21},  {L"((((((((((a))))))))))", 12},
    };
    for (const Case& c : cases) {
        CRegPattern p(c.pattern.c_str());
        EXPECT_FALSE(p.HasProgram()) << testing::PrintToString(c.pattern);
        // The compile error has to be read before Match, because a Match without a program fails
        // and overwrites the code with 24.
        EXPECT_EQ(p.ErrorCode(), c.code) << testing::PrintToString(c.pattern);
        EXPECT_FALSE(p.Match(L"abc"));
        EXPECT_EQ(p.SubCount(), -1);
        EXPECT_EQ(p.ErrorCode(), 24);
    }
    // Nine nested groups still compile and all nine are counted; the ten in the table above give
    // error 12.
    CRegPattern nine(L"(((((((((a)))))))))");
    EXPECT_TRUE(nine.HasProgram());
    EXPECT_TRUE(nine.Match(L"a"));
    EXPECT_EQ(nine.SubCount(), 9);
    CRegPattern tooBig(std::wstring(20000, L'a').c_str());
    EXPECT_FALSE(tooBig.HasProgram());
    EXPECT_EQ(tooBig.ErrorCode(), 11);
}

TEST(RegPattern, GroupCountStopsAtTheFirstUnsetGroup) {
    CRegPattern p(L"(x)?(b)");
    // Before any Match the count is 0, whereas a failed Match gives -1, so a caller can tell the
    // two apart.
    EXPECT_EQ(p.SubCount(), 0);
    ASSERT_TRUE(p.Match(L"xb"));
    EXPECT_EQ(p.SubCount(), 2);
    ASSERT_TRUE(p.Match(L"b"));
    EXPECT_EQ(p.SubCount(), 0); // group 1 took no part, though group 2 has text
    EXPECT_EQ(p.GetSub(1), L"");
    EXPECT_EQ(p.GetSub(2), L"b");
    EXPECT_EQ(p.SubLength(2), 1);
    EXPECT_FALSE(p.Match(L"zz"));
    EXPECT_EQ(p.SubCount(), -1);
}

TEST(RegPattern, LongSubjectsDoNotExhaustTheStack) {
    // A loop over a group recurses once per repetition; a long subject must fail
    // cleanly instead of overflowing.
    CRegPattern p(L"(ab)*c");
    std::wstring subject;
    for (int i = 0; i < 200000; ++i)
        subject += L"ab";
    subject += L"c";
    p.Match(subject.c_str()); // either answer, but no crash
    CRegPattern simple(L"< *FONT.*color *= *([^ ]*).*>");
    // Here the stars repeat single characters instead of a group, so this long token has to match,
    // not merely return.
    std::wstring token = L"<font color=red" + std::wstring(500000, L'x') + L">";
    EXPECT_TRUE(simple.Match(token.c_str()));
}
