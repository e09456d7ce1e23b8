#pragma once
// GUIDs: the Windows layout, comparison, hashing and text forms.

#include "platform/core/WinTypes.h"

#include <cstring>
#include <functional>
#include <string>

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using UUID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline BOOL IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline BOOL IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

// Declares and defines a GUID constant; one translation unit per module holds
// the definitions (see each module's Guids.cpp).
#define VEK_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

template <>
struct std::hash<GUID> {
    size_t operator()(const GUID& g) const noexcept {
        uint64_t a, b;
        std::memcpy(&a, &g, 8);
        std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
        return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};

// Text forms. "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" upper case, as StringFromGUID2.
int StringFromGUID2(REFGUID guid, LPWSTR buffer, int cchMax);   // characters written incl. NUL, 0 if too small
HRESULT CLSIDFromString(LPCWSTR text, LPCLSID clsid);            // braced form; CO_E_CLASSSTRING on bad text
HRESULT IIDFromString(LPCWSTR text, LPGUID iid);
LONG UuidFromStringW(const wchar_t* text, UUID* uuid);           // unbraced form; RPC_S_INVALID_STRING_UUID
LONG UuidCreate(UUID* uuid);                                     // random (version 4)
HRESULT CoCreateGuid(GUID* guid);
std::wstring GuidToString(REFGUID guid);                         // braced, upper case
bool GuidFromString(const std::wstring& text, GUID& out);        // braced or not, either case

// RPC forms: unbraced, lower case, in a string the caller frees with RpcStringFree.
using RPC_STATUS = LONG;
using RPC_WSTR = wchar_t*;
using RPC_CSTR = unsigned char*;
RPC_STATUS UuidFromStringA(RPC_CSTR text, UUID* uuid);
RPC_STATUS UuidToStringW(const UUID* uuid, RPC_WSTR* text);
RPC_STATUS UuidToStringA(const UUID* uuid, RPC_CSTR* text);
RPC_STATUS RpcStringFreeW(RPC_WSTR* text);
RPC_STATUS RpcStringFreeA(RPC_CSTR* text);
// Version 1 (time-based) UUID whose last six bytes are the hardware address of
// the first network adapter; RPC_S_UUID_LOCAL_ONLY, with a random node, when
// there is none.
RPC_STATUS UuidCreateSequential(UUID* uuid);
