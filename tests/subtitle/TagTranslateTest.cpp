/*
 * Runs tables of markup through TranslateAssText and TranslateHtmlTags and compares the inline
 * marks that come out: @@ with one character for a style, @@^ with six hex digits for a colour.
 * The second argument, 0xFFFFFF, is the colour that a reset returns to.
 */
#include "subtitle/TagTranslate.h"

#include <gtest/gtest.h>

using namespace vek::subtitle;

// ASS writes colours as blue, green, red, so &H0000FF& is red and comes out as ff0000. Tag names
// are case-sensitive, and a block without a known tag form stays in the text as it is.
TEST(TagTranslate, AssOverrideBlocks) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"{\\b1}A{\\b0}B", L"@@<A@@>B"},
        {L"{\\i1\\b1}A", L"@@/@@<A"},
        {L"{\\c&H0000FF&}A", L"@@^ff0000A"},
        {L"{\\c}A", L"@@^ffffffA"},
        {L"{\\1c&H0000FF&}A", L"A"},
        {L"{\\pos(10,10)}A", L"A"},
        {L"{\\fad(200,200)}A", L"A"},
        {L"{\\blur3}A", L"@@>A"},
        {L"{\\B1}A", L"{\\B1}A"},
        {L"{note}A", L"{note}A"},
        {L"{A", L"{A"},
        {L"{note\\b1}A", L"@@<A"},
        {L"A\\NB", L"A\nB"},
        {L"A\\nB", L"A\nB"},
        {L"A\\hB", L"AB"},
        {L"{\\u1}x{\\u0}", L"@@_x@@-"},
        {L"{\\t(\\b1)}A", L"A"},               // tags inside t() are not read
        {L"{\\c&HFFFFFFFF&}A", L"@@^ffffffA"}, // clamped, written from the low 24 bits
        {L"{\\an8}{\\b1}A{x}B", L"@@<A{x}B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranslateAssText(c.in, 0xFFFFFF), c.out) << testing::PrintToString(std::wstring(c.in));
}

TEST(TagTranslate, HtmlTags) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"<i>word</i>", L"@@/word@@\\"},
        {L"<I>word</I >", L"@@/word@@\\"},
        {L"<b>x</b><u>y</u>", L"@@<x@@>@@_y@@-"},
        {L"<font color=\"#FF0000\">a</font>b", L"@@^ff0000a@@^ffffffb"},
        {L"<font color=#FF0000>a", L"@@^ff0000a"},
        {L"<font color=red>a", L"@@^ff0000a"},
        {L"<font face=\"Arial\">a</font>", L"a@@^ffffff"},
        {L"<font color=\"zz\">a", L"@@^ffffffa"},
        {L"<span>keep</span>", L"<span>keep</span>"},
        {L"<font\ncolor=red>a", L"@@^ff0000a"},             // \\s takes the line feed
        {L"<font x\ncolor=red>a", L"<font x\ncolor=red>a"}, // . does not
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranslateHtmlTags(c.in, 0xFFFFFF), c.out) << testing::PrintToString(std::wstring(c.in));
}

// A matcher that recurses for each character would run out of stack on these 300000. Only the two
// ends are compared, each a colour mark of nine characters.
TEST(TagTranslate, LongStreamTextIsHandledWithoutRecursion) {
    std::wstring text = L"<font color=red>";
    text += std::wstring(300000, L'a');
    text += L"</font>";
    const std::wstring out = TranslateHtmlTags(text, 0xFFFFFF);
    EXPECT_EQ(out.substr(0, 9), L"@@^ff0000");
    EXPECT_EQ(out.substr(out.size() - 9), L"@@^ffffff");
}
