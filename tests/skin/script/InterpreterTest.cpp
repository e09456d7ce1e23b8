/*
 * Pins what the script interpreter returns, which error code and place it reports, how it calls
 * natives, and what survives from one run to the next. Most cases are table rows run on a fresh
 * host with a few natives registered. A row's setup and text share that host, so functions and
 * globals made by the first are there for the second. Values are compared as text such as
 * "int:14". Later tests read the error trace and call script functions directly with values
 * instead of through script text.
 */
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace interpreter_test {

// Natives of the fixture.
int g_countCalls = 0;
// Natives are registered as plain functions and cannot capture the fixture, so they report through
// globals like this one.
std::wstring g_lastContextName;

const wchar_t* Echo(const wchar_t* text) {
    return text;
}
int32_t Add(int32_t a, int32_t b) {
    return a + b;
}
double Half(double d) {
    return d / 2;
}
void Count() {
    ++g_countCalls;
}
// A null result is expected to reach the script as an empty string, not as a value without a type.
const wchar_t* Nothing() {
    return nullptr;
}
// The first parameter is the context pointer given at registration, not a script argument, so the
// script calls Name(3) and the signature is "Si".
std::wstring Name(std::wstring* owner, int32_t n) {
    g_lastContextName = *owner;
    return *owner + L"#" + std::to_wstring(n);
}
// Takes the raw call and only counts it, so the counter shows whether the interpreter got as far
// as calling it.
void CountRaw(YXScriptNativeCall&) {
    ++g_countCalls;
}

class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        g_countCalls = 0;
        ASSERT_TRUE(host.RegisterFunction<&Echo>(L"Echo", L"Ss"));
        ASSERT_TRUE(host.RegisterFunction<&Add>(L"Add", L"Iii"));
        ASSERT_TRUE(host.RegisterFunction<&Half>(L"Half", L"Dd"));
        ASSERT_TRUE(host.RegisterFunction<&Count>(L"Count", L"V"));
        ASSERT_TRUE(host.RegisterFunction<&Nothing>(L"Nothing", L"S"));
        ASSERT_TRUE(host.RegisterFunction<&Name>(L"Name", L"Si", &owner));
        // Signatures the interpreter cannot serve.
        ASSERT_TRUE(host.RegisterNative(L"BadResult", L"Xs", &CountRaw, nullptr));
        // Registration accepts letters that calls cannot use. The error appears only when a script
        // calls the function.
        ASSERT_TRUE(host.RegisterNative(L"BadArgument", L"Vq", &CountRaw, nullptr));
    }

    // Runs the text; "error:<code>" or the result's description.
    std::wstring Run(const std::wstring& text) {
        YXSVal result;
        // Starts at -1 so that the check for 0 below proves a successful run writes the code.
        int code = -1;
        if (!host.Run(text, &result, &code)) return L"error:" + std::to_wstring(code);
        EXPECT_EQ(code, 0);
        return script_test::DescribeValue(result);
    }

    // Variables are stored as name, "@" and call depth, and depth 0 holds the globals. "missing"
    // means there is no such variable, while "none" is one that exists without a type.
    std::wstring Global(const std::wstring& name) {
        const YXSVal* v = host.VM().FindVariable(name + L"@0");
        return v ? script_test::DescribeValue(*v) : L"missing";
    }

    // Declared before host and so destroyed after it, because the native Name is registered with
    // this string's address.
    std::wstring owner = L"window";
    YXScriptHost host;
};

struct RunCase {
    const wchar_t* setup; // run first, must succeed
    const wchar_t* text;
    const wchar_t* expected; // DescribeValue of the result, or "error:<code>"
};

class RunTable : public ScriptRun, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunTable, ResultsAndCodes) {
    const RunCase& c = GetParam();
    // An empty setup means there is none. The pointer itself must not be null, since its first
    // character is read.
    if (*c.setup) {
        // Results begin with their type, so a string that contains "error:" still starts with
        // "string:" and is not mistaken for a failure.
        ASSERT_NE(Run(c.setup).substr(0, 6), L"error:") << host.GetErrorPlace();
    }
    EXPECT_EQ(Run(c.text), c.expected) << testing::PrintToString(std::wstring(c.text));
}

// Division truncates towards zero, so -7 / 2 is -3, and a remainder takes the sign of the left
// side: -7.5 % 2 is -1.5. Int results wrap at 32 bits: 65536 * 65536 is 2^32, which leaves 0. An
// int mixed with a double gives a double, even for a comparison, so 1 < 1.5 is double:1. The sum
// of two doubles is pinned as error 301.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, RunTable,
    ::testing::Values(
        RunCase{L"", L"int a; a = 2 + 3 * 4; a;", L"int:14"}, RunCase{L"", L"7 / 2;", L"int:3"},
        RunCase{L"", L"-7 / 2;", L"int:-3"}, RunCase{L"", L"7 % 3;", L"int:1"},
        RunCase{L"", L"-7 % 3;", L"int:-1"}, RunCase{L"", L"1 / 0;", L"error:303"},
        RunCase{L"", L"1 % 0;", L"error:303"}, RunCase{L"", L"2147483647 + 1;", L"int:-2147483648"},
        RunCase{L"", L"65536 * 65536;", L"int:0"},
        // The quotient that does not fit wraps; the remainder is 0.
        RunCase{L"", L"-2147483648 / -1;", L"int:-2147483648"}, RunCase{L"", L"-2147483648 % -1;", L"int:0"},
        RunCase{L"", L"-(-2147483648);", L"int:-2147483648"}, RunCase{L"", L"!0; ", L"int:1"},
        RunCase{L"", L"!7;", L"int:0"}, RunCase{L"", L"!0.0;", L"double:1"},
        RunCase{L"", L"-2.5;", L"double:-2.5"}, RunCase{L"", L"3 < 4;", L"int:1"},
        RunCase{L"", L"-1 >= 0;", L"int:0"}, RunCase{L"", L"double d; d = 1.5; d = d + 1; d;", L"double:2.5"},
        RunCase{L"", L"double d; d = 1.5; d = d + 0.5;", L"error:301"},
        RunCase{L"", L"1 / 0.0;", L"error:303"}, RunCase{L"", L"3 * 0.5;", L"double:1.5"},
        // Comparisons and "%" between int and double compute numerically.
        RunCase{L"", L"1 < 1.5;", L"double:1"}, RunCase{L"", L"2.5 == 2;", L"double:0"},
        RunCase{L"", L"7 % 2.5;", L"double:2"}, RunCase{L"", L"-7.5 % 2;", L"double:-1.5"},
        RunCase{L"", L"7 % 0.0;", L"error:303"}));

// Strings support joining and case-sensitive equality. Another operator between two strings gives
// 302, while a string mixed with a number, or negated, gives 301.
INSTANTIATE_TEST_SUITE_P(Strings, RunTable,
                         ::testing::Values(RunCase{L"", L"\"ab\" + \"cd\";", L"string:abcd"},
                                           RunCase{L"", L"\"a\" - \"b\";", L"error:302"},
                                           RunCase{L"", L"\"A\" == \"a\";", L"int:0"},
                                           RunCase{L"", L"\"a\" != \"b\";", L"int:1"},
                                           RunCase{L"", L"\"a\" < \"b\";", L"error:302"},
                                           RunCase{L"", L"\"a\" + 1;", L"error:301"},
                                           RunCase{L"", L"-\"a\";", L"error:301"},
                                           // Assignment never converts.
                                           RunCase{L"", L"int a; a = \"s\"; a;", L"string:s"}));

// A run's result is the value of its last statement. Globals survive into the next run, so
// declaring g again there is a redefinition. A new int counts from 0, which is why two increments
// of counter give 2. As conditions, 0.0, an empty string and a name without a type are all false.
INSTANTIATE_TEST_SUITE_P(
    Variables, RunTable,
    ::testing::Values(
        // Reading an unknown name makes it, with no type.
        RunCase{L"", L"y = x;", L"error:312"}, RunCase{L"", L"x + 1;", L"error:301"},
        RunCase{L"", L"x;", L"none"}, RunCase{L"", L"int a; int a;", L"error:304"},
        // Block variables stay until the call (here: the run's globals) ends.
        RunCase{L"", L"{ int a; } { int a; }", L"error:304"},
        RunCase{L"", L"{ int a; a = 3; } { int b; b = 4; } 1;", L"int:1"},
        RunCase{L"int counter;", L"counter = counter + 1; counter = counter + 1;", L"int:2"},
        RunCase{L"int g;", L"int g;", L"error:304"},
        RunCase{L"", L"int a; a = 5; if (a > 3) a = 1; else a = 2; a;", L"int:1"},
        RunCase{L"string s; s = \"\";", L"int a; if (s) a = 1; else a = 2; a;", L"int:2"},
        RunCase{L"string s; s = \"x\";", L"int a; if (s) a = 1; else a = 2; a;", L"int:1"},
        RunCase{L"", L"int a; if (0.0) a = 1; else a = 2; a;", L"int:2"},
        RunCase{L"", L"int a; if (q) a = 1; else a = 2; a;", L"int:2"},
        // while runs its body at most once.
        RunCase{L"", L"int n; n = 0; while (n < 3) n = n + 1; n;", L"int:1"},
        RunCase{L"", L"if (1) ;", L"error:300"},
        // A top-level return ends the run with its value.
        RunCase{L"", L"int x; x = 1; return x + 1; x = 9;", L"int:2"},
        RunCase{L"", L"{ return \"in block\"; } 5;", L"string:in block"}, RunCase{L"", L"return;", L"none"}));

// Arguments must match in number (308) and type (307), with no conversion from 1.0 to int. An int
// function without a return gives its last value, so g() is 5, while a void function gives none
// even after an earlier 5. Functions last across runs, so the same declaration in a later run is a
// redefinition. A variable named Echo does not hide the native, but a script function does.
INSTANTIATE_TEST_SUITE_P(
    Functions, RunTable,
    ::testing::Values(
        RunCase{L"int f(int a, int b) { return a + b; }", L"f(1, 2);", L"int:3"},
        RunCase{L"int f(int a, int b) { return a + b; }", L"f(1);", L"error:308"},
        RunCase{L"int f(int a, int b) { return a + b; }", L"f(1.0, 2);", L"error:307"},
        RunCase{L"int f(int a, int b) { return a + b; }", L"f(1, 2, 3);", L"error:308"},
        RunCase{L"int f(int a, int b) { return a + b; }", L"int i; int j; i = 4; j = 5; f(i, j);", L"int:9"},
        RunCase{L"int g() { 5; }", L"g();", L"int:5"}, RunCase{L"void h() { }", L"5; h();", L"none"},
        RunCase{L"int fact(int n) { if (n < 2) return 1; return n * fact(n - 1); }", L"fact(5);", L"int:120"},
        RunCase{L"", L"int f() { return 1; } int f() { return 2; }", L"error:305"},
        RunCase{L"int f() { return 1; }", L"int f() { return 1; }", L"error:305"},
        // A function is callable once its declaration has run.
        RunCase{L"", L"f(); int f() { return 1; }", L"error:306"}, RunCase{L"", L"nosuch(1);", L"error:306"},
        // The body adds no depth: a local named like a parameter clashes.
        RunCase{L"void f(int a) { int a; }", L"f(1);", L"error:304"},
        // A body sees its callers' variables.
        RunCase{L"int peek() { return q; } int outer() { int q; q = 7; return peek(); }", L"outer();",
                L"int:7"},
        // Parameters and locals go when the call ends.
        RunCase{L"int f(int a) { int b; b = a; return b; }", L"f(3); a;", L"none"},
        // A script function hides a native of the same name.
        RunCase{L"string Echo(string s) { return \"mine\"; }", L"Echo(\"x\");", L"string:mine"},
        RunCase{L"", L"int Echo; Echo(\"x\");", L"string:x"}));

// A wrong argument type for a native is 309, where a script function gives 307; too few arguments
// is 308 for both. A native without a result gives "void", which differs from the "none" of a
// script's void function.
INSTANTIATE_TEST_SUITE_P(
    Natives, RunTable,
    ::testing::Values(RunCase{L"", L"Echo(\"hi\");", L"string:hi"}, RunCase{L"", L"Echo(1);", L"error:309"},
                      RunCase{L"", L"Echo();", L"error:308"},
                      // Arguments beyond the signature are not even evaluated.
                      RunCase{L"", L"Echo(\"a\", nosuch());", L"string:a"},
                      RunCase{L"", L"Add(2, 40);", L"int:42"}, RunCase{L"", L"Add(2, 4.0);", L"error:309"},
                      RunCase{L"", L"Half(3.0);", L"double:1.5"}, RunCase{L"", L"Count();", L"void"},
                      RunCase{L"", L"Nothing();", L"string:"}, RunCase{L"", L"Name(3);", L"string:window#3"},
                      RunCase{L"", L"BadResult(\"x\");", L"error:311"},
                      RunCase{L"", L"BadArgument(1);", L"error:309"}));

// The context is checked twice, through the returned text and through what the native itself saw.
TEST_F(ScriptRun, NativesGetTheirContextAndUncheckedOnesNeverRun) {
    EXPECT_EQ(Run(L"Name(1);"), L"string:window#1");
    EXPECT_EQ(g_lastContextName, L"window");
    EXPECT_EQ(Run(L"BadResult(\"x\");"), L"error:311");
    // No trace place for this one, and the native did not run.
    EXPECT_EQ(host.GetErrorLine(), -1);
    EXPECT_EQ(g_countCalls, 0);
    // The count is still 0 from the failed call above, so 2 here comes from these two calls alone.
    EXPECT_EQ(Run(L"Count(); Count();"), L"void");
    EXPECT_EQ(g_countCalls, 2);
}

TEST(ScriptNatives, RegistrationRefusals) {
    // The refused attempts must leave the name f free, or the valid registration further down
    // would fail as a duplicate.
    YXScriptVM vm;
    EXPECT_FALSE(vm.RegisterNative(L"", L"V", &CountRaw, nullptr));
    EXPECT_FALSE(vm.RegisterNative(L"f", L"", &CountRaw, nullptr));
    EXPECT_FALSE(vm.RegisterNative(L"f", L"Viiiiiiiiiii", &CountRaw, nullptr)); // 12 letters
    EXPECT_FALSE(vm.RegisterNative(L"f", L"V", nullptr, nullptr));
    // Eleven letters is the longest signature accepted: one result and ten arguments.
    EXPECT_TRUE(vm.RegisterNative(L"f", L"Viiiiiiiiii", &CountRaw, nullptr)); // 11 letters
    EXPECT_FALSE(vm.RegisterNative(L"f", L"V", &CountRaw, nullptr));          // the first stays
    // A plain function registers only under its own letters.
    EXPECT_FALSE(vm.RegisterFunction<&Add>(L"Add", L"Iis"));
    EXPECT_FALSE(vm.RegisterFunction<&Add>(L"Add", L"Vii"));
    // Succeeds only because the two refused attempts above did not take the name.
    EXPECT_TRUE(vm.RegisterFunction<&Add>(L"Add", L"Iii"));
    // The letters are derived from the C++ types. The leading context pointer of Name gets no
    // letter.
    EXPECT_EQ(YXScriptFunction<&Name>::Signature(), L"Si");
    EXPECT_EQ(YXScriptFunction<&Echo>::Signature(), L"Ss");
    EXPECT_EQ(YXScriptFunction<&Half>::Signature(), L"Dd");
}

TEST_F(ScriptRun, HasFunctionOnlyForDeclaredScriptFunctions) {
    EXPECT_FALSE(host.HasFunction(L"Echo"));
    EXPECT_FALSE(host.HasFunction(L"main"));
    // A failed run keeps the functions it declared before the error.
    EXPECT_EQ(Run(L"void main() { } void Main2() { } 1 / 0; void late() { }"), L"error:303");
    // Statements run in order, so main and Main2 exist by the time 1 / 0 stops the run, and late
    // is not reached. Names are case-sensitive, so MAIN is not found.
    EXPECT_TRUE(host.HasFunction(L"main"));
    EXPECT_TRUE(host.HasFunction(L"Main2"));
    EXPECT_FALSE(host.HasFunction(L"late"));
    EXPECT_FALSE(host.HasFunction(L"MAIN"));
    EXPECT_EQ(Run(L"main();"), L"none");
}

TEST_F(ScriptRun, ResetForgetsTheScriptButKeepsNatives) {
    // The result is the 3 from the assignment: the function declaration after it does not replace
    // the value.
    ASSERT_EQ(Run(L"int g; g = 3; int f() { return g; }"), L"int:3");
    ASSERT_EQ(Run(L"f();"), L"int:3");
    host.Reset();
    EXPECT_FALSE(host.HasFunction(L"f"));
    EXPECT_EQ(Global(L"g"), L"missing");
    // A call to f now fails as undeclared, which shows that the reset removed it from calling and
    // not just from HasFunction.
    EXPECT_EQ(Run(L"f();"), L"error:306");
    EXPECT_EQ(Run(L"Echo(\"still\");"), L"string:still");
    // The same script loads again after a reset.
    EXPECT_EQ(Run(L"int g; g = 3; int f() { return g; }"), L"int:3");
}

// The failure happens one call deep. The parameter p and the variable local belong to depth 1 and
// must be gone, while kept belongs to depth 0 and stays.
TEST_F(ScriptRun, AnAbortedRunKeepsItsGlobalsAndUnwindsItsCalls) {
    EXPECT_EQ(Run(L"int kept; kept = 4; int f(int p) { int local; local = p; return 1 / 0; } f(2);"),
              L"error:303");
    EXPECT_EQ(Global(L"kept"), L"int:4");
    EXPECT_EQ(host.VM().FindVariable(L"p@1"), nullptr);
    EXPECT_EQ(host.VM().FindVariable(L"local@1"), nullptr);
    // The next run starts at depth 0 again.
    EXPECT_EQ(Run(L"int more; more = kept + 1; more;"), L"int:5");
}

struct PlaceCase {
    const wchar_t* setup;
    const wchar_t* text;
    int code;
    int line;
    int column;
    const wchar_t* place; // GetErrorPlace
};

class ErrorPlaceTable : public ScriptRun, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(ErrorPlaceTable, LineColumnAndPlaceText) {
    const PlaceCase& c = GetParam();
    if (*c.setup) {
        // Result and code are both passed as null, so a caller that needs neither may leave them
        // out.
        ASSERT_TRUE(host.Run(c.setup, nullptr, nullptr)) << host.GetErrorPlace();
    }
    int code = 0;
    EXPECT_FALSE(host.Run(c.text, nullptr, &code));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(host.GetErrorLine(), c.line);
    EXPECT_EQ(host.GetErrorColumn(), c.column);
    EXPECT_EQ(host.GetErrorPlace(), c.place);
}

// The column depends on the kind of error. A wrong argument type points at the argument, so f("s")
// after one space gives column 3, while a wrong count points at the function name, column 1. The
// bad character in "x = 1 # 2;" is at index 6 and is reported as 7, just past it. A syntax error
// in an if points at the start of the statement.
INSTANTIATE_TEST_SUITE_P(
    Places, ErrorPlaceTable,
    ::testing::Values(
        PlaceCase{L"", L"int a;\r\nint b;\r\nb = 1 / 0;", YXS_ERR_DIVIDE_BY_ZERO, 2, 4, L"b = 1 / 0;"},
        PlaceCase{L"", L"x = 1 # 2;", YXS_ERR_TOKEN, 0, 7, L"x = 1 # 2;"},
        PlaceCase{L"", L"a = 1;\nb = ;", YXS_ERR_EOF, 1, 4, L"b = ;"},
        PlaceCase{L"", L"a = 1;\n  if (a a) b();", YXS_ERR_SYNTAX, 1, 2, L"  if (a a) b();"},
        // Inside a function: the place text names it and the line within it.
        PlaceCase{L"", L"void f() {\n  int a;\n  a = \"x\" * 2;\n}\nvoid main() { f(); }\nmain();",
                  YXS_ERR_BINARY_OP, 2, 6, L"  a = \"x\" * 2;/function[f] line[2]"},
        // Called from a later run the line is outside the calling text.
        PlaceCase{L"void f() {\n  nosuch();\n}", L"f();", YXS_ERR_UNDECLARED_FUNC, 1, 2,
                  L"/function[f] line[1]"},
        PlaceCase{L"int f(int a) { return a; }", L"\n f(\"s\");", YXS_ERR_PARAM_TYPE, 1, 3, L" f(\"s\");"},
        PlaceCase{L"int f(int a) { return a; }", L"\n f();", YXS_ERR_PARAM_COUNT, 1, 1, L" f();"}));

// Line numbers start at 0 and the returned text has no line ending. An index outside the text
// gives an empty string, the same as a line that really is empty, so the result alone cannot tell
// the two apart.
TEST(ScriptSourceLine, TableOfLines) {
    const wchar_t* text = L"first\r\nsecond\n\nfourth";
    EXPECT_EQ(YXScriptHost::GetSourceLine(text, 0), L"first");
    EXPECT_EQ(YXScriptHost::GetSourceLine(text, 1), L"second");
    EXPECT_EQ(YXScriptHost::GetSourceLine(text, 2), L"");
    EXPECT_EQ(YXScriptHost::GetSourceLine(text, 3), L"fourth");
    EXPECT_EQ(YXScriptHost::GetSourceLine(text, 4), L"");
    EXPECT_EQ(YXScriptHost::GetSourceLine(text, -1), L"");
}

TEST(ScriptErrorTexts, EveryCodeHasItsText) {
    // The codes are written as numbers, which pins the values themselves. A code without its own
    // text gets the generic form with the number in it; 202 and 313 are checked because they come
    // right after known codes.
    const std::pair<int, const wchar_t*> table[] = {
        {0, L"no error"},
        {110, L"err at ctoi()"},
        {111, L"invalid DBCS"},
        {112, L"token error"},
        {113, L"invalid hex number format"},
        {114, L"invalid real number format"},
        {115, L"invalid binary number format"},
        {116, L"invalid decimal number format"},
        {117, L"unexpected eof comment"},
        {200, L"unexpected eof"},
        {201, L"syntax error"},
        {300, L"internal error(vm)"},
        {301, L"invalid binary operator"},
        {302, L"invalid string operator"},
        {303, L"divide by zero"},
        {304, L"variable redefinition"},
        {305, L"function redefinition"},
        {306, L"undeclared function"},
        {307, L"invalid function parameter type"},
        {308, L"invalid function parameter count"},
        {309, L"invalid api parameter type"},
        {310, L"invalid api parameter count"},
        {311, L"api call failed"},
        {312, L"assign failed (undefined type)"},
        {202, L"YXScript err(code:202)"},
        {313, L"YXScript err(code:313)"},
        {-5, L"YXScript err(code:-5)"},
    };
    for (const auto& [code, text] : table)
        EXPECT_EQ(YXScriptHost::GetErrorText(code), text) << code;
}

TEST_F(ScriptRun, RunTimeErrorsTraceTheCodeAndTheCallStack) {
    // The viewer has to exist before the failing run, because the trace is sent while that run is
    // failing.
    script_test::TraceViewer viewer;
    ASSERT_NE(viewer.Handle(), nullptr);
    ASSERT_TRUE(host.Run(L"void f() {\n  int z;\n  z = 1 / 0;\n}\nvoid main() { f(); }", nullptr, nullptr));
    int code = 0;
    EXPECT_FALSE(host.Run(L"main();", nullptr, &code));
    EXPECT_EQ(code, YXS_ERR_DIVIDE_BY_ZERO);
    // The error code comes first, then the call stack from the outside in: depth 0 with an empty
    // name, then main, then f. The lists are compared whole, so an extra line fails the test too.
    const std::vector<std::string> expected = {
        "@@rYXScriptVM::Error - 303",
        "@@r YXScriptVM Call stack - [0], []",
        "@@r YXScriptVM Call stack - [1], [main]",
        "@@r YXScriptVM Call stack - [2], [f]",
    };
    EXPECT_EQ(viewer.Lines(), expected);
    EXPECT_EQ(host.GetErrorPlace(), L"/function[f] line[2]");

    // The quiet failures send nothing.
    viewer.Clear();
    EXPECT_FALSE(host.Run(L"BadResult(\"x\");", nullptr, &code));
    EXPECT_EQ(code, YXS_ERR_API_CALL);
    EXPECT_TRUE(viewer.Lines().empty());
}

// ---- calls with values -------------------------------------------------

class ScriptCallFunction : public ScriptRun {
protected:
    // Static because SendCommand is registered as a plain function. It is therefore shared by the
    // tests, and SetUp has to set it back to 0.
    static inline int sentCommands = 0;
    static void SendCommand(const wchar_t*) { ++sentCommands; }

    void SetUp() override {
        // The base part registers the common natives and must run first.
        ScriptRun::SetUp();
        sentCommands = 0;
        ASSERT_TRUE(host.RegisterFunction<&SendCommand>(L"SendCommand", L"Vs"));
        ASSERT_TRUE(host.Run(L"string title; string extra; int mode;\n"
                             L"void OnPlay(string t, string e) { title = t; extra = e; }\n"
                             L"int OnScreenModeChange(int m) { mode = m; return m * 2; }\n"
                             L"double Scale(double d) { return d * 2; }\n"
                             L"void Broken(int m) { m = m / 0; }",
                             nullptr, nullptr))
            << host.GetErrorPlace();
    }
};

TEST_F(ScriptCallFunction, AHostileTitleStaysOneString) {
    // Placed between quotes in a call text this becomes OnPlay("x", ""); SendCommand("ID_EXIT");
    // followed by a comment that swallows the rest. Passed as a value it is only characters and is
    // not parsed.
    const std::wstring title = L"x\", \"\"); SendCommand(\"ID_EXIT\"); //";
    YXSVal result;
    int code = -1;
    ASSERT_TRUE(host.CallFunction(L"OnPlay", {YXSVal::String(title), YXSVal::String(L"")}, &result, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Global(L"title"), L"string:" + title);
    EXPECT_EQ(Global(L"extra"), L"string:");
    // Still 0 after the direct call, so the 1 expected further down can only come from the
    // formatted text.
    EXPECT_EQ(sentCommands, 0);

    // The same title formatted into a call text closes the literal and runs
    // the native, which is why owners pass values.
    ASSERT_TRUE(host.Run(L"OnPlay(\"" + title + L"\", \"\");", nullptr, nullptr));
    EXPECT_EQ(sentCommands, 1);
}

TEST_F(ScriptCallFunction, ResultsAndBindingErrors) {
    YXSVal result;
    int code = -1;
    // Checks both ways out of the function: the returned value is 2 * 2, and the global mode keeps
    // the argument itself.
    ASSERT_TRUE(host.CallFunction(L"OnScreenModeChange", {YXSVal::Int(2)}, &result, &code));
    EXPECT_EQ(script_test::DescribeValue(result), L"int:4");
    EXPECT_EQ(Global(L"mode"), L"int:2");
    ASSERT_TRUE(host.CallFunction(L"Scale", {YXSVal::Double(1.25)}, &result, &code));
    EXPECT_EQ(script_test::DescribeValue(result), L"double:2.5");

    struct Bad {
        const wchar_t* name;
        std::vector<YXSVal> args;
        int code;
    };
    // The last row gives a string to an int parameter, yet it expects the length error and not the
    // type error, so the length is checked first. Double(2) is refused although its value is
    // whole: binding does not convert.
    const Bad table[] = {
        {L"OnScreenModeChange", {YXSVal::String(L"2")}, YXS_ERR_PARAM_TYPE},
        {L"OnScreenModeChange", {YXSVal::Double(2)}, YXS_ERR_PARAM_TYPE},
        {L"OnScreenModeChange", {}, YXS_ERR_PARAM_COUNT},
        {L"OnScreenModeChange", {YXSVal::Int(1), YXSVal::Int(2)}, YXS_ERR_PARAM_COUNT},
        {L"NoSuch", {}, YXS_ERR_UNDECLARED_FUNC},
        // Natives are not script functions.
        {L"SendCommand", {YXSVal::String(L"ID_EXIT")}, YXS_ERR_UNDECLARED_FUNC},
        {L"OnScreenModeChange",
         {YXSVal::String(std::wstring(yxs_limits::kStringLength + 1, L'x'))},
         YXS_ERR_STRING_LENGTH},
    };
    for (const Bad& b : table) {
        EXPECT_FALSE(host.CallFunction(b.name, b.args, &result, &code)) << b.name;
        EXPECT_EQ(code, b.code) << b.name;
    }
    // The row that names SendCommand must fail before the native runs.
    EXPECT_EQ(sentCommands, 0);
    // An error inside the function is placed by its line within the function.
    EXPECT_FALSE(host.CallFunction(L"Broken", {YXSVal::Int(1)}, &result, &code));
    EXPECT_EQ(code, YXS_ERR_DIVIDE_BY_ZERO);
    EXPECT_EQ(host.GetErrorLine(), 4);
    EXPECT_EQ(host.GetErrorPlace(), L"/function[Broken] line[0]");
    // The call left nothing behind.
    EXPECT_EQ(host.VM().FindVariable(L"m@1"), nullptr);
    // The same parameter name m binds again without a clash, so the host can still be used after
    // the failed calls.
    ASSERT_TRUE(host.CallFunction(L"OnScreenModeChange", {YXSVal::Int(3)}, &result, &code));
}

} // namespace interpreter_test
