#pragma once
// Letter case of wide text: the Windows calls and std::wstring helpers. All use
// Unicode's simple (one character to one character) mappings, as Windows does,
// so lengths never change.

#include "platform/core/WinTypes.h"

#include <string>
#include <string_view>

namespace vek::text {
wchar_t ToUpper(wchar_t c);
wchar_t ToLower(wchar_t c);
std::wstring ToUpper(std::wstring_view text);
std::wstring ToLower(std::wstring_view text);
// Case folding for caseless matching (a key, not display text).
std::wstring FoldCase(std::wstring_view text);
} // namespace vek::text

// In place. As on Windows, a "pointer" below 0x10000 is a single character in
// the low word and the converted character comes back the same way.
LPWSTR CharUpperW(LPWSTR text);
LPWSTR CharLowerW(LPWSTR text);
// Converts `length` characters in place; returns the number processed.
DWORD CharUpperBuffW(LPWSTR text, DWORD length);
DWORD CharLowerBuffW(LPWSTR text, DWORD length);
