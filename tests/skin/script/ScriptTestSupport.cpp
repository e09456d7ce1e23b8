/*
 * Turns values, tokens and syntax trees into short text, so that tests can compare strings, and
 * catches trace output in a window that is never shown. DescribeTree writes one node with its
 * children and DescribeList follows the next links; they call each other to cover a whole program.
 * Trace lines arrive as WM_COPYDATA and go into one list shared by all TraceViewer objects, which
 * each viewer empties when it is created and destroyed.
 */
#include "ScriptTestSupport.h"

#include <sstream>

namespace script_test {
namespace {

// Kept outside the class because the window procedure is a plain function with no viewer object at
// hand.
std::vector<std::string>& ViewerLines() {
    static std::vector<std::string> lines;
    return lines;
}

LRESULT ViewerWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        // The sender's buffer is valid only while the message is handled, so the bytes are copied.
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // Each line arrives with its terminator.
        std::string bytes(static_cast<const char*>(data->lpData), data->cbData);
        // Exactly one terminator is removed. Without one, the mark is added, so "abc" is stored as
        // "abc<no terminator>" and an exact comparison fails.
        if (!bytes.empty() && bytes.back() == '\0')
            bytes.pop_back();
        else
            bytes += "<no terminator>";
        ViewerLines().push_back(bytes);
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The operator's value is the index, so 7 gives "+". The order must match the YXS_OP_ numbering,
// and a new operator needs both an entry here and a higher bound than 13.
std::wstring OpName(int32_t op) {
    static const wchar_t* names[] = {L"lit", L"==", L"!=", L"<=", L">=", L"<", L">",
                                     L"+",   L"-",  L"*",  L"/",  L"%",  L"!", L"neg"};
    return op >= 0 && op <= 13 ? names[op] : L"?";
}

std::wstring TypeName(int32_t t) {
    switch (t) {
    case YXS_TYPE_INT:
        return L"int";
    case YXS_TYPE_DOUBLE:
        return L"double";
    case YXS_TYPE_STRING:
        return L"string";
    case YXS_TYPE_VOID:
        return L"void";
    default:
        return L"none";
    }
}

} // namespace

// The type decides which member is read. Doubles use the stream's default six significant digits,
// so 5.0 gives "double:5" and 1.23456789 gives "double:1.23457".
std::wstring DescribeValue(const YXSVal& v) {
    std::wostringstream out;
    switch (v.type) {
    case YXS_TYPE_INT:
        out << L"int:" << v.number.i;
        break;
    case YXS_TYPE_DOUBLE:
        out << L"double:" << v.number.d;
        break;
    case YXS_TYPE_STRING:
        out << L"string:" << v.text;
        break;
    case YXS_TYPE_VOID:
        out << L"void";
        break;
    default:
        out << L"none";
        break;
    }
    return out.str();
}

// Prefixes keep literals and names apart from keywords: the keyword gives "int", the literal 31
// gives "int:31". Keywords are written from their kind alone, not from the source text.
std::wstring DescribeToken(const SToken& t) {
    switch (t.kind) {
    case YXS_TK_IF:
        return L"if";
    case YXS_TK_ELSE:
        return L"else";
    case YXS_TK_INT:
        return L"int";
    case YXS_TK_DOUBLE:
        return L"double";
    case YXS_TK_STRING:
        return L"string";
    case YXS_TK_RETURN:
        return L"return";
    case YXS_TK_VOID:
        return L"void";
    case YXS_TK_FOR:
        return L"for";
    case YXS_TK_EQ:
        return L"==";
    case YXS_TK_NE:
        return L"!=";
    case YXS_TK_LE:
        return L"<=";
    case YXS_TK_GE:
        return L">=";
    case YXS_TK_LT:
        return L"<";
    case YXS_TK_GT:
        return L">";
    case YXS_TK_LPAREN:
        return L"(";
    case YXS_TK_RPAREN:
        return L")";
    case YXS_TK_LBRACE:
        return L"{";
    case YXS_TK_RBRACE:
        return L"}";
    case YXS_TK_LBRACKET:
        return L"[";
    case YXS_TK_RBRACKET:
        return L"]";
    case YXS_TK_MINUS:
        return L"-";
    case YXS_TK_PLUS:
        return L"+";
    case YXS_TK_STAR:
        return L"*";
    case YXS_TK_SLASH:
        return L"/";
    case YXS_TK_PERCENT:
        return L"%";
    case YXS_TK_ASSIGN:
        return L"=";
    case YXS_TK_COMMA:
        return L",";
    case YXS_TK_SEMICOLON:
        return L";";
    case YXS_TK_NOT:
        return L"!";
    case YXS_TK_REAL_LITERAL: {
        std::wostringstream out;
        // A stream drops trailing zeros; std::to_wstring would give 5.000000 for 5.
        out << L"real:" << t.value.d;
        return out.str();
    }
    case YXS_TK_INT_LITERAL:
        return L"int:" + std::to_wstring(t.value.i);
    case YXS_TK_STRING_LITERAL:
        return L"str:" + t.text;
    case YXS_TK_IDENTIFIER:
        return L"id:" + t.text;
    default:
        return L"?";
    }
}

std::wstring DescribeTokens(const std::vector<SToken>& tokens) {
    std::wstring out;
    for (const SToken& t : tokens) {
        if (!out.empty()) out += L' ';
        out += DescribeToken(t);
    }
    return out;
}

// Null gives an empty string here, whereas DescribeTree writes "null" for it.
std::wstring DescribeList(const SStmt* first) {
    std::wstring out;
    for (const SStmt* n = first; n; n = n->next.get()) {
        if (!out.empty()) out += L' ';
        out += DescribeTree(n);
    }
    return out;
}

// Does not follow the node's own next link; that is left to the caller. The kind selects the cast,
// so it must match the node's real type.
std::wstring DescribeTree(const SStmt* node) {
    if (!node) return L"null";
    switch (node->kind) {
    case YXS_STMT_IF: {
        auto* s = static_cast<const SStmtIf*>(node);
        std::wstring out =
            L"(if " + DescribeTree(s->condition.get()) + L" " + DescribeTree(s->thenBranch.get());
        // A missing else adds nothing, so an if without one has two parts and not a trailing null.
        if (s->elseBranch) out += L" " + DescribeTree(s->elseBranch.get());
        return out + L")";
    }
    case YXS_STMT_VAR: {
        auto* s = static_cast<const SStmtVar*>(node);
        return s->index ? s->name + L"[" + DescribeTree(s->index.get()) + L"]" : s->name;
    }
    case YXS_STMT_VAR_DECL: {
        auto* s = static_cast<const SStmtVarDecl*>(node);
        // An array's size is the index of the variable node, so int a[3] gives "(decl int a[3])".
        return L"(decl " + TypeName(s->valueType) + L" " + DescribeTree(s->variable.get()) + L")";
    }
    case YXS_STMT_FUNC_DECL: {
        auto* s = static_cast<const SStmtFuncDecl*>(node);
        return L"(func " + TypeName(s->returnType) + L" " + s->name + L" [" +
               DescribeList(s->parameters.get()) + L"] " + DescribeTree(s->body.get()) + L")";
    }
    case YXS_STMT_ASSIGNMENT: {
        auto* s = static_cast<const SStmtAssignment*>(node);
        return L"(= " + DescribeTree(s->target.get()) + L" " + DescribeTree(s->value.get()) + L")";
    }
    case YXS_STMT_EXPRESSION: {
        auto* s = static_cast<const SStmtExpression*>(node);
        if (s->op == YXS_OP_LITERAL) {
            if (!s->literal) return L"(lit null)";
            if (s->literal->type == YXS_TYPE_STRING) return L"\"" + s->literal->text + L"\"";
            std::wostringstream out;
            // The d suffix separates a double 2, written "2d", from an integer 2.
            if (s->literal->type == YXS_TYPE_INT)
                out << s->literal->number.i;
            else
                out << s->literal->number.d << L"d";
            return out.str();
        }
        // No left operand means a unary operator, as in "(neg a)".
        if (!s->left) return L"(" + OpName(s->op) + L" " + DescribeTree(s->right.get()) + L")";
        return L"(" + OpName(s->op) + L" " + DescribeTree(s->left.get()) + L" " +
               DescribeTree(s->right.get()) + L")";
    }
    case YXS_STMT_COMPOUND: {
        auto* s = static_cast<const SStmtCompound*>(node);
        // The bar is written even when both lists are empty, so "{ | }" is an empty block.
        return L"{" + DescribeList(s->declarations.get()) + L" | " + DescribeList(s->statements.get()) + L"}";
    }
    case YXS_STMT_RETURN: {
        auto* s = static_cast<const SStmtReturn*>(node);
        // Mode 4 is written as a bare return without looking at value; other modes write the
        // value, or "null" if there is none.
        return s->mode == 4 ? L"(return)" : L"(return " + DescribeTree(s->value.get()) + L")";
    }
    case YXS_STMT_CALL: {
        auto* s = static_cast<const SStmtCall*>(node);
        std::wstring out = L"(call " + s->name;
        // Each argument brings its own leading space, so a call without arguments ends as "(call
        // f)".
        for (const SStmt* a = s->arguments.get(); a; a = a->next.get())
            out += L" " + DescribeTree(a);
        return out + L")";
    }
    default:
        return L"?";
    }
}

TraceViewer::TraceViewer() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &ViewerWindowProc;
    wc.lpszClassName = L"RECV_CLASS";
    // The result is ignored: the class stays registered after the first viewer, so a later
    // registration fails, yet the window can still be created by class name.
    RegisterClassW(&wc);
    // A failure leaves hwnd_ null, which tests should check before relying on any lines.
    hwnd_ = CreateWindowExW(0, L"RECV_CLASS", L"RECV", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ViewerLines().clear();
}

TraceViewer::~TraceViewer() {
    if (hwnd_) DestroyWindow(hwnd_);
    ViewerLines().clear();
}

// Returns the live list, not a copy: later traces add to it, and Clear or another viewer empties
// it.
const std::vector<std::string>& TraceViewer::Lines() const {
    return ViewerLines();
}

void TraceViewer::Clear() {
    ViewerLines().clear();
}

} // namespace script_test
