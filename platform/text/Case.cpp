/*
 * Maps letter case one character at a time with ICU, both for wide strings returned as copies and
 * for Windows-style calls that change the caller's text in place. The single-character ToUpper and
 * ToLower do the mapping, and the small templates carry them over a string, a terminated buffer or
 * a counted one.
 */
#include "platform/text/Case.h"

#include <unicode/uchar.h>

namespace vek::text {
namespace {

bool IsCodePoint(wchar_t c) {
    // The unsigned cast turns a negative wchar_t into a large value, so one comparison rejects
    // both ends; such characters pass through unchanged.
    return static_cast<uint32_t>(c) <= 0x10FFFF;
}

template <typename Map> std::wstring MapEach(std::wstring_view text, Map map) {
    std::wstring out(text);
    for (wchar_t& c : out)
        c = map(c);
    return out;
}

} // namespace

wchar_t ToUpper(wchar_t c) {
    return IsCodePoint(c) ? static_cast<wchar_t>(u_toupper(static_cast<UChar32>(c))) : c;
}
wchar_t ToLower(wchar_t c) {
    return IsCodePoint(c) ? static_cast<wchar_t>(u_tolower(static_cast<UChar32>(c))) : c;
}

std::wstring ToUpper(std::wstring_view text) {
    return MapEach(text, [](wchar_t c) { return ToUpper(c); });
}
std::wstring ToLower(std::wstring_view text) {
    return MapEach(text, [](wchar_t c) { return ToLower(c); });
}

std::wstring FoldCase(std::wstring_view text) {
    return MapEach(text, [](wchar_t c) {
        return IsCodePoint(c) ? static_cast<wchar_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT))
                              : c;
    });
}

} // namespace vek::text

namespace {

template <typename Map> LPWSTR MapInPlace(LPWSTR text, Map map) {
    const auto value = reinterpret_cast<uintptr_t>(text);
    if (value < 0x10000) { // a single character, not a pointer
        if (value == 0) return nullptr;
        // The mask keeps the result in the low word, so it still reads as a character: 0x61 comes
        // back as 0x41.
        return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(map(static_cast<wchar_t>(value)) & 0xFFFF));
    }
    for (wchar_t* p = text; *p; ++p)
        *p = map(*p);
    return text;
}

template <typename Map> DWORD MapBuffer(LPWSTR text, DWORD length, Map map) {
    if (!text) return 0;
    // The count alone ends the loop; zeros inside the buffer do not stop it.
    for (DWORD i = 0; i < length; ++i)
        text[i] = map(text[i]);
    return length;
}

} // namespace

LPWSTR CharUpperW(LPWSTR text) {
    return MapInPlace(text, [](wchar_t c) { return vek::text::ToUpper(c); });
}
LPWSTR CharLowerW(LPWSTR text) {
    return MapInPlace(text, [](wchar_t c) { return vek::text::ToLower(c); });
}
DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
    return MapBuffer(text, length, [](wchar_t c) { return vek::text::ToUpper(c); });
}
DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
    return MapBuffer(text, length, [](wchar_t c) { return vek::text::ToLower(c); });
}
