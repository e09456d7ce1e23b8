// Token splitting and path joining of the streaming helper.

#include "vektvstrm/StrmTextFunctions.h"

namespace vektvstrm {

namespace strm_text_functions {

bool IsListBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Decodes an escape pair at `pos` (a backslash and the character after it);
// false when the pair is no escape.
bool TakeEscape(const std::wstring& text, size_t& pos, std::wstring& out) {
    // A backslash as the last character has no partner and is no escape. On false neither `pos`
    // nor `out` has changed, so the caller can take the backslash as an ordinary character.
    if (text[pos] != L'\\' || pos + 1 >= text.size()) return false;
    switch (text[pos + 1]) {
    case L'"': out += L'"'; break;
    case L'\\': out += L'\\'; break;
    case L'n': out += L'\n'; break;
    case L'r': out += L'\r'; break;
    default: return false;
    }
    pos += 2;
    return true;
}

int SplitCommaList(const std::wstring& text, std::vector<std::wstring>& tokens) {
    size_t pos = 0;
    const size_t end = text.size();
    while (pos < end) {
        // A comma is a separator only once a token exists. So ",a" gives an empty token and "a",
        // "a,,b" gives three tokens with an empty middle one, and "a," gives one.
        if (text[pos] == L',' && !tokens.empty()) {
            ++pos;
            if (pos >= end) break; // a trailing comma adds no token
        }
        std::wstring token;
        if (text[pos] == L'"') {
            ++pos;
            bool closed = false;
            while (pos < end) {
                // Escapes are tried before the quote test, so an escaped quote joins the token
                // instead of closing it.
                if (TakeEscape(text, pos, token)) continue;
                if (text[pos] == L'"') {
                    closed = true;
                    ++pos;
                    break;
                }
                token += text[pos++];
            }
            if (!closed) return -1;
            // Even a blank between the closing quote and the comma makes the list malformed.
            if (pos < end && text[pos] != L',') return -1;
        } else {
            while (pos < end && text[pos] != L',') token += text[pos++];
        }
        tokens.push_back(std::move(token));
    }
    return static_cast<int>(tokens.size());
}

// Empty text has no tokens, but text of blanks alone yields one empty token, because a token is
// stored before the end is tested.
int SplitBlankList(const std::wstring& text, std::vector<std::wstring>& tokens, bool noEscapes) {
    if (text.empty()) return 0;
    size_t pos = 0;
    const size_t end = text.size();
    for (;;) {
        while (pos < end && IsListBlank(text[pos])) ++pos;
        std::wstring token;
        if (pos < end && text[pos] == L'"') {
            ++pos;
            bool closed = false;
            while (pos < end) {
                if (!noEscapes && TakeEscape(text, pos, token)) continue;
                if (text[pos] == L'"') {
                    closed = true;
                    ++pos;
                    break;
                }
                token += text[pos++];
            }
            // Unlike in the comma list, text may follow the closing quote directly: "a"b gives the
            // two tokens a and b.
            if (!closed) return -1;
        } else {
            while (pos < end && !IsListBlank(text[pos])) token += text[pos++];
        }
        tokens.push_back(std::move(token));
        while (pos < end && IsListBlank(text[pos])) ++pos;
        if (pos >= end) break;
    }
    return static_cast<int>(tokens.size());
}

} // namespace strm_text_functions

int SplitTokens(const std::wstring& text, std::vector<std::wstring>& tokens, bool blankMode, bool noEscapes) {
    tokens.clear();
    const int count = blankMode ? strm_text_functions::SplitBlankList(text, tokens, noEscapes)
                                : strm_text_functions::SplitCommaList(text, tokens);
    // Drops the tokens read before the fault was met, so a caller never sees part of a malformed
    // list.
    if (count < 0) tokens.clear();
    return count;
}

std::wstring JoinWithSeparator(const std::wstring& first, const std::wstring& second, const std::wstring& separator) {
    std::wstring tail = second;
    // A second part that is just the separator counts as empty, whatever the separator's length;
    // the result then still ends with a separator.
    if (tail.empty() || tail == separator) {
        tail.clear();
    } else if (separator.size() == 1 && tail[0] == separator[0]) {
        tail.erase(0, 1);
    }
    // With a backslash as separator, "C:\a\" and "\b" give "C:\a\b". An empty `first` still gets
    // the separator in front of the tail.
    if (separator.size() == 1 && !first.empty() && first.back() == separator[0]) return first + tail;
    return first + separator + tail;
}

} // namespace vektvstrm
