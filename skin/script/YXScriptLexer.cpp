/*
 * Cuts a script text into tokens, each stamped with the place where it starts. Tokenize calls
 * NextToken until the end or an error, dropping comments on the way. NextToken skips white space
 * and then tries keywords, comparisons, comments, single characters, strings, numbers and names in
 * that order, which settles spellings that share a beginning. All reading goes through Peek and
 * Advance, and Advance alone moves the position while scanning, so line and column stay in step
 * with it.
 */
#include "skin/script/YXScriptLexer.h"

#include <unicode/uchar.h>

namespace {

bool IsAsciiDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Characters that stand for themselves as tokens.
int32_t SingleCharKind(wchar_t c) {
    // NextToken tests the result as a condition, so YXS_TK_NONE has to be zero for other
    // characters to reach the string, number and name steps.
    switch (c) {
    case L'!':
        return YXS_TK_NOT;
    case L'%':
        return YXS_TK_PERCENT;
    case L'(':
        return YXS_TK_LPAREN;
    case L')':
        return YXS_TK_RPAREN;
    case L'*':
        return YXS_TK_STAR;
    case L'+':
        return YXS_TK_PLUS;
    case L',':
        return YXS_TK_COMMA;
    case L'-':
        return YXS_TK_MINUS;
    case L'/':
        return YXS_TK_SLASH;
    case L';':
        return YXS_TK_SEMICOLON;
    case L'=':
        return YXS_TK_ASSIGN;
    case L'[':
        return YXS_TK_LBRACKET;
    case L']':
        return YXS_TK_RBRACKET;
    case L'{':
        return YXS_TK_LBRACE;
    case L'}':
        return YXS_TK_RBRACE;
    default:
        return YXS_TK_NONE;
    }
}

// A fixed spelling and the token kind it yields.
struct Word {
    std::wstring_view text;
    int32_t kind;
};

// Keywords in the order they are tried.
constexpr Word kKeywords[] = {
    {L"if", YXS_TK_IF},         {L"else", YXS_TK_ELSE},     {L"while", YXS_TK_IF},
    {L"int", YXS_TK_INT},       {L"double", YXS_TK_DOUBLE}, {L"string", YXS_TK_STRING},
    {L"return", YXS_TK_RETURN}, {L"void", YXS_TK_VOID},     {L"for", YXS_TK_FOR},
};

// Two-character spellings come first; otherwise "<=" would be read as "<" and then "=".
constexpr Word kComparisons[] = {
    {L"==", YXS_TK_EQ}, {L"!=", YXS_TK_NE}, {L"<=", YXS_TK_LE},
    {L">=", YXS_TK_GE}, {L"<", YXS_TK_LT},  {L">", YXS_TK_GT},
};

} // namespace

bool YXScriptLexer::IsLetter(wchar_t c) {
    const auto cp = static_cast<uint32_t>(c);
    // Setting bit 0x20 folds ASCII upper case onto lower case: 'A' (0x41) becomes 0x61. The
    // neighbours '@' and '[' become 0x60 and 0x7B, just outside the range.
    if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
    if (cp > 0x10FFFF) return false;
    return u_isUAlphabetic(static_cast<UChar32>(cp));
}

void YXScriptLexer::Clear() {
    tokens_.clear();
    text_ = {};
    pos_ = 0;
    line_ = 0;
    column_ = 0;
}

// Past the end this gives NUL. Tokenize cuts the text at its first NUL, so the value cannot be
// mistaken for a real character.
wchar_t YXScriptLexer::Peek(size_t ahead) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : L'\0';
}

void YXScriptLexer::Advance() {
    if (AtEnd()) return;
    const wchar_t c = text_[pos_++];
    if (c == L'\n') {
        ++line_;
        column_ = 0;
    } else {
        // Columns count UTF-16 units: a character above U+FFFF is two.
        column_ += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
    }
}

bool YXScriptLexer::StartsWith(std::wstring_view word) const {
    // Advance stops at the end, so pos_ stays within the size and substr cannot throw; a remainder
    // shorter than the word compares unequal.
    return text_.substr(pos_, word.size()) == word;
}

int YXScriptLexer::Tokenize(std::wstring_view text) {
    const size_t nul = text.find(L'\0');
    text_ = nul == std::wstring_view::npos ? text : text.substr(0, nul);
    pos_ = 0;
    line_ = 0;
    column_ = 0;
    for (;;) {
        SToken token;
        const int err = NextToken(token);
        // Tokens read before the error stay in tokens_, and line_ and column_ stay where scanning
        // stopped.
        if (err) return err;
        if (token.kind == YXS_TK_EOF) return YXS_OK;
        if (token.kind != YXS_TK_COMMENT) tokens_.push_back(std::move(token));
    }
}

int YXScriptLexer::NextToken(SToken& token) {
    while (!AtEnd()) {
        const wchar_t c = Peek();
        if (c != L'\t' && c != L'\r' && c != L' ' && c != L'\n') break;
        Advance();
    }
    if (AtEnd()) {
        token.kind = YXS_TK_EOF;
        return YXS_OK;
    }
    // Taken before anything is consumed, so the place is the token's first character.
    token.line = line_;
    token.column = column_;

    for (const Word& w : kKeywords) {
        if (!StartsWith(w.text)) continue;
        // The next character must not continue a name: "if(" starts with a keyword, while "iffy"
        // falls through to the name step.
        const wchar_t after = Peek(w.text.size());
        if (IsLetter(after) || after == L'_' || IsAsciiDigit(after)) continue;
        for (size_t i = 0; i < w.text.size(); ++i)
            Advance();
        token.kind = w.kind;
        return YXS_OK;
    }
    for (const Word& w : kComparisons) {
        if (!StartsWith(w.text)) continue;
        for (size_t i = 0; i < w.text.size(); ++i)
            Advance();
        token.kind = w.kind;
        return YXS_OK;
    }
    if (StartsWith(L"/*")) {
        Advance();
        Advance();
        for (;;) {
            if (AtEnd()) return YXS_ERR_EOF_COMMENT;
            if (StartsWith(L"*/")) {
                Advance();
                Advance();
                token.kind = YXS_TK_COMMENT;
                return YXS_OK;
            }
            Advance();
        }
    }
    if (StartsWith(L"//")) {
        // The line feed is left for the white space loop of the next call.
        while (!AtEnd() && Peek() != L'\n')
            Advance();
        token.kind = YXS_TK_COMMENT;
        return YXS_OK;
    }

    // The character is consumed before it is classified, so the later steps start with pos_ one
    // past it.
    const wchar_t c = Peek();
    Advance();
    if (const int32_t kind = SingleCharKind(c)) {
        token.kind = kind;
        return YXS_OK;
    }
    if (c == L'"') {
        // No escapes: everything up to the next quote, line feeds included.
        const size_t start = pos_;
        while (!AtEnd() && Peek() != L'"')
            Advance();
        if (AtEnd()) {
            // An unterminated literal ends the text without a token.
            token.kind = YXS_TK_EOF;
            return YXS_OK;
        }
        token.text.assign(text_.substr(start, pos_ - start));
        Advance();
        token.kind = YXS_TK_STRING_LITERAL;
        return YXS_OK;
    }
    if (c == L'.' || IsAsciiDigit(c)) {
        std::wstring number(1, c);
        while (!AtEnd()) {
            const wchar_t n = Peek();
            // Letters and underscores are taken too, so "12ab" becomes one bad number instead of a
            // number followed by a name.
            if (!IsLetter(n) && !IsAsciiDigit(n) && n != L'_' && n != L'.') break;
            number.push_back(n);
            Advance();
        }
        // Only ASCII letters can become digits, so ASCII lower-casing is enough.
        for (wchar_t& ch : number)
            if (ch >= L'A' && ch <= L'Z') ch = static_cast<wchar_t>(ch - L'A' + L'a');
        return ConvertNumber(number, token);
    }
    if (IsLetter(c) || c == L'_') {
        const size_t start = pos_ - 1;
        while (!AtEnd()) {
            const wchar_t n = Peek();
            if (!IsLetter(n) && !IsAsciiDigit(n) && n != L'_') break;
            Advance();
        }
        token.text.assign(text_.substr(start, pos_ - start));
        token.kind = YXS_TK_IDENTIFIER;
        return YXS_OK;
    }
    return YXS_ERR_TOKEN;
}

// Accepts decimal, "0x" and "0b" texts, each with an optional point: "0x1.8" is 1 + 8/16 = 1.5 and
// "0b10.1" is 2.5. There is no exponent form; in "1e5" the e counts as digit 14 and is refused.
int YXScriptLexer::ConvertNumber(std::wstring_view text, SToken& token) {
    uint32_t base = 10;
    size_t i = 0;
    if (text.substr(0, 2) == L"0x") {
        base = 16;
        i = 2;
        if (text.size() == 2) return YXS_ERR_HEX;
    } else if (text.substr(0, 2) == L"0b") {
        base = 2;
        i = 2;
        if (text.size() == 2) return YXS_ERR_BINARY;
    }
    uint32_t whole = 0; // wraps like a 32-bit int
    // Built alongside the integer, since a point may still follow; it also keeps whole parts too
    // large for 32 bits.
    double real = 0.0;
    double scale = 1.0 / base;
    bool fraction = false;
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'.') {
            if (fraction) return YXS_ERR_REAL;
            fraction = true;
            continue;
        }
        uint32_t digit;
        if (c >= L'0' && c <= L'9')
            digit = static_cast<uint32_t>(c - L'0');
        else if (c >= L'a' && c <= L'f')
            digit = static_cast<uint32_t>(c - L'a' + 10);
        else
            return YXS_ERR_DECIMAL;
        // Letters a to f were decoded whatever the base, so this check is what refuses "12a": 10
        // is not below base 10.
        if (digit >= base) return YXS_ERR_DECIMAL;
        if (!fraction) {
            whole = whole * base + digit;
            real = real * base + digit;
        } else {
            real += digit * scale;
            scale /= base;
        }
    }
    // The kind tells readers which union member was set; "1." is already a real literal.
    if (fraction) {
        token.kind = YXS_TK_REAL_LITERAL;
        token.value.d = real;
    } else {
        token.kind = YXS_TK_INT_LITERAL;
        token.value.i = static_cast<int32_t>(whole);
    }
    return YXS_OK;
}
