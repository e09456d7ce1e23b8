#pragma once
// The scanner of the skin script: text to tokens.

#include "skin/script/YXScriptDefs.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SToken {
    int32_t kind = YXS_TK_NONE;
    int32_t line = -1;   // 0-based
    int32_t column = -1; // 0-based, in UTF-16 units since the last line feed
    union Value {
        int64_t raw;
        int32_t i; // integer literal
        double d;  // real literal
    } value{0};
    std::wstring text; // identifier name or string literal characters
};

class YXScriptLexer {
public:
    // Scans the text (up to its first NUL) and appends its tokens. Returns 0 or
    // a scanner error code; Line() and Column() are then the error's place.
    int Tokenize(std::wstring_view text);
    void Clear();

    const std::vector<SToken>& Tokens() const { return tokens_; }
    int32_t Line() const { return line_; }
    int32_t Column() const { return column_; }

    // The number rules on a lower-cased number text; 0 or an error code.
    static int ConvertNumber(std::wstring_view text, SToken& token);
    // A letter of any script (the alphabetic property).
    static bool IsLetter(wchar_t c);

private:
    // Reads one token into `token`: 0 with a kind (YXS_TK_EOF at the end,
    // YXS_TK_COMMENT for a comment) or an error code.
    int NextToken(SToken& token);
    wchar_t Peek(size_t ahead = 0) const;
    void Advance();
    bool AtEnd() const { return pos_ >= text_.size(); }
    bool StartsWith(std::wstring_view word) const;

    std::wstring_view text_;
    size_t pos_ = 0;
    int32_t line_ = 0;
    int32_t column_ = 0;
    std::vector<SToken> tokens_;
};
