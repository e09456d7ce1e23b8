#pragma once
// Small text readers shared by the online-content readers: numbers the way the
// C runtime reads them from the start of a text, comma-separated number lists,
// hexadecimal colours, 100-ns products that saturate instead of wrapping, and
// file-kind tests.

#include "platform/core/WinTypes.h"

#include <string>
#include <string_view>

namespace vek::online {

// The leading signed decimal number after blanks, as _wtoi64 reads it (0
// without digits), saturating at the 64-bit limits.
LONGLONG LeadingInt64(std::wstring_view text);
// The same clamped to 32 bits.
int LeadingInt(std::wstring_view text);
// Reads up to `count` numbers separated by `separator` the way "%d,%d" scans:
// each number may follow blanks and a sign; the scan stops at the first that
// does not read and leaves the rest of `out` unchanged. Returns how many were read.
int ScanIntList(std::wstring_view text, wchar_t separator, int* out, int count);
// Leading hexadecimal digits (after blanks, no prefix), 0 without any; the low
// 32 bits are kept.
DWORD LeadingHex(std::wstring_view text);
// A decimal fraction read from the start ("1.5"); 0 when none.
double LeadingDouble(std::wstring_view text);
// value × factor, saturating at the 64-bit limits.
LONGLONG SaturatingMultiply(LONGLONG value, LONGLONG factor);
// ASCII letters lowered, other characters unchanged.
std::wstring LowerAscii(std::wstring_view text);
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix);
// The lower-cased extension (with its dot) of the path's file name.
std::wstring LowerExtension(const std::wstring& path);
// The path names an existing file that is not a folder.
bool IsExistingFile(const std::wstring& path);
// Blanks (space, tab, CR, LF, VT, FF) removed at both ends.
std::wstring TrimWhite(std::wstring_view text);
std::wstring TrimWhiteRight(std::wstring_view text);

} // namespace vek::online
