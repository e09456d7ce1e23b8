// Scripts written to hang or crash the program: each must end with an error
// code, leave the engine usable, and take no more than the guards allow.

#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

namespace hostile_test {

// Reserves the full length once, so the texts of up to a million characters are built without
// regrowing. Zero times gives an empty string.
std::wstring Repeat(const std::wstring& piece, size_t times) {
    std::wstring out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct HostileCase {
    const char* name;
    std::wstring text;
    int code;
};

std::vector<HostileCase> HostileCases() {
    std::vector<HostileCase> cases;
    cases.push_back({"NestedParentheses", L"x = " + Repeat(L"(", 100000) + L"1" + Repeat(L")", 100000) + L";",
                     YXS_ERR_PARSE_NESTING});
    cases.push_back(
        {"NestedBlocks", L"void f() " + Repeat(L"{", 100000) + Repeat(L"}", 100000), YXS_ERR_PARSE_NESTING});
    cases.push_back({"NotChain", L"x = " + Repeat(L"!", 100000) + L"1;", YXS_ERR_PARSE_NESTING});
    cases.push_back({"ElseIfChain", Repeat(L"if (a) b(); else ", 5000) + L"c();", YXS_ERR_PARSE_NESTING});
    cases.push_back({"ManyArguments", L"f(" + Repeat(L"1, ", 100000) + L"1);", YXS_ERR_PARSE_NESTING});
    // A flat sum has no brackets, yet it is expected to hit the nesting guard, like the flat
    // argument list above.
    cases.push_back({"LongSum", L"x = 1" + Repeat(L" + 1", 100000) + L";", YXS_ERR_PARSE_NESTING});
    // A megabyte of statements, at the top level and in a function body.
    cases.push_back({"MegabyteAtTopLevel", Repeat(L"a = 1;\n", (1 << 20) / 7), YXS_ERR_PARSE_BUDGET});
    // Each statement is 7 characters, so (1 << 20) / 7 gives 149796 copies, or 1048572 characters.
    // The braces add just one level, so the budget is what runs out, not the nesting.
    cases.push_back({"MegabyteInABody", L"void f() {\n" + Repeat(L"a = 1;\n", (1 << 20) / 7) + L"}",
                     YXS_ERR_PARSE_BUDGET});
    // Run-time: endless recursion, exponential fan-out, string doubling.
    cases.push_back({"EndlessRecursion", L"void f() { f(); } f();", YXS_ERR_RUN_NESTING});
    // Each return waits on 200 pending negations, so depth grows inside the expression as well as
    // by calls. The 200 must stay within what the parser accepts, or the code would be a parse
    // error.
    cases.push_back({"DeepExpressionRecursion",
                     L"int f(int n) { return " + Repeat(L"-", 200) + L"f(n + 1); } f(0);",
                     YXS_ERR_RUN_NESTING});
    // Each call makes two more, so f(40) would need 2^41 - 1 calls while being at most 41 deep.
    // That is why the step guard must stop it and not the nesting guard.
    cases.push_back({"ExponentialFanOut",
                     L"int f(int n) { int b; if (n < 1) return 0; b = n - 1; return f(b) + f(b); } f(40);",
                     YXS_ERR_RUN_STEPS});
    // The string has 2^k characters after k doublings, so its length limit is reached long before
    // the 101 calls are used up.
    cases.push_back({"StringDoubling",
                     L"string s; s = \"x\"; void d(int n) { s = s + s; if (n > 0) d(n - 1); } d(100);",
                     YXS_ERR_STRING_LENGTH});
    // Copying long strings again and again costs steps like a loop would.
    cases.push_back({"LongStringCopies",
                     L"string s; s = \"x\"; void d(int n) { if (n > 0) { s = s + s; d(n - 1); } } d(15);\n"
                     L"string t; int f(int n) { int b; t = s; if (n < 1) return 0; b = n - 1; return f(b) + "
                     L"f(b); } f(30);",
                     YXS_ERR_RUN_STEPS});
    return cases;
}

class HostileScript : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileScript, FailsWithItsGuardAndLeavesTheEngineUsable) {
    const HostileCase& c = GetParam();
    YXScriptHost host;
    int code = 0;
    EXPECT_FALSE(host.Run(c.text, nullptr, &code));
    EXPECT_EQ(code, c.code) << YXScriptHost::GetErrorText(code);
    EXPECT_EQ(YXScriptHost::GetErrorText(code), L"YXScript err(code:" + std::to_wstring(c.code) + L")");
    // The engine still runs scripts afterwards.
    host.Reset();
    // The reset above is needed because a failed run keeps the functions it had declared. Several
    // cases declare an f, and declaring it again would be a redefinition error.
    YXSVal result;
    ASSERT_TRUE(host.Run(L"int f(int n) { return n + 1; } f(41);", &result, &code));
    EXPECT_EQ(script_test::DescribeValue(result), L"int:42");
}

// Names each test after its case, so a failure shows which text caused it.
INSTANTIATE_TEST_SUITE_P(Guards, HostileScript, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(HostileScriptLimits, OrdinaryScriptsStayWellInside) {
    // One host serves all three runs without a reset, so their names x, d and s must not clash.
    YXScriptHost host;
    YXSVal result;
    int code = 0;
    // Nesting a skin may really use.
    ASSERT_TRUE(host.Run(L"x = " + Repeat(L"(", 60) + L"2" + Repeat(L")", 60) + L"; x;", &result, &code))
        << code;
    EXPECT_EQ(script_test::DescribeValue(result), L"int:2");
    // d(200) goes down to d(0), which is 201 calls deep, and adds 1 on the way back for each level
    // but the last.
    ASSERT_TRUE(
        host.Run(L"int d(int n) { if (n < 1) return 0; return d(n - 1) + 1; } d(200);", &result, &code))
        << code;
    EXPECT_EQ(script_test::DescribeValue(result), L"int:200");
    ASSERT_TRUE(
        host.Run(L"string s; s = \"" + std::wstring(1000, L'a') + L"\"; s = s + s; s;", &result, &code));
    EXPECT_EQ(result.text.size(), 2000u);
}

} // namespace hostile_test
