#pragma once
// INI entries read through the private-profile functions, with file names
// taken relative to the program folder (or its per-user mirror, which is
// searched first).

#include <list>
#include <string>

namespace Yul {

// The value (at most 9999 characters), or the default. A name that does not
// begin with '/' is taken relative to the program folder.
std::wstring IniReadString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& defaultText, const std::wstring& fileName);
// Empties the list and fills it with the section's key names in file order
// (at most 31744 characters in all). Names as for IniReadString.
void IniReadSectionKeys(const std::wstring& fileName, std::list<std::wstring>& list,
                        const std::wstring& section);
// The same with the arguments of the settings code; the result is the number
// of names.
int IniReadSectionKeys(std::list<std::wstring>& list, const std::wstring& section,
                       const std::wstring& fileName);

// The value, empty when the file, section or key is missing (at most 9999
// characters). A name without '/' is a file of the program folder; other
// names are used as they are.
std::wstring AppIniReadString(const std::wstring& section, const std::wstring& key,
                              const std::wstring& fileName);
// The value's leading number, or the default when it is missing. Names as for
// AppIniReadString.
int AppIniReadInt(const std::wstring& section, const std::wstring& key, int defaultValue,
                  const std::wstring& fileName);

} // namespace Yul
