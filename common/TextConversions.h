#pragma once
// The string routines the program uses on its wide texts: code-page and UTF-8
// conversions, formatting, trimming, splitting, replacing and comparing
// without regard to case. All return new strings unless they say otherwise.

#include "platform/core/WinTypes.h"
#include "platform/text/Format.h"

#include <list>
#include <span>
#include <string>
#include <string_view>

namespace Yul {

// MultiByteToWideChar / WideCharToMultiByte of the whole text; lossy like
// Windows (invalid bytes become replacement characters).
std::wstring WideFromCodePage(std::string_view text, UINT codePage);
std::string NarrowFromWide(std::wstring_view text, UINT codePage);
std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

// printf-style formatting with typed arguments (%s a wide string, %S or %hs a
// narrow one); a null format gives an empty text. See platform/text/Format.h.
std::wstring FormatTextArgs(const wchar_t* format, std::span<const vek::text::FormatArg> args);
template <class... Args> std::wstring FormatText(const wchar_t* format, const Args&... args) {
    const vek::text::FormatArg list[] = {vek::text::FormatArg(args)..., vek::text::FormatArg(0)};
    return FormatTextArgs(format, std::span<const vek::text::FormatArg>(list, sizeof...(Args)));
}
// Assigns the formatted text to `target`; the result is its length.
template <class... Args> int FormatInto(std::wstring& target, const wchar_t* format, const Args&... args) {
    target = FormatText(format, args...);
    return static_cast<int>(target.size());
}

// Every occurrence replaced, the search going on after each inserted
// replacement. An empty search text changes nothing.
std::wstring ReplaceAll(std::wstring_view text, std::wstring_view search, std::wstring_view replacement);
// Equal after the letters A-Z are lower-cased in both.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

// Whitespace: space, tab, line feed, vertical tab, form feed, carriage return,
// backspace and bell.
bool IsTrimSpace(wchar_t c);
void TrimLeft(std::wstring& text);
void TrimRight(std::wstring& text);
// The pieces between runs of delimiter characters, empty pieces left out.
std::list<std::wstring> SplitText(std::wstring_view text, std::wstring_view delimiters);

} // namespace Yul
