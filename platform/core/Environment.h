#pragma once
// Environment variables with Windows rules: names compare without case (an
// exact match wins), buffer sizes are counted as Windows counts them, and
// %NAME% expands. Values reach the process environment as UTF-8.

#include "platform/core/WinTypes.h"

#include <string>

// The value's length without the terminator, or the size needed with it when
// the buffer is too small (the buffer is then left alone); 0 with
// ERROR_ENVVAR_NOT_FOUND for a missing variable.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// A null value removes the variable. ERROR_INVALID_PARAMETER for an empty name
// or one holding '='.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
// The size of the result with its terminator, whether or not it fit. Unknown
// names stay as written ("%NOSUCH%"), as does a '%' without a partner.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);

namespace vek {
bool GetEnvironmentText(const std::wstring& name, std::wstring& value);
std::wstring ExpandEnvironmentText(const std::wstring& text);
} // namespace vek
