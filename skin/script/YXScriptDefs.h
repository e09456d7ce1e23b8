#pragma once
// Shared numbers of the skin script: error codes, value types, token kinds and
// the limits that keep a skin's script from hanging or crashing the program.

#include <cstddef>
#include <cstdint>

// Error codes. 110-117 come from the scanner, 200-203 from the parser and
// 300-315 from the interpreter.
enum YXS_ERR : int {
    YXS_OK = 0,
    YXS_ERR_CTOI = 110, // never raised
    YXS_ERR_DBCS = 111, // never raised
    YXS_ERR_TOKEN = 112,
    YXS_ERR_HEX = 113,
    YXS_ERR_REAL = 114,
    YXS_ERR_BINARY = 115,
    YXS_ERR_DECIMAL = 116,
    YXS_ERR_EOF_COMMENT = 117,
    YXS_ERR_EOF = 200,
    YXS_ERR_SYNTAX = 201,
    // A skin's script must not take the program down: parsing stops at a fixed
    // nesting depth and after a fixed amount of work. Their texts are the
    // generic "YXScript err(code:%d)".
    YXS_ERR_PARSE_NESTING = 202,
    YXS_ERR_PARSE_BUDGET = 203,
    YXS_ERR_INTERNAL = 300,
    YXS_ERR_BINARY_OP = 301,
    YXS_ERR_STRING_OP = 302,
    YXS_ERR_DIVIDE_BY_ZERO = 303,
    YXS_ERR_VAR_REDEFINITION = 304,
    YXS_ERR_FUNC_REDEFINITION = 305,
    YXS_ERR_UNDECLARED_FUNC = 306,
    YXS_ERR_PARAM_TYPE = 307,
    YXS_ERR_PARAM_COUNT = 308,
    YXS_ERR_API_PARAM_TYPE = 309,
    YXS_ERR_API_PARAM_COUNT = 310, // never raised
    YXS_ERR_API_CALL = 311,
    YXS_ERR_ASSIGN_UNDEFINED = 312,
    // Run-time limits, with the generic text as well: calls or evaluation
    // nested too deep, too many steps in one run, a string grown too long.
    YXS_ERR_RUN_NESTING = 313,
    YXS_ERR_RUN_STEPS = 314,
    YXS_ERR_STRING_LENGTH = 315,
};

// Value types of YXSVal (and of declarations).
enum YXS_TYPE : int32_t {
    YXS_TYPE_NONE = 0,
    YXS_TYPE_DOUBLE = 1,
    YXS_TYPE_STRING = 2,
    YXS_TYPE_INT = 3,
    YXS_TYPE_VOID = 4,
};

// Token kinds of the scanner.
enum YXS_TOKEN : int32_t {
    YXS_TK_NONE = 0, // unset, or an index outside the token array
    YXS_TK_EOF,      // end of text (never stored)
    YXS_TK_COMMENT,  // never stored
    YXS_TK_IF,       // "if" and "while"
    YXS_TK_ELSE,
    YXS_TK_INT,
    YXS_TK_DOUBLE,
    YXS_TK_STRING,
    YXS_TK_RETURN,
    YXS_TK_VOID,
    YXS_TK_FOR,
    YXS_TK_EQ,
    YXS_TK_NE,
    YXS_TK_LE,
    YXS_TK_GE,
    YXS_TK_LT,
    YXS_TK_GT,
    YXS_TK_LPAREN,
    YXS_TK_RPAREN,
    YXS_TK_LBRACE,
    YXS_TK_RBRACE,
    YXS_TK_LBRACKET,
    YXS_TK_RBRACKET,
    YXS_TK_MINUS,
    YXS_TK_PLUS,
    YXS_TK_STAR,
    YXS_TK_SLASH,
    YXS_TK_PERCENT,
    YXS_TK_ASSIGN,
    YXS_TK_COMMA,
    YXS_TK_SEMICOLON,
    YXS_TK_NOT,
    YXS_TK_REAL_LITERAL,
    YXS_TK_INT_LITERAL,
    YXS_TK_STRING_LITERAL,
    YXS_TK_IDENTIFIER,
    YXS_TK_COUNT
};

// Limits. Skin scripts are small event handlers; these are far above what any
// of them needs and low enough that a hostile script fails within a fraction of
// a second and without exhausting the stack.
namespace yxs_limits {
// Nested parser rules (each level of parentheses costs about seven).
inline constexpr int kParseDepth = 1500;
// Parser work units (rules tried plus tokens scanned) per run.
inline constexpr int64_t kParseWork = 1'000'000;
// Script function calls nested at once.
inline constexpr int kCallDepth = 256;
// Nested evaluation steps at once, across calls.
inline constexpr int kEvalDepth = 3000;
// Statements and expressions evaluated per run; copying strings costs one
// more step per kStringUnitsPerStep characters.
inline constexpr int64_t kSteps = 1'000'000;
inline constexpr size_t kStringUnitsPerStep = 64;
// Characters of one string value.
inline constexpr size_t kStringLength = 1u << 16;
} // namespace yxs_limits
