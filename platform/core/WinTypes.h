/*
 * Gives Windows type names fixed sizes on a platform where long may be 64 bits wide, so that
 * structures and packed values keep their Windows layout. Integer aliases come first, then
 * handles, the macros that pack and split words, and the small structures for times and geometry.
 * Message parameters are as wide as a pointer and can carry either one or two packed 16-bit
 * halves. The assertions at the end stop the build if a size drifts.
 */
#pragma once
// Base types of the Windows API with their Windows sizes. Wide text is wchar_t
// (UTF-32 here); UTF-16 exists only at boundaries, through platform/text.

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using QWORD = uint64_t;
using BOOL = int32_t;
using BOOLEAN = uint8_t;
using CHAR = char;
using UCHAR = unsigned char;
using SHORT = int16_t;
using USHORT = uint16_t;
using INT = int32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using LONG64 = int64_t;
using ULONG64 = uint64_t;
using DWORD64 = uint64_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = size_t;
using SSIZE_T = ptrdiff_t;
using FLOAT = float;
using DOUBLE = double;

using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using HRESULT = int32_t;
using ATOM = WORD;
using LCID = DWORD;
using LANGID = WORD;
using COLORREF = DWORD;

using WCHAR = wchar_t;
using TCHAR = wchar_t;
using VOID = void;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPTSTR = wchar_t*;
using LPCTSTR = const wchar_t*;
using PBYTE = BYTE*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using LPBOOL = BOOL*;

// Opaque handles. Kernel objects (events, threads, processes, mappings) share
// HANDLE; windows, modules, keys and GDI objects have types of their own so the
// compiler keeps them apart.
using HANDLE = void*;
// Each use makes a separate struct, so passing an HWND where an HKEY is expected does not compile.
// Conversion to HANDLE is still implicit, since that is void*.
#define VEK_DECLARE_HANDLE(name) \
    struct name##__ {            \
        int unused;              \
    };                           \
    using name = name##__*
VEK_DECLARE_HANDLE(HWND);
VEK_DECLARE_HANDLE(HINSTANCE);
VEK_DECLARE_HANDLE(HKEY);
VEK_DECLARE_HANDLE(HMENU);
VEK_DECLARE_HANDLE(HICON);
VEK_DECLARE_HANDLE(HDC);
VEK_DECLARE_HANDLE(HBITMAP);
VEK_DECLARE_HANDLE(HBRUSH);
VEK_DECLARE_HANDLE(HPEN);
VEK_DECLARE_HANDLE(HFONT);
VEK_DECLARE_HANDLE(HRGN);
VEK_DECLARE_HANDLE(HPALETTE);
VEK_DECLARE_HANDLE(HMONITOR);
VEK_DECLARE_HANDLE(HACCEL);
VEK_DECLARE_HANDLE(HDROP);
VEK_DECLARE_HANDLE(HIMAGELIST);
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGDIOBJ = void*;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
// All bits set, not null, so a plain null test does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define MAX_PATH 260
// As a wait's time-out this means no limit; it is compared as a special value, not counted as
// milliseconds.
#define INFINITE 0xFFFFFFFFu

// The low part comes first: MAKEWORD(0x34, 0x12) is 0x1234.
#define MAKEWORD(a, b) static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8))
// MAKELONG(1, 2) is 0x00020001. The result is signed, so a high half of 0x8000 or more makes it
// negative.
#define MAKELONG(a, b) static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16))
#define LOWORD(l) static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff)
#define HIWORD(l) static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff)
#define LOBYTE(w) static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff)
#define HIBYTE(w) static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff)
// The step through DWORD stops sign extension: halves 0 and 0xFFFF give 0xFFFF0000 with the upper
// 32 bits clear on a 64-bit build.
#define MAKEWPARAM(l, h) static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h)))
#define MAKELPARAM(l, h) static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h)))
#define MAKELRESULT(l, h) static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h)))
// The cast to short restores the sign: 0xFFF6 is -10, as for a point left of the origin. LOWORD
// alone would give 65526.
#define GET_X_LPARAM(lp) static_cast<int>(static_cast<short>(LOWORD(lp)))
#define GET_Y_LPARAM(lp) static_cast<int>(static_cast<short>(HIWORD(lp)))

// Red is in the lowest byte: RGB(255, 128, 0) is 0x000080FF, the reverse of the usual RRGGBB
// order.
#define RGB(r, g, b) \
    static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 16))
#define GetRValue(rgb) LOBYTE(rgb)
#define GetGValue(rgb) LOBYTE(static_cast<WORD>(rgb) >> 8)
#define GetBValue(rgb) LOBYTE((rgb) >> 16)

// On a little-endian machine LowPart overlays the low half of QuadPart: LowPart 2 with HighPart 1
// reads as 0x100000002. The sign lives in HighPart.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

// Aligned for 32 bits only, so join the halves by shifting or through ULARGE_INTEGER instead of
// casting the pointer to a 64-bit one.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
// Months count from 1 and weekdays from 0 for Sunday, unlike struct tm, whose months start at 0.
struct SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

struct POINT {
    LONG x, y;
};
struct SIZE {
    LONG cx, cy;
};
// By convention right and bottom lie just outside the area, so the width is right - left without
// adding 1.
struct RECT {
    LONG left, top, right, bottom;
};
using LPPOINT = POINT*;
using LPSIZE = SIZE*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;
struct POINTS {
    SHORT x, y;
};

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(BOOL) == 4);
// Pointers travel through message parameters, so a narrower type would cut them.
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));
