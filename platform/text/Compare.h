#pragma once
// String comparison: the locale-aware Windows calls over ICU collation for the
// user's locale (LANG), and ordinal case-insensitive comparison.

#include "platform/core/WinTypes.h"

#include <string>
#include <string_view>

// Each guarded alone: other layers define some of the same names.
#ifndef NORM_IGNORECASE
#define NORM_IGNORECASE 0x00000001
#endif
#ifndef NORM_IGNORENONSPACE
#define NORM_IGNORENONSPACE 0x00000002
#endif
#ifndef NORM_IGNORESYMBOLS
#define NORM_IGNORESYMBOLS 0x00000004
#endif
#ifndef SORT_DIGITSASNUMBERS
#define SORT_DIGITSASNUMBERS 0x00000008
#endif
#ifndef LINGUISTIC_IGNORECASE
#define LINGUISTIC_IGNORECASE 0x00000010
#endif
#ifndef LINGUISTIC_IGNOREDIACRITIC
#define LINGUISTIC_IGNOREDIACRITIC 0x00000020
#endif
#ifndef SORT_STRINGSORT
#define SORT_STRINGSORT 0x00001000
#endif
#ifndef NORM_IGNOREKANATYPE
#define NORM_IGNOREKANATYPE 0x00010000
#endif
#ifndef NORM_IGNOREWIDTH
#define NORM_IGNOREWIDTH 0x00020000
#endif
#ifndef NORM_LINGUISTIC_CASING
#define NORM_LINGUISTIC_CASING 0x08000000
#endif
#ifndef CSTR_LESS_THAN
#define CSTR_LESS_THAN 1
#endif
#ifndef CSTR_EQUAL
#define CSTR_EQUAL 2
#endif
#ifndef CSTR_GREATER_THAN
#define CSTR_GREATER_THAN 3
#endif
#ifndef LOCALE_NEUTRAL
#define LOCALE_NEUTRAL 0x0000
#endif
#ifndef LOCALE_INVARIANT
#define LOCALE_INVARIANT 0x007F
#endif
#ifndef LOCALE_USER_DEFAULT
#define LOCALE_USER_DEFAULT 0x0400
#endif
#ifndef LOCALE_SYSTEM_DEFAULT
#define LOCALE_SYSTEM_DEFAULT 0x0800
#endif
#ifndef LOCALE_CUSTOM_DEFAULT
#define LOCALE_CUSTOM_DEFAULT 0x0C00
#endif
#ifndef LOCALE_NAME_USER_DEFAULT
#define LOCALE_NAME_USER_DEFAULT nullptr
#endif
#ifndef LOCALE_NAME_INVARIANT
#define LOCALE_NAME_INVARIANT L""
#endif
#ifndef LOCALE_NAME_SYSTEM_DEFAULT
#define LOCALE_NAME_SYSTEM_DEFAULT L"!x-sys-default-locale"
#endif

namespace vek::text {
// Ordinal comparison after simple upper-casing of each character, the same for
// every locale (CompareStringOrdinal with ignoreCase): <0, 0 or >0.
int CompareNoCase(std::wstring_view a, std::wstring_view b);
// CompareStringW on views: CSTR_LESS_THAN, CSTR_EQUAL, CSTR_GREATER_THAN, or 0
// for bad flags or an unknown locale (with the Windows error set).
int CompareLocale(std::wstring_view a, std::wstring_view b, DWORD flags, LCID locale = LOCALE_USER_DEFAULT);
// The ICU locale of the user (LC_ALL, LC_COLLATE, LANG; "" for C/POSIX).
std::string UserCollationLocale();
} // namespace vek::text

// A negative count means a NUL-terminated string.
int CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int cchA, LPCWSTR b, int cchB);
int CompareStringEx(LPCWSTR localeName, DWORD flags, LPCWSTR a, int cchA, LPCWSTR b, int cchB,
                    void* versionInformation, void* reserved, LPARAM sortHandle);
int CompareStringOrdinal(LPCWSTR a, int cchA, LPCWSTR b, int cchB, BOOL ignoreCase);
// CompareStringW for the user's locale minus 2; a null pointer sorts first.
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
// The C runtime's comparisons: code point order after simple lower-casing.
int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count);
