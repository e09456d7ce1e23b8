#pragma once
// The percent encodings of the utility library. Each has its own rule and its
// own users; they are kept apart on purpose.

#include <string>

namespace Yul {

// For URLs: the text in the ANSI code page, every byte 0x00-0x21 and 0x7F-0xFF
// written as "%XX" (upper case), the other bytes kept (so '"' and '~' stay),
// converted back with the thread's ANSI code page. Empty for an empty text.
std::wstring UrlEscapeAnsi(const std::wstring& text);
// The text in the ANSI code page; each double-byte character becomes two
// "%XX" groups and every other byte the character of the same value (0-255).
// Empty when the text cannot be converted.
std::wstring EscapeDoubleByteChars(const std::wstring& text);
// For URL queries: ASCII letters and digits kept, every other byte "%XX".
std::string PercentEncodeAscii(const std::string& text);

} // namespace Yul
