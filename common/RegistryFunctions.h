#pragma once
// Single registry values read and written in one call: each function opens the
// key, does its one operation and closes the key again. Failures are 0 (or
// false, an empty text or the default); nothing is reported otherwise.
// An empty value name is the key's default value. String data is the
// registry layer's wide text (see platform/registry/Registry.h).

#include "platform/core/WinTypes.h"

#include <string>

namespace Yul {

// The predefined root for "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
// "HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_PERFORMANCE_DATA",
// "HKEY_CURRENT_CONFIG" or "HKEY_DYN_DATA" (exactly so); null for any other.
HKEY RootKeyFromName(const std::wstring& rootName);

// ---- reads ----

// 1 when the value was read: its data, whatever its type, taken as text up to
// the first zero character. `view64` adds KEY_WOW64_64KEY.
int RegReadString(HKEY root, const std::wstring& subkey, const std::wstring& valueName, std::wstring& out,
                  BOOL view64 = FALSE);
// Under HKEY_CURRENT_USER; false with `out` set to the default when not read.
bool RegReadStringOrDefault(const std::wstring& subkey, const std::wstring& valueName, std::wstring& out,
                            const std::wstring& defaultText, BOOL view64 = FALSE);
int RegReadStringByRootName(const std::wstring& rootName, const std::wstring& subkey,
                            const std::wstring& valueName, std::wstring& out, BOOL view64 = FALSE);
// "ROOT\sub\key\ValueName": the root before the first '\', the value name after
// the last one, the subkey between them. 0 when the path has no '\'.
int RegReadStringByPath(const std::wstring& path, std::wstring& out, BOOL view64 = FALSE);
// As RegReadString in the default view.
int ReadRegistryString(HKEY root, const std::wstring& subkey, const std::wstring& valueName,
                       std::wstring& out);
int ReadClassesRootString(const std::wstring& subkey, const std::wstring& valueName, std::wstring& out);
// The default value of HKEY_CLASSES_ROOT\subkey; empty when there is none.
std::wstring GetClassesRootDefault(const std::wstring& subkey);
// Stores the default first, then reads at most 4 bytes of the value over it,
// whatever its type. 0 (default kept) when the value is missing or longer.
int RegReadDword(HKEY root, const std::wstring& subkey, const std::wstring& valueName, int* out,
                 int defaultValue);
// The value's data (any type) in a buffer from malloc, which the caller frees
// with free(). 0 when the key or value is missing or empty, or on failure.
int RegReadBinary(HKEY root, const std::wstring& subkey, const std::wstring& valueName, BYTE** buffer,
                  DWORD* size);

// ---- writes (the key and its missing parents are created) ----

int RegWriteString(HKEY root, const std::wstring& subkey, const std::wstring& valueName,
                   const std::wstring& text);
int RegWriteDword(HKEY root, const std::wstring& subkey, const std::wstring& valueName, DWORD value);
// REG_MULTI_SZ under HKEY_CURRENT_USER "SOFTWARE\QUINDLE\VEKPLAYER\OPTION": the
// text and one terminating zero.
int RegWriteOptionMultiString(const std::wstring& valueName, const std::wstring& text);
int RegDeleteValueByName(HKEY root, const std::wstring& subkey, const std::wstring& valueName);

} // namespace Yul
