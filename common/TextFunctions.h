#pragma once
// Small text helpers: command-line splitting, hexadecimal byte texts, sorting
// a list without case, an ANSI copy of a text and the current time as text.

#include "platform/core/WinTypes.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace Yul {

// Blanks, tabs, CR and LF separate arguments; "..." makes one argument with
// its blanks (a missing closing quote fails the split with -1 and an empty
// array). Quotes inside an unquoted argument are ordinary characters. The
// result is the number of arguments.
int SplitArguments(const std::wstring& text, std::vector<std::wstring>& arguments);
// "0a 1B" gives 0x0A 0x1B: blanks are removed, the array gets half the length
// in zero bytes, digit pairs fill it until the first character that is not a
// hexadecimal digit. A last unpaired digit is dropped.
void HexStringToBytes(const std::wstring& text, std::vector<BYTE>& bytes);
// Stable sort by the user's collation, ignoring case.
void SortStringListNoCase(std::list<std::wstring>& list);
// The text in the ANSI code page, zero-terminated, in at most 3 x its UTF-16
// length + 3 bytes; null when it does not fit or cannot be converted.
std::unique_ptr<char[]> WideToAnsiAlloc(const std::wstring& text);
// The local time formatted with strftime codes.
std::wstring FormatCurrentTime(const std::wstring& format);

} // namespace Yul
