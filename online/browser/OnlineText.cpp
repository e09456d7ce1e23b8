/*
 * Provides the text and number helpers behind the online code: lenient parsing, ASCII case
 * folding, trimming and overflow-proof multiplication. The decimal integer readers share one
 * scanner, which skips blanks, takes the leading number and ignores what follows. They clamp
 * out-of-range values to the limits of their type. The functions keep no state between calls.
 */
#include "online/browser/OnlineText.h"

#include "common/PathFunctions.h"

#include <climits>
#include <cmath>
#include <cwchar>
#include <cstdlib>

namespace vek::online {

namespace {

bool IsBlankChar(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

// Reads [blanks][sign]digits at `at`; false when no digit follows.
bool ReadSignedDecimal(std::wstring_view text, size_t& at, LONGLONG& value) {
    // Works on a copy of the position, so the caller's position and value stay unchanged on
    // failure.
    size_t i = at;
    while (i < text.size() && IsBlankChar(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    if (i >= text.size() || text[i] < L'0' || text[i] > L'9') return false;
    // Accumulate toward the sign so that LLONG_MIN reads exactly.
    LONGLONG v = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const int digit = text[i] - L'0';
        if (negative) {
            // The limit is tested before multiplying, because signed overflow is undefined. Once
            // clamped, the value stays at the limit while the remaining digits are still consumed.
            v = v < (LLONG_MIN + digit) / 10 ? LLONG_MIN : v * 10 - digit;
        } else {
            v = v > (LLONG_MAX - digit) / 10 ? LLONG_MAX : v * 10 + digit;
        }
    }
    value = v;
    at = i;
    return true;
}

} // namespace

LONGLONG LeadingInt64(std::wstring_view text) {
    size_t at = 0;
    LONGLONG value = 0;
    return ReadSignedDecimal(text, at, value) ? value : 0;
}

int LeadingInt(std::wstring_view text) {
    const LONGLONG v = LeadingInt64(text);
    // Clamps instead of truncating: "3000000000" gives 2147483647.
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Returns how many values were stored; later slots of out are left untouched. Blanks may follow a
// separator but not precede it: with a comma, "1, 2" yields two values and "1 ,2" only one.
int ScanIntList(std::wstring_view text, wchar_t separator, int* out, int count) {
    size_t at = 0;
    int read = 0;
    while (read < count) {
        if (read > 0) {
            if (at >= text.size() || text[at] != separator) break;
            ++at;
        }
        LONGLONG v = 0;
        if (!ReadSignedDecimal(text, at, v)) break;
        out[read++] = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    }
    return read;
}

// No prefix is recognised: "1Fz" gives 31, but "0x1F" stops at the "x" and gives 0.
DWORD LeadingHex(std::wstring_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlankChar(text[i])) ++i;
    DWORD v = 0;
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        int digit;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        else
            break;
        // Beyond eight digits the highest ones are shifted out, so "123456789" gives 0x23456789.
        v = (v << 4) | static_cast<DWORD>(digit);
    }
    return v;
}

double LeadingDouble(std::wstring_view text) {
    // Locale-independent: digits, one '.', digits, an optional exponent.
    std::string ascii;
    size_t i = 0;
    while (i < text.size() && IsBlankChar(text[i])) ++i;
    // At most 64 characters are collected; the rest is ignored.
    for (; i < text.size() && ascii.size() < 64; ++i) {
        const wchar_t c = text[i];
        if ((c >= L'0' && c <= L'9') || c == L'.' || c == L'+' || c == L'-' || c == L'e' || c == L'E')
            ascii.push_back(static_cast<char>(c));
        else
            break;
    }
    if (ascii.empty()) return 0;
    char* end = nullptr;
    // strtod takes the longest valid start, so "1.5-2" gives 1.5. An overflow such as "1e999" is
    // infinite and becomes 0 below.
    const double v = std::strtod(ascii.c_str(), &end);
    return std::isfinite(v) ? v : 0;
}

LONGLONG SaturatingMultiply(LONGLONG value, LONGLONG factor) {
    LONGLONG result = 0;
    // A zero factor can't overflow, so differing signs here mean a result that is too negative.
    if (__builtin_mul_overflow(value, factor, &result)) return (value < 0) != (factor < 0) ? LLONG_MIN : LLONG_MAX;
    return result;
}

std::wstring LowerAscii(std::wstring_view text) {
    std::wstring out(text);
    // Only A to Z change; accented and other letters stay as they are, whatever the locale.
    for (wchar_t& c : out)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    return out;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    // The length test comes first, so a text shorter than the prefix never matches.
    return text.size() >= prefix.size() && LowerAscii(text.substr(0, prefix.size())) == LowerAscii(prefix);
}

std::wstring LowerExtension(const std::wstring& path) {
    return LowerAscii(Yul::GetFileExtension(Yul::GetFileNameFromPath(path)));
}

bool IsExistingFile(const std::wstring& path) {
    return !path.empty() && Yul::FileExistsAtPath(path);
}

std::wstring TrimWhite(std::wstring_view text) {
    // Text made only of blanks leaves b equal to e and gives an empty string.
    size_t b = 0, e = text.size();
    while (b < e && IsBlankChar(text[b])) ++b;
    while (e > b && IsBlankChar(text[e - 1])) --e;
    return std::wstring(text.substr(b, e - b));
}

std::wstring TrimWhiteRight(std::wstring_view text) {
    size_t e = text.size();
    while (e > 0 && IsBlankChar(text[e - 1])) --e;
    return std::wstring(text.substr(0, e));
}

} // namespace vek::online
