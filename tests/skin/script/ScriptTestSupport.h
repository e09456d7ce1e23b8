#pragma once
// Helpers shared by the script tests: a readable form of tokens, trees and
// values, and a trace viewer window.

#include "skin/script/YXScriptHost.h"

#include "platform/user/WinUser.h"

#include <string>
#include <vector>

namespace script_test {

std::wstring DescribeToken(const SToken& t);
std::wstring DescribeTokens(const std::vector<SToken>& tokens);
// Trees as S-expressions: "(= a (+ 1 2))", "(if c then else)", "{decls | stmts}".
std::wstring DescribeTree(const SStmt* node);
std::wstring DescribeList(const SStmt* first);
// "int:5", "double:2.5", "string:ab", "void", "none".
std::wstring DescribeValue(const YXSVal& v);

// A top-level window of class "RECV_CLASS" titled "RECV" that keeps every line
// it is sent.
class TraceViewer {
public:
    TraceViewer();
    ~TraceViewer();
    TraceViewer(const TraceViewer&) = delete;
    TraceViewer& operator=(const TraceViewer&) = delete;
    const std::vector<std::string>& Lines() const;
    void Clear();
    HWND Handle() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

} // namespace script_test
