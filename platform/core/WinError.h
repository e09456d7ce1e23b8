/*
 * Defines the numeric error codes and the arithmetic that connects their two forms. Plain Win32
 * codes are small positive numbers that travel through SetLastError and GetLastError. An HRESULT
 * packs a severity bit, a facility and a 16-bit code into a signed 32-bit value, so its sign alone
 * tells failure from success. HRESULT_FROM_WIN32 turns the first form into the second.
 */
#pragma once
// Error codes, bit-exact with Windows: Win32 errors, HRESULTs and the facility
// codes of DirectShow (VFW_*), Windows Media (NS_*) and Media Foundation (MF_*).

#include "platform/core/WinTypes.h"

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
// The shift copies the sign bit downwards and the mask removes those copies: 0x80070005 gives
// 0xFFFF8007, then 7.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)
// MAKE_HRESULT(1, 7, 5) gives 0x80070005, the value of E_ACCESSDENIED. The fields are not masked,
// so a code above 0xFFFF would spill into the facility.
#define MAKE_HRESULT(sev, fac, code) \
    static_cast<HRESULT>((static_cast<DWORD>(sev) << 31) | (static_cast<DWORD>(fac) << 16) | static_cast<DWORD>(code))
#define FACILITY_WIN32 7
#define FACILITY_ITF 4
// Zero stays S_OK, and a value with the top bit set passes unchanged, so converting an HRESULT
// again does no harm. Otherwise the low 16 bits are wrapped: 2 becomes 0x80070002.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD x) {
    return static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)
                                        : static_cast<HRESULT>((x & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000);
}

// Win32 errors
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_NOT_READY 21L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_ENVVAR_NOT_FOUND 203L
#define ERROR_MORE_DATA 234L
// 258 is 0x102, the same number a timed-out wait returns.
#define WAIT_TIMEOUT_ERROR 258L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_DIRECTORY 267L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_TIMEOUT 1460L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_KEY_DELETED 1018L
#define ERROR_CANCELLED 1223L
#define ERROR_NOT_FOUND 1168L

// Generic HRESULTs
#define S_OK static_cast<HRESULT>(0)
// Positive, so SUCCEEDED accepts it; code that must tell it from S_OK has to compare the value.
#define S_FALSE static_cast<HRESULT>(1)
// The cast matters: the bare literal is unsigned and would not test as negative.
#define E_UNEXPECTED static_cast<HRESULT>(0x8000FFFF)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001)
// The Win32 code 14 wrapped in facility 7; E_INVALIDARG wraps 87, E_HANDLE 6 and E_ACCESSDENIED 5
// in the same way.
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000E)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002)
#define E_POINTER static_cast<HRESULT>(0x80004003)
#define E_HANDLE static_cast<HRESULT>(0x80070006)
#define E_ABORT static_cast<HRESULT>(0x80004004)
#define E_FAIL static_cast<HRESULT>(0x80004005)
#define E_ACCESSDENIED static_cast<HRESULT>(0x80070005)
#define E_PENDING static_cast<HRESULT>(0x8000000A)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE static_cast<HRESULT>(0x80040111)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0)
#define CO_E_CLASSSTRING static_cast<HRESULT>(0x800401F3)
#define CO_E_DLLNOTFOUND static_cast<HRESULT>(0x800401F8)
#define CO_E_ERRORINDLL static_cast<HRESULT>(0x800401F9)
#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106)
#define DISP_E_UNKNOWNNAME static_cast<HRESULT>(0x80020006)
#define DISP_E_MEMBERNOTFOUND static_cast<HRESULT>(0x80020003)
#define DISP_E_TYPEMISMATCH static_cast<HRESULT>(0x80020005)
#define DISP_E_BADPARAMCOUNT static_cast<HRESULT>(0x8002000E)
#define DISP_E_BADVARTYPE static_cast<HRESULT>(0x80020008)
#define DISP_E_OVERFLOW static_cast<HRESULT>(0x8002000A)
// The STG codes use facility 3, so HRESULT_FROM_WIN32 does not yield them, even where the low part
// matches a Win32 code: 0x70 is 112, ERROR_DISK_FULL.
#define STG_E_INVALIDFUNCTION static_cast<HRESULT>(0x80030001)
#define STG_E_FILENOTFOUND static_cast<HRESULT>(0x80030002)
#define STG_E_ACCESSDENIED static_cast<HRESULT>(0x80030005)
#define STG_E_INVALIDPOINTER static_cast<HRESULT>(0x80030009)
#define STG_E_MEDIUMFULL static_cast<HRESULT>(0x80030070)
#define STG_E_READFAULT static_cast<HRESULT>(0x8003001E)
#define STG_E_WRITEFAULT static_cast<HRESULT>(0x8003001D)
#define STG_E_INVALIDPARAMETER static_cast<HRESULT>(0x80030057)
// A plain code despite its prefix: being positive, it passes SUCCEEDED until it is wrapped, as
// 0x800706A9.
#define RPC_S_INVALID_STRING_UUID 1705L
#define RPC_S_OK 0L

// Read the error right after the failing call, before another call can replace it.
DWORD GetLastError();
void SetLastError(DWORD error);
