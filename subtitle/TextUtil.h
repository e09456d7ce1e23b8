#pragma once
// Small text helpers of the subtitle readers: trimming, ASCII case, the
// scanf-style readings the formats are defined by, and colour marks.

#include <cstdint>
#include <string>
#include <string_view>

namespace vek::subtitle {

inline bool IsWhite(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}
inline wchar_t AsciiLower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
}
inline wchar_t AsciiUpper(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
}
std::wstring AsciiLower(std::wstring_view text);
std::wstring AsciiUpper(std::wstring_view text);
std::wstring TrimWhite(std::wstring_view text);
std::string TrimWhite(std::string_view text);
bool StartsWithNoCaseAscii(std::wstring_view text, std::wstring_view prefix);
bool EqualsNoCaseAscii(std::wstring_view a, std::wstring_view b);

// sscanf with literal characters, white space (any amount, also none) and %d
// conversions only; returns the number of conversions made before the first
// mismatch. Numbers beyond int are clamped.
int ScanFormat(std::wstring_view text, std::wstring_view format, int* values);
// "%x": white space, a sign and "0x" accepted; false when no digit follows.
bool ScanHex(std::wstring_view text, uint32_t& value);
// "%f".
bool ScanFloat(std::wstring_view text, float& value);
// "%d" at the start of `text`; the position after the number in `used`.
bool ScanInt(std::wstring_view text, int& value, size_t* used = nullptr);

// "@@^" and six lower-case hexadecimal digits of the colour's low 24 bits, the
// first two being the colour's bits 16-23.
std::wstring ColourMark(uint32_t rrggbb);
// Exchanges the lowest and the third byte (0x00BBGGRR <-> 0x00RRGGBB).
inline uint32_t SwapRedBlue(uint32_t v) {
    return ((v & 0xFF) << 16) | ((v >> 16) & 0xFF) | (v & 0xFF00FF00u);
}

// Replaces every occurrence of `from` (not empty) by `to`.
void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to);

} // namespace vek::subtitle
