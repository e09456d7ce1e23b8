/*
 * Wraps the platform text conversions and adds plain string helpers that work on wide characters
 * without a locale. The trimming functions change their argument in place, and the others build a
 * new string or only answer a question.
 */
#include "common/TextConversions.h"

#include "platform/text/TextConv.h"

namespace Yul {

std::wstring WideFromCodePage(std::string_view text, UINT codePage) {
    return vek::text::CodePageToWide(codePage, text);
}

std::string NarrowFromWide(std::wstring_view text, UINT codePage) {
    return vek::text::WideToCodePage(codePage, text);
}

std::string Utf8FromWide(std::wstring_view text) {
    return vek::text::WideToUtf8(text);
}

std::wstring WideFromUtf8(std::string_view text) {
    return vek::text::Utf8ToWide(text);
}

std::wstring FormatTextArgs(const wchar_t* format, std::span<const vek::text::FormatArg> args) {
    if (!format) return {};
    return vek::text::FormatPrintf(format, args);
}

std::wstring ReplaceAll(std::wstring_view text, std::wstring_view search, std::wstring_view replacement) {
    std::wstring result(text);
    // An empty search would match at every position, and the loop would not end with a non-empty
    // replacement.
    if (search.empty()) return result;
    size_t at = 0;
    while ((at = result.find(search, at)) != std::wstring::npos) {
        result.replace(at, search.size(), replacement);
        // Stepping over the inserted text keeps it from being searched again: "a" to "aa" turns
        // "aba" into "aabaa" and ends.
        at += replacement.size();
    }
    return result;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    // Only A-Z are folded, so accented letters must match exactly.
    auto lower = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? wchar_t(c + 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool IsTrimSpace(wchar_t c) {
    return c == L' ' || (c >= 7 && c <= 13);
}

void TrimLeft(std::wstring& text) {
    size_t n = 0;
    while (n < text.size() && IsTrimSpace(text[n]))
        ++n;
    text.erase(0, n);
}

void TrimRight(std::wstring& text) {
    size_t n = text.size();
    while (n > 0 && IsTrimSpace(text[n - 1]))
        --n;
    text.erase(n);
}

// Each round starts on a non-delimiter, so no piece can be empty: ",a,,b," split at "," gives "a"
// and "b". With no delimiters a non-empty text comes back as one piece.
std::list<std::wstring> SplitText(std::wstring_view text, std::wstring_view delimiters) {
    std::list<std::wstring> pieces;
    size_t at = text.find_first_not_of(delimiters);
    while (at != std::wstring_view::npos) {
        const size_t end = text.find_first_of(delimiters, at);
        if (end == std::wstring_view::npos) {
            pieces.emplace_back(text.substr(at));
            break;
        }
        pieces.emplace_back(text.substr(at, end - at));
        at = text.find_first_not_of(delimiters, end);
    }
    return pieces;
}

} // namespace Yul
