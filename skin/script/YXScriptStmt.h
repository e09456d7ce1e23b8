#pragma once
// The statement tree of the skin script. A node owns its children and the rest
// of its list (next); lists are freed without recursion, so a long script
// cannot exhaust the stack when its tree goes.

#include "skin/script/YXSVal.h"

#include <cstdint>
#include <memory>
#include <string>

enum YXS_STMT : int32_t {
    YXS_STMT_IF = 1,
    YXS_STMT_VAR = 3,
    YXS_STMT_VAR_DECL = 4,
    YXS_STMT_FUNC_DECL = 5,
    YXS_STMT_ASSIGNMENT = 6,
    YXS_STMT_EXPRESSION = 7,
    YXS_STMT_COMPOUND = 8,
    YXS_STMT_RETURN = 9,
    YXS_STMT_CALL = 10,
};

// Operator codes of SStmtExpression (0 for a literal).
enum YXS_OP : int32_t {
    YXS_OP_LITERAL = 0,
    YXS_OP_EQ = 1,
    YXS_OP_NE = 2,
    YXS_OP_LE = 3,
    YXS_OP_GE = 4,
    YXS_OP_LT = 5,
    YXS_OP_GT = 6,
    YXS_OP_ADD = 7,
    YXS_OP_SUB = 8,
    YXS_OP_MUL = 9,
    YXS_OP_DIV = 10,
    YXS_OP_MOD = 11,
    YXS_OP_NOT = 12,
    YXS_OP_NEG = 13,
};

struct SStmt;
using SStmtPtr = std::unique_ptr<SStmt>;

struct SStmt {
    explicit SStmt(int32_t k) : kind(k) {}
    virtual ~SStmt();
    SStmt(const SStmt&) = delete;
    SStmt& operator=(const SStmt&) = delete;

    int32_t kind;
    SStmtPtr next;
    int32_t line = -1;
    int32_t column = -1;
};

struct SStmtIf : SStmt {
    SStmtIf() : SStmt(YXS_STMT_IF) {}
    SStmtPtr condition;
    SStmtPtr thenBranch;
    SStmtPtr elseBranch;
};

struct SStmtVar : SStmt {
    SStmtVar() : SStmt(YXS_STMT_VAR) {}
    std::wstring name;
    SStmtPtr index; // parsed, never evaluated
};

struct SStmtVarDecl : SStmt {
    SStmtVarDecl() : SStmt(YXS_STMT_VAR_DECL) {}
    int32_t valueType = YXS_TYPE_NONE;
    std::unique_ptr<SStmtVar> variable;
};

struct SStmtCompound : SStmt {
    SStmtCompound() : SStmt(YXS_STMT_COMPOUND) {}
    SStmtPtr declarations; // SStmtVarDecl list
    SStmtPtr statements;
};

struct SStmtFuncDecl : SStmt {
    SStmtFuncDecl() : SStmt(YXS_STMT_FUNC_DECL) {}
    int32_t returnType = YXS_TYPE_NONE;
    std::wstring name;
    SStmtPtr parameters; // SStmtVarDecl list, or null
    std::unique_ptr<SStmtCompound> body;
};

struct SStmtAssignment : SStmt {
    SStmtAssignment() : SStmt(YXS_STMT_ASSIGNMENT) {}
    std::unique_ptr<SStmtVar> target;
    SStmtPtr value;
};

struct SStmtExpression : SStmt {
    SStmtExpression() : SStmt(YXS_STMT_EXPRESSION) {}
    int32_t op = YXS_OP_LITERAL;
    SStmtPtr left; // null for a unary operator
    SStmtPtr right;
    std::unique_ptr<YXSVal> literal;
};

struct SStmtReturn : SStmt {
    SStmtReturn() : SStmt(YXS_STMT_RETURN) {}
    int32_t mode = 4; // 0 with a value, 4 without
    SStmtPtr value;
};

struct SStmtCall : SStmt {
    SStmtCall() : SStmt(YXS_STMT_CALL) {}
    std::wstring name;
    SStmtPtr arguments; // expression list
};
