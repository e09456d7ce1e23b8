/*
 * Implements the text primitives used to read settings and cue lines: trimming, ASCII-only case
 * folding, comparison without case, and number scanning in the scanf manner. ScanFormat hands its
 * %d conversions to ScanInt, and the comparisons fold one character at a time through the inline
 * AsciiLower. The functions share no state, and a scanner that fails leaves the number it could
 * not read untouched.
 */
#include "subtitle/TextUtil.h"

#include <climits>
#include <cmath>
#include <cwchar>

namespace vek::subtitle {

std::wstring AsciiLower(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out)
        c = AsciiLower(c);
    return out;
}

std::wstring AsciiUpper(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out)
        c = AsciiUpper(c);
    return out;
}

std::wstring TrimWhite(std::wstring_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsWhite(text[b]))
        ++b;
    while (e > b && IsWhite(text[e - 1]))
        --e;
    // Text made of white space alone leaves b equal to e, so the result is empty.
    return std::wstring(text.substr(b, e - b));
}

std::string TrimWhite(std::string_view text) {
    size_t b = 0, e = text.size();
    auto white = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (b < e && white(text[b]))
        ++b;
    while (e > b && white(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

bool StartsWithNoCaseAscii(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
    return true;
}

bool EqualsNoCaseAscii(std::wstring_view a, std::wstring_view b) {
    // With equal lengths established first, the prefix test covers the whole text.
    return a.size() == b.size() && StartsWithNoCaseAscii(a, b);
}

bool ScanInt(std::wstring_view text, int& value, size_t* used) {
    size_t i = 0;
    while (i < text.size() && IsWhite(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    const size_t digitsAt = i;
    long long v = 0;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
        // Growth stops once v reaches 10000000000, far from overflow, while i still passes the
        // remaining digits so that `used` ends behind the whole number.
        if (v < 10000000000LL) v = v * 10 + (text[i] - L'0');
        ++i;
    }
    if (i == digitsAt) return false;
    if (negative) v = -v;
    value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    if (used) *used = i;
    return true;
}

// `values` must have room for as many numbers as `format` has %d conversions.
int ScanFormat(std::wstring_view text, std::wstring_view format, int* values) {
    size_t t = 0;
    int count = 0;
    for (size_t f = 0; f < format.size(); ++f) {
        const wchar_t fc = format[f];
        if (IsWhite(fc)) {
            while (t < text.size() && IsWhite(text[t]))
                ++t;
            continue;
        }
        // A % without a following d is an ordinary character: "%d%,%d%" reads "100%,90%" as 100
        // and 90.
        if (fc == L'%' && f + 1 < format.size() && format[f + 1] == L'd') {
            size_t used = 0;
            if (!ScanInt(text.substr(t), values[count], &used)) return count;
            t += used;
            ++count;
            ++f;
            continue;
        }
        if (t >= text.size() || text[t] != fc) return count;
        ++t;
    }
    return count;
}

bool ScanHex(std::wstring_view text, uint32_t& value) {
    size_t i = 0;
    while (i < text.size() && IsWhite(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    auto hexValue = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    };
    // "0x" is skipped just when a hexadecimal digit follows; otherwise the 0 itself is the number,
    // so "0xg" gives 0.
    if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X') &&
        i + 2 < text.size() && hexValue(text[i + 2]) >= 0)
        i += 2;
    const size_t digitsAt = i;
    uint64_t v = 0;
    while (i < text.size() && hexValue(text[i]) >= 0) {
        if (v <= 0xFFFFFFFFull) v = v * 16 + static_cast<uint64_t>(hexValue(text[i]));
        ++i;
    }
    if (i == digitsAt) return false;
    if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
    uint32_t r = static_cast<uint32_t>(v);
    // The sign wraps modulo 2^32: "-1" gives 0xFFFFFFFF.
    if (negative) r = 0u - r;
    value = r;
    return true;
}

bool ScanFloat(std::wstring_view text, float& value) {
    // wcstof needs a terminating NUL, which a view does not guarantee.
    const std::wstring copy(text);
    wchar_t* end = nullptr;
    const float v = std::wcstof(copy.c_str(), &end);
    if (end == copy.c_str()) return false;
    value = v;
    return true;
}

std::wstring ColourMark(uint32_t rrggbb) {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring out = L"@@^";
    const uint32_t v = rrggbb & 0xFFFFFF;
    for (int shift = 20; shift >= 0; shift -= 4)
        out.push_back(digits[(v >> shift) & 0xF]);
    return out;
}

void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) {
    // An empty `from` would match without moving pos, and the loop would not end.
    if (from.empty()) return;
    std::wstring out;
    size_t pos = 0;
    for (;;) {
        const size_t hit = text.find(from, pos);
        if (hit == std::wstring::npos) break;
        out.append(text, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    // A hit moves pos past at least one character, so 0 means nothing was found and the text can
    // stay as it is.
    if (pos == 0) return;
    out.append(text, pos, std::wstring::npos);
    text.swap(out);
}

} // namespace vek::subtitle
