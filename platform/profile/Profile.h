#pragma once
// The private-profile (INI file) API with Windows names and results.
//
// Files. A name starting with '/' is used as it is and a name holding a '/'
// is relative to the current folder. A bare file name, which Windows looks up
// in the Windows folder, is looked up in the per-user mirror
// $XDG_DATA_HOME/vek/ (~/.local/share/vek/) and then in the program folder
// (the running executable's folder); it is written to the per-user mirror,
// the place for everything the program would write into its own folder. A
// null name is "win.ini" by the same rule.
//
// Encodings. A file starting with FF FE is UTF-16LE (FE FF: UTF-16BE) and one
// starting with EF BB BF is UTF-8; they are written back the same way, BOM
// included. Any other file holds text in the ANSI code page (GetACP(), which
// VEK_ACP overrides); new files are created so. Lines the call does not change
// are written back byte for byte.
//
// Writes replace the file atomically (temporary file in the same folder,
// fsync, rename), serialised between processes by a lock on the folder, so a
// crash never leaves a truncated file and two writers never lose each other's
// changes. Line breaks in written names and values become spaces: they would
// otherwise split the line and change the file's structure.

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

#include <string>
#include <vector>

// Reading. Section and key names compare without case after blanks around
// them are trimmed. A null section lists the section names and a null key the
// keys of the section, each name followed by a zero and the list by another
// one; a list that does not fit is cut, ended by two zeros and nSize - 2 is
// returned. A single value that does not fit is cut and nSize - 1 returned.
// Values lose the blanks around them and one pair of enclosing quotes (' or ");
// a default loses its trailing blanks.
DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                               LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize, LPCSTR lpFileName);
// The value's leading number: decimal, or hexadecimal after "0x", octal after
// "0o", binary after "0b", with an optional sign; 32-bit wrap-around. nDefault
// when the key is missing or its value empty.
UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);
// Every "key=value" line of a section (lines without '=' as they are), as a list.
DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
DWORD GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);
DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName);
DWORD GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName);

// Writing. A null value deletes the key and a null key the whole section; a
// missing section is added at the end of the file and a missing key at the end
// of its section; the file is created when missing. Other lines and comments
// stay as they are.
BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName);
BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName);

// Replaces the whole content of an INI file with these entries, in this
// order, in one atomic write: the same file, by the same rules, as writing
// them one by one with WritePrivateProfileStringA into a new file (for stores
// that rewrite a whole file of many entries). Texts in the ANSI code page.
struct ProfileEntryA {
    std::string section;
    std::string key;
    std::string value;
};
BOOL ReplacePrivateProfileA(const std::vector<ProfileEntryA>& entries, LPCSTR lpFileName);

inline DWORD GetPrivateProfileString(LPCWSTR app, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size,
                                     LPCWSTR file) {
    return GetPrivateProfileStringW(app, key, def, out, size, file);
}
inline UINT GetPrivateProfileInt(LPCWSTR app, LPCWSTR key, INT def, LPCWSTR file) {
    return GetPrivateProfileIntW(app, key, def, file);
}
inline DWORD GetPrivateProfileSection(LPCWSTR app, LPWSTR out, DWORD size, LPCWSTR file) {
    return GetPrivateProfileSectionW(app, out, size, file);
}
inline DWORD GetPrivateProfileSectionNames(LPWSTR out, DWORD size, LPCWSTR file) {
    return GetPrivateProfileSectionNamesW(out, size, file);
}
inline BOOL WritePrivateProfileString(LPCWSTR app, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
    return WritePrivateProfileStringW(app, key, value, file);
}
