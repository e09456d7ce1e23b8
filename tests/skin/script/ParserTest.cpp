/*
 * Runs script text through the lexer and the parser and compares the tree, written out as text, or
 * the error code and its place with what is expected. The table tests go through one helper that
 * does both steps and returns plain data, so a row needs only strings and numbers. Two further
 * tests look at what the text form leaves out: the places stored in the nodes, and the trace line
 * sent on an error.
 */
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

namespace parser_test {

// The -1 values mean "not set": code is overwritten by the lexer's result, while line and column
// change only once the parser has run.
struct ParseOutcome {
    int code = -1;
    std::wstring tree;
    int line = -1;
    int column = -1;
};

ParseOutcome ParseText(const std::wstring& text) {
    YXScriptLexer lexer;
    ParseOutcome out;
    out.code = lexer.Tokenize(text);
    // A lexer error ends here, so line and column stay -1 and the tree stays empty; the lexer's
    // own place is not passed on.
    if (out.code) return out;
    YXScriptParser parser;
    SStmtPtr root;
    out.code = parser.Parse(lexer.Tokens(), root);
    // An empty root gives an empty string, so the same call serves failed parses and texts without
    // statements.
    out.tree = script_test::DescribeList(root.get());
    out.line = parser.ErrorLine();
    out.column = parser.ErrorColumn();
    return out;
}

struct ParseCase {
    const wchar_t* text;
    const wchar_t* tree; // the parsed program, when it parses
    int error;
    int line = -1; // the error's place
    int column = -1;
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, TreesAndErrors) {
    const ParseCase& c = GetParam();
    const ParseOutcome out = ParseText(c.text);
    // Asserted, not just expected, because with the wrong code neither the tree nor the place
    // would mean anything.
    ASSERT_EQ(out.code, c.error) << testing::PrintToString(std::wstring(c.text));
    if (c.error) {
        // A failed parse must leave no partial tree in root, even when earlier statements were
        // good.
        EXPECT_EQ(out.tree, L"");
        EXPECT_EQ(out.line, c.line);
        EXPECT_EQ(out.column, c.column);
    } else {
        EXPECT_EQ(out.tree, c.tree);
    }
}

// In trees, a block shows its declarations before the bar and its statements after it. The rows
// with YXS_ERR_EOF expect the place of the text's last token, not of the token that broke the
// parse: "int a = 5;" fails at column 9, its semicolon.
INSTANTIATE_TEST_SUITE_P(
    Items, ParseTable,
    ::testing::Values(
        ParseCase{L"", L"", 0}, ParseCase{L"/* nothing */ // here", L"", 0},
        ParseCase{L"int a; a = 1;", L"(decl int a) (= a 1)", 0},
        ParseCase{L"int a[3];", L"(decl int a[3])", 0}, ParseCase{L"int a = 5;", L"", YXS_ERR_EOF, 0, 9},
        ParseCase{L"{ int a; a = 1; }", L"{(decl int a) | (= a 1)}", 0},
        ParseCase{L"{ a = 1; int b; }", L"", YXS_ERR_EOF, 0, 16},
        // Empty statements: skipped at the top level, only first in a block.
        ParseCase{L"x = 1; ; y = 2;", L"(= x 1) (= y 2)", 0}, ParseCase{L"{ ; x = 1; }", L"{ | (= x 1)}", 0},
        ParseCase{L"{ x = 1; ; y = 2; }", L"", YXS_ERR_EOF, 0, 18},
        ParseCase{L"void f(void) { }", L"(func void f [] { | })", 0},
        ParseCase{L"void f() { }", L"(func void f [] { | })", 0},
        ParseCase{L"int f(int a, string b) { return a; }",
                  L"(func int f [(decl int a) (decl string b)] { | (return a)})", 0},
        ParseCase{L"int f(int a, b) { }", L"", YXS_ERR_EOF, 0, 18},
        ParseCase{L"void f() { int x; g(); }\nint h() { return 1; }",
                  L"(func void f [] {(decl int x) | (call g)}) (func int h [] { | (return 1)})", 0},
        // A statement, if or return may stand at the top level.
        ParseCase{L"return 5;", L"(return 5)", 0},
        ParseCase{L"if (a) { x(); } else { y(); }", L"(if a { | (call x)} { | (call y)})", 0},
        ParseCase{L"x = ;\ny = 2;", L"", YXS_ERR_EOF, 1, 5}));

// YXS_ERR_SYNTAX is placed at the keyword whose condition is bad, not inside the parentheses:
// "while (1 2)" indented by two gives column 2. An empty branch prints as null.
INSTANTIATE_TEST_SUITE_P(
    Statements, ParseTable,
    ::testing::Values(ParseCase{L"if ((a)) x();", L"(if a (call x))", 0},
                      ParseCase{L"if ((a + b) > c) x();", L"(if (> (+ a b) c) (call x))", 0},
                      // An else without braces belongs to the outer if.
                      ParseCase{L"if (a) if (b) x(); else y();", L"(if a (if b (call x)) (call y))", 0},
                      ParseCase{L"if (a) { if (b) x(); else y(); } else z();",
                                L"(if a { | (if b (call x) (call y))} (call z))", 0},
                      ParseCase{L"while (a) x();", L"(if a (call x))", 0},
                      ParseCase{L"for (i = 0; i < 3; i = i + 1) x();", L"", YXS_ERR_EOF, 0, 33},
                      ParseCase{L"x();\nif () y();", L"", YXS_ERR_SYNTAX, 1, 0},
                      ParseCase{L"if (a b) y();", L"", YXS_ERR_SYNTAX, 0, 0},
                      ParseCase{L"void f() {\n  while (1 2) x();\n}", L"", YXS_ERR_SYNTAX, 1, 2},
                      ParseCase{L"if (a) ;", L"(if a null)", 0},
                      ParseCase{L"void f() { return; }", L"(func void f [] { | (return)})", 0},
                      ParseCase{L"void f() { { int a; } { a = 2; } }",
                                L"(func void f [] { | {(decl int a) | } { | (= a 2)}})", 0}));

// Grouping shows in the nesting: 8 - 4 - 2 must be (8 - 4) - 2, which is 2 and not 6, while
// assignment groups from the right. Near twins mark the limits: a nested call with two arguments
// parses as the first argument but not as the second.
INSTANTIATE_TEST_SUITE_P(
    Expressions, ParseTable,
    ::testing::Values(
        ParseCase{L"a = b = 3;", L"(= a (= b 3))", 0},
        ParseCase{L"x = 2 * 3 + 4;", L"(= x (+ (* 2 3) 4))", 0},
        ParseCase{L"8 - 4 - 2;", L"(- (- 8 4) 2)", 0}, ParseCase{L"8 / 4 / 2;", L"(/ (/ 8 4) 2)", 0},
        ParseCase{L"a == b + 1;", L"(== a (+ b 1))", 0}, ParseCase{L"a * (b + c);", L"(* a (+ b c))", 0},
        ParseCase{L"(a + b) - c;", L"(- (+ a b) c)", 0},
        ParseCase{L"--a; !-a;", L"(neg (neg a)) (! (neg a))", 0},
        ParseCase{L"x = 1.5; s = \"t\";", L"(= x 1.5d) (= s \"t\")", 0},
        ParseCase{L"v[i + 1] = 2;", L"(= v[(+ i 1)] 2)", 0}, ParseCase{L"f(a, b, c);", L"(call f a b c)", 0},
        ParseCase{L"f(g(1, 2), 3);", L"(call f (call g 1 2) 3)", 0}, ParseCase{L"f();", L"(call f)", 0},
        // The split points ignore parentheses, so these are rejected.
        ParseCase{L"a - (b + c);", L"", YXS_ERR_EOF, 0, 11},
        ParseCase{L"(a < b) == c;", L"", YXS_ERR_EOF, 0, 12}, ParseCase{L"a + -1;", L"", YXS_ERR_EOF, 0, 6},
        ParseCase{L"a < b < c;", L"", YXS_ERR_EOF, 0, 9},
        ParseCase{L"f(1, g(2, 3));", L"", YXS_ERR_EOF, 0, 13}, ParseCase{L"f(, 1);", L"", YXS_ERR_EOF, 0, 6},
        ParseCase{L"1 = a;", L"", YXS_ERR_EOF, 0, 5}));

TEST(ParserNodes, CarryThePlaceOfTheirFirstToken) {
    YXScriptLexer lexer;
    ASSERT_EQ(lexer.Tokenize(L"int f() {\n  if (x)\n    y = 1 + z;\n}"), 0);
    YXScriptParser parser;
    SStmtPtr root;
    ASSERT_EQ(parser.Parse(lexer.Tokens(), root), 0);
    // The casts depend on the shape of the text above: a function whose first statement is an if
    // with an assignment as its branch. Change them together.
    auto* fn = static_cast<SStmtFuncDecl*>(root.get());
    EXPECT_EQ(fn->line, 0);
    EXPECT_EQ(fn->body->line, 0);
    EXPECT_EQ(fn->body->column, 8);
    auto* stmt = static_cast<SStmtIf*>(fn->body->statements.get());
    EXPECT_EQ(stmt->line, 1);
    EXPECT_EQ(stmt->column, 2);
    auto* assign = static_cast<SStmtAssignment*>(stmt->thenBranch.get());
    EXPECT_EQ(assign->line, 2);
    EXPECT_EQ(assign->column, 4);
    auto* sum = static_cast<SStmtExpression*>(assign->value.get());
    // A binary node takes the place of its left operand: the 1 at column 8, not the plus sign at
    // column 10.
    EXPECT_EQ(sum->column, 8);
    EXPECT_EQ(sum->right->column, 12);
}

TEST(ParserErrors, AreTracedToTheViewer) {
    // The viewer must exist before the parse, since the trace is sent while the parser runs.
    script_test::TraceViewer viewer;
    ASSERT_NE(viewer.Handle(), nullptr);
    const ParseOutcome out = ParseText(L"x = 1;\nif (1 1) y();");
    EXPECT_EQ(out.code, YXS_ERR_SYNTAX);
    ASSERT_EQ(viewer.Lines().size(), 1u);
    EXPECT_EQ(viewer.Lines()[0], "@@rYXScriptParser::Error(err:201 line:1 col:0)");
}

} // namespace parser_test
