#pragma once
// The parser of the skin script. Every rule is handed a range of tokens and
// decides whether the whole range is one instance of it, by its ends and by
// splitting it at chosen tokens. Only an if condition that is not an
// expression, a program that is not a list of items, and the two guards
// (nesting depth and work) abort the parse with an error.

#include "skin/script/YXScriptLexer.h"
#include "skin/script/YXScriptStmt.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

class YXScriptParser {
public:
    // Parses the tokens into `root` (the first top-level item, null for an
    // empty program). Returns 0 or an error code; ErrorLine() and
    // ErrorColumn() then give the place.
    int Parse(const std::vector<SToken>& tokens, SStmtPtr& root);

    int32_t ErrorLine() const { return errorLine_; }
    int32_t ErrorColumn() const { return errorColumn_; }
    // Work units spent by the last Parse (for measuring the guard's margin).
    int64_t WorkSpent() const { return work_; }

    // Records the place of the token, traces the error and aborts the parse.
    [[noreturn]] void Error(int code, int tokenIndex);

private:
    struct Abort {
        int code;
    };
    class DepthGuard;

    int32_t Kind(int i) const;
    bool IsTypeKeyword(int i) const;
    bool HasNonExpressionToken(int first, int last) const;
    void Charge(int64_t units, int at);
    void Place(SStmt& node, int i) const;

    bool ItemList(int first, int last, SStmtPtr& head);
    int ItemStart(int first, int last);
    bool Item(int first, int last, SStmtPtr& node);
    bool FuncDecl(int first, int last, SStmtPtr& node);
    bool ParamList(int first, int last, SStmtPtr& head);
    bool VarDecl(int first, int last, SStmtPtr& node);
    bool Block(int first, int last, std::unique_ptr<SStmtCompound>& node);
    bool StatementList(int first, int last, SStmtPtr& head);
    bool Statement(int first, int last, SStmtPtr& node);
    bool IfStatement(int first, int last, SStmtPtr& node);
    bool ReturnStatement(int first, int last, SStmtPtr& node);

    SStmtPtr Assignment(int first, int last);
    SStmtPtr Comparison(int first, int last);
    SStmtPtr Additive(int first, int last);
    SStmtPtr Multiplicative(int first, int last);
    SStmtPtr Unary(int first, int last);
    SStmtPtr Primary(int first, int last);
    std::unique_ptr<SStmtVar> VarRef(int first, int last);
    SStmtPtr Call(int first, int last);
    bool Arguments(int first, int last, SStmtPtr& head);

    SStmtPtr Binary(int32_t op, int at, SStmtPtr left, SStmtPtr right);

    const std::vector<SToken>* tokens_ = nullptr;
    int count_ = 0;
    // Split points found without scanning: the first "=" or comparison at or
    // after an index, the last additive, multiplicative operator or comma at or
    // before it, the next ";" at or after it.
    std::vector<int> nextAssign_, nextCompare_, nextSemicolon_;
    std::vector<int> prevAdditive_, prevMultiplicative_, prevComma_;
    // Tokens before an index that can be no part of an expression: a range
    // holding one is no expression, whatever its split points.
    std::vector<int> nonExpression_;
    // The last such token at or before an index (-1 for none), and the next
    // "{", if or return at or after it: where a statement may start.
    std::vector<int> prevNonExpression_, nextStatementStart_;
    // Ranges already known not to be a statement (the rules are pure, so a
    // range's answer never changes within one parse).
    std::unordered_set<uint64_t> notStatement_;
    int depth_ = 0;
    int64_t work_ = 0;
    int32_t errorLine_ = -1;
    int32_t errorColumn_ = -1;
};
