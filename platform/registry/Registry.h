#pragma once
// The registry API with Windows names, arguments and results, over the
// emulated hives of RegistryStore (persisted per user, see RegistryControl.h).
//
// Sizes of string data. Our wchar_t is 4 bytes, and string values are stored
// as arrays of wchar_t: a REG_SZ holding "abc" is 4 * sizeof(wchar_t) = 16
// bytes including its terminator. Every byte count of the W functions
// (RegSetValueExW's cbData, RegQueryValueExW's *lpcbData, the maximum data size
// of RegQueryInfoKeyW) is in these bytes, so a caller dividing by
// sizeof(wchar_t) gets characters, as a Windows caller dividing by
// sizeof(WCHAR) does. The A functions count bytes of the ANSI code page.
// Name lengths (key and value names) are in characters, without the
// terminator, as on Windows.

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

// Predefined keys: the Windows values, sign-extended as on 64-bit Windows, so
// that a predefined key is negative as a signed 32-bit value.
#define VEK_PREDEFINED_HKEY(v) (reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(v))))
#define HKEY_CLASSES_ROOT VEK_PREDEFINED_HKEY(0x80000000)
#define HKEY_CURRENT_USER VEK_PREDEFINED_HKEY(0x80000001)
#define HKEY_LOCAL_MACHINE VEK_PREDEFINED_HKEY(0x80000002)
#define HKEY_USERS VEK_PREDEFINED_HKEY(0x80000003)
#define HKEY_PERFORMANCE_DATA VEK_PREDEFINED_HKEY(0x80000004)
#define HKEY_CURRENT_CONFIG VEK_PREDEFINED_HKEY(0x80000005)
#define HKEY_DYN_DATA VEK_PREDEFINED_HKEY(0x80000006)

// Value types.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_RESOURCE_LIST 8u
#define REG_FULL_RESOURCE_DESCRIPTOR 9u
#define REG_RESOURCE_REQUIREMENTS_LIST 10u
#define REG_QWORD 11u
#define REG_QWORD_LITTLE_ENDIAN 11u

// Access rights.
#ifndef DELETE
#define DELETE 0x00010000u
#endif
#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000u
#endif
#ifndef WRITE_DAC
#define WRITE_DAC 0x00040000u
#endif
#ifndef WRITE_OWNER
#define WRITE_OWNER 0x00080000u
#endif
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000u
#endif
#ifndef STANDARD_RIGHTS_READ
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#define STANDARD_RIGHTS_ALL 0x001F0000u
#endif
#ifndef MAXIMUM_ALLOWED
#define MAXIMUM_ALLOWED 0x02000000u
#endif
#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#endif
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_WOW64_RES 0x0300u
#define KEY_READ                                                                                             \
    ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE)
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE)
#define KEY_EXECUTE (KEY_READ & ~SYNCHRONIZE)
#define KEY_ALL_ACCESS                                                                                       \
    ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS |  \
      KEY_NOTIFY | KEY_CREATE_LINK) &                                                                        \
     ~SYNCHRONIZE)

// Options and dispositions.
#define REG_OPTION_RESERVED 0x00000000u
#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_OPTION_VOLATILE 0x00000001u
#define REG_OPTION_CREATE_LINK 0x00000002u
#define REG_OPTION_BACKUP_RESTORE 0x00000004u
#define REG_OPTION_OPEN_LINK 0x00000008u
#define REG_CREATED_NEW_KEY 0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u
#define REG_MUI_STRING_TRUNCATE 0x00000001u

// Error codes the registry reports that the core list lacks.
#ifndef ERROR_NOACCESS
#define ERROR_NOACCESS 998L
#endif

// Wide forms.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LSTATUS RegCloseKey(HKEY hKey);
LSTATUS RegFlushKey(HKEY hKey);
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);
// Legacy forms: the default value of a subkey, REG_SZ only; sizes in bytes.
LSTATUS RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, LONG* lpcbData);
LSTATUS RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD cbData);
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Fails with ERROR_ACCESS_DENIED while the key has subkeys; an empty subkey
// name deletes hKey itself.
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// With a subkey: deletes it with everything below. Without (null or empty):
// deletes every value and subkey of hKey and keeps hKey.
LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                         LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                         LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                         LPDWORD lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime);
// Plain strings are returned as they are; indirect strings ("@module,-id")
// name resources that do not exist here and give ERROR_FILE_NOT_FOUND.
LSTATUS RegLoadMUIStringW(HKEY hKey, LPCWSTR pszValue, LPWSTR pszOutBuf, DWORD cbOutBuf, LPDWORD pcbData,
                          DWORD Flags, LPCWSTR pszDirectory);
// The shell's form of RegDeleteTree with a subkey (an empty or null subkey
// deletes hKey itself with everything below).
LSTATUS SHDeleteKeyW(HKEY hKey, LPCWSTR pszSubKey);

// ANSI forms: names and string data in the ANSI code page (GetACP()).
LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
LSTATUS RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);
LSTATUS RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, LONG* lpcbData);
LSTATUS RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData);
LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);
LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// Name lengths are counted in bytes of the ANSI code page, so that buffers
// sized from them hold every name.
LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME* lpftLastWriteTime);
LSTATUS SHDeleteKeyA(HKEY hKey, LPCSTR pszSubKey);

// The unsuffixed names are the wide forms.
inline LSTATUS RegOpenKeyEx(HKEY k, LPCWSTR s, DWORD o, REGSAM sam, PHKEY r) {
    return RegOpenKeyExW(k, s, o, sam, r);
}
inline LSTATUS RegOpenKey(HKEY k, LPCWSTR s, PHKEY r) {
    return RegOpenKeyW(k, s, r);
}
inline LSTATUS RegCreateKeyEx(HKEY k, LPCWSTR s, DWORD res, LPWSTR cls, DWORD opt, REGSAM sam,
                              const LPSECURITY_ATTRIBUTES sa, PHKEY r, LPDWORD disp) {
    return RegCreateKeyExW(k, s, res, cls, opt, sam, sa, r, disp);
}
inline LSTATUS RegCreateKey(HKEY k, LPCWSTR s, PHKEY r) {
    return RegCreateKeyW(k, s, r);
}
inline LSTATUS RegQueryValueEx(HKEY k, LPCWSTR n, LPDWORD res, LPDWORD t, LPBYTE d, LPDWORD cb) {
    return RegQueryValueExW(k, n, res, t, d, cb);
}
inline LSTATUS RegSetValueEx(HKEY k, LPCWSTR n, DWORD res, DWORD t, const BYTE* d, DWORD cb) {
    return RegSetValueExW(k, n, res, t, d, cb);
}
inline LSTATUS RegQueryValue(HKEY k, LPCWSTR s, LPWSTR d, LONG* cb) {
    return RegQueryValueW(k, s, d, cb);
}
inline LSTATUS RegSetValue(HKEY k, LPCWSTR s, DWORD t, LPCWSTR d, DWORD cb) {
    return RegSetValueW(k, s, t, d, cb);
}
inline LSTATUS RegDeleteValue(HKEY k, LPCWSTR n) {
    return RegDeleteValueW(k, n);
}
inline LSTATUS RegDeleteKey(HKEY k, LPCWSTR s) {
    return RegDeleteKeyW(k, s);
}
inline LSTATUS RegDeleteTree(HKEY k, LPCWSTR s) {
    return RegDeleteTreeW(k, s);
}
inline LSTATUS RegEnumKeyEx(HKEY k, DWORD i, LPWSTR n, LPDWORD cch, LPDWORD res, LPWSTR c, LPDWORD cchc,
                            FILETIME* ft) {
    return RegEnumKeyExW(k, i, n, cch, res, c, cchc, ft);
}
inline LSTATUS RegEnumValue(HKEY k, DWORD i, LPWSTR n, LPDWORD cch, LPDWORD res, LPDWORD t, LPBYTE d,
                            LPDWORD cb) {
    return RegEnumValueW(k, i, n, cch, res, t, d, cb);
}
inline LSTATUS RegQueryInfoKey(HKEY k, LPWSTR c, LPDWORD cchc, LPDWORD res, LPDWORD subKeys,
                               LPDWORD maxSubKey, LPDWORD maxClass, LPDWORD values, LPDWORD maxValueName,
                               LPDWORD maxValue, LPDWORD sd, FILETIME* ft) {
    return RegQueryInfoKeyW(k, c, cchc, res, subKeys, maxSubKey, maxClass, values, maxValueName, maxValue, sd,
                            ft);
}
inline LSTATUS RegLoadMUIString(HKEY k, LPCWSTR v, LPWSTR out, DWORD cb, LPDWORD pcb, DWORD f, LPCWSTR dir) {
    return RegLoadMUIStringW(k, v, out, cb, pcb, f, dir);
}
inline LSTATUS SHDeleteKey(HKEY k, LPCWSTR s) {
    return SHDeleteKeyW(k, s);
}
