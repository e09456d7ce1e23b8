#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

namespace lexer_test {

struct ScanCase {
    const wchar_t* text;
    const wchar_t* tokens; // DescribeTokens of what was scanned
    int error;
    int line; // the scanner's place after an error
    int column;
};

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, TokensCodesAndPlaces) {
    const ScanCase& c = GetParam();
    YXScriptLexer lexer;
    const int err = lexer.Tokenize(c.text);
    EXPECT_EQ(err, c.error) << "text: " << testing::PrintToString(std::wstring(c.text));
    EXPECT_EQ(script_test::DescribeTokens(lexer.Tokens()), c.tokens);
    if (c.error) {
        EXPECT_EQ(lexer.Line(), c.line);
        EXPECT_EQ(lexer.Column(), c.column);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scanner, ScanTable,
    ::testing::Values(
        ScanCase{L"if(x)y();", L"if ( id:x ) id:y ( ) ;", 0, 0, 0},
        // Keywords need a non-name character after them; "while" is "if".
        ScanCase{L"iffy int2 while whiles _if", L"id:iffy id:int2 if id:whiles id:_if", 0, 0, 0},
        ScanCase{L"int double string return void for else", L"int double string return void for else", 0, 0,
                 0},
        // Any script's letters continue a name, also right after a keyword.
        ScanCase{L"if\u4E2D \u00E9t\u00E9 int\u03B1", L"id:if\u4E2D id:\u00E9t\u00E9 id:int\u03B1", 0, 0, 0},
        ScanCase{L"a=b==c", L"id:a = id:b == id:c", 0, 0, 0}, ScanCase{L"a=!b", L"id:a = ! id:b", 0, 0, 0},
        ScanCase{L"a != b<=c>=d<e>f", L"id:a != id:b <= id:c >= id:d < id:e > id:f", 0, 0, 0},
        ScanCase{L"{}[]-+*/%,;", L"{ } [ ] - + * / % , ;", 0, 0, 0},
        // Numbers.
        ScanCase{L"0X1F 0x1f 0b101 08 4294967296 0xFFFFFFFF", L"int:31 int:31 int:5 int:8 int:0 int:-1", 0, 0,
                 0},
        ScanCase{L".5 5. . 0x1.8 0b1.1", L"real:0.5 real:5 real:0 real:1.5 real:1.5", 0, 0, 0},
        ScanCase{L"0b", L"", YXS_ERR_BINARY, 0, 2}, ScanCase{L"x 0x", L"id:x", YXS_ERR_HEX, 0, 4},
        ScanCase{L"1.2.3", L"", YXS_ERR_REAL, 0, 5}, ScanCase{L"1e5", L"", YXS_ERR_DECIMAL, 0, 3},
        ScanCase{L"x = 12ab;", L"id:x =", YXS_ERR_DECIMAL, 0, 8},
        ScanCase{L"1_000", L"", YXS_ERR_DECIMAL, 0, 5}, ScanCase{L"0b102", L"", YXS_ERR_DECIMAL, 0, 5},
        ScanCase{L"0x1g", L"", YXS_ERR_DECIMAL, 0, 4},
        // A character that starts no token; the place is after it.
        ScanCase{L"x = 1 # 2", L"id:x = int:1", YXS_ERR_TOKEN, 0, 7},
        ScanCase{L"a\n\"b\" @", L"id:a str:b", YXS_ERR_TOKEN, 1, 5},
        // Comments are dropped; an open block comment is an error at the end.
        ScanCase{L"a /* x\n y */ b // c\nd", L"id:a id:b id:d", 0, 0, 0},
        ScanCase{L"a // only", L"id:a", 0, 0, 0},
        ScanCase{L"a /* open\n x", L"id:a", YXS_ERR_EOF_COMMENT, 1, 2},
        // Literals have no escapes and may hold line feeds; an unterminated one
        // ends the text quietly.
        ScanCase{L"\"a\\\" b", L"str:a\\ id:b", 0, 0, 0}, ScanCase{L"x \"open", L"id:x", 0, 0, 0},
        ScanCase{L"", L"", 0, 0, 0}, ScanCase{L"  \t\r\n", L"", 0, 0, 0}));

struct PlaceCase {
    const wchar_t* text;
    size_t index; // of the token whose place is checked
    int line;
    int column;
};

class TokenPlaceTable : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(TokenPlaceTable, LinesAndUtf16Columns) {
    const PlaceCase& c = GetParam();
    YXScriptLexer lexer;
    ASSERT_EQ(lexer.Tokenize(c.text), 0);
    ASSERT_GT(lexer.Tokens().size(), c.index);
    EXPECT_EQ(lexer.Tokens()[c.index].line, c.line);
    EXPECT_EQ(lexer.Tokens()[c.index].column, c.column);
}

INSTANTIATE_TEST_SUITE_P(Scanner, TokenPlaceTable,
                         ::testing::Values(PlaceCase{L"x\n  y", 1, 1, 2},
                                           // A tab counts one column.
                                           PlaceCase{L"\t\ty", 0, 0, 2},
                                           // A character above U+FFFF counts two UTF-16 units.
                                           PlaceCase{L"\"\U0001F600\" x", 1, 0, 5},
                                           PlaceCase{L"\U00020000x y", 1, 0, 4},
                                           // Line feeds inside literals and comments count as lines.
                                           PlaceCase{L"\"a\nb\" c", 1, 1, 3},
                                           PlaceCase{L"/* \n\n */ q", 0, 2, 4},
                                           PlaceCase{L"a\r\nb", 1, 1, 0}));

TEST(ScannerText, StopsAtTheFirstNul) {
    YXScriptLexer lexer;
    const std::wstring text(L"a b\0 c d", 8);
    ASSERT_EQ(lexer.Tokenize(text), 0);
    EXPECT_EQ(script_test::DescribeTokens(lexer.Tokens()), L"id:a id:b");
}

TEST(ScannerText, LettersAreTheAlphabeticProperty) {
    EXPECT_TRUE(YXScriptLexer::IsLetter(L'Z'));
    EXPECT_TRUE(YXScriptLexer::IsLetter(L'\u00E9'));
    EXPECT_TRUE(YXScriptLexer::IsLetter(L'\uAC00'));     // Hangul
    EXPECT_TRUE(YXScriptLexer::IsLetter(L'\U00020000')); // CJK extension B
    EXPECT_FALSE(YXScriptLexer::IsLetter(L'7'));
    EXPECT_FALSE(YXScriptLexer::IsLetter(L'_'));
    EXPECT_FALSE(YXScriptLexer::IsLetter(L'\u0663')); // Arabic-Indic digit
    EXPECT_FALSE(YXScriptLexer::IsLetter(static_cast<wchar_t>(0xD800)));
    EXPECT_FALSE(YXScriptLexer::IsLetter(static_cast<wchar_t>(0x110000)));
}

} // namespace lexer_test
