#pragma once
// Conversions between the program's wide strings (wchar_t, UTF-32), UTF-8,
// UTF-16 byte streams and the Windows code pages.

#include "platform/core/WinTypes.h"

#include <string>
#include <string_view>
#include <vector>

// Code page numbers as Windows names them.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF7 65000
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_COMPOSITECHECK 0x00000200
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

namespace vek::text {
std::wstring Utf8ToWide(std::string_view utf8); // invalid bytes become U+FFFD
std::string WideToUtf8(std::wstring_view wide);
std::wstring Utf16LeToWide(const void* bytes, size_t byteCount); // surrogate pairs joined
std::wstring Utf16BeToWide(const void* bytes, size_t byteCount);
std::vector<uint8_t> WideToUtf16Le(std::wstring_view wide); // no BOM, no terminator
std::u16string WideToUtf16(std::wstring_view wide);
std::wstring Utf16ToWide(std::u16string_view utf16);
// Bytes in a code page (CP_ACP resolved) to wide text and back; lossy like Windows.
std::wstring CodePageToWide(UINT codePage, std::string_view bytes);
std::string WideToCodePage(UINT codePage, std::wstring_view wide);

// CP_ACP, CP_THREAD_ACP, CP_OEMCP and CP_MACCP to the page they stand for; other
// numbers unchanged.
UINT ResolveCodePage(UINT codePage);
// A locale code set name ("UTF-8", "EUC-KR", "ISO-8859-1" ...) to its Windows
// code page; 65001 for names without one.
UINT CodePageFromCodeset(std::string_view codeset);
// True for the double-byte pages (932, 936, 949, 950).
bool IsDbcsCodePage(UINT codePage);
} // namespace vek::text

UINT GetACP(); // the locale's code set (65001 on UTF-8 systems); VEK_ACP overrides
UINT GetOEMCP();
BOOL IsValidCodePage(UINT codePage);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
BOOL IsDBCSLeadByte(BYTE testChar);
