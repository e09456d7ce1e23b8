/*
 * Reads values and key names from INI files through the Windows profile functions. Each public
 * function first turns the file name into a path and then reads from it, keeping nothing between
 * calls. There are two rules for the path, and they differ only for relative names that contain a
 * folder.
 */
#include "common/IniFunctions.h"

#include "common/PathFunctions.h"

#include "platform/core/Folders.h"
#include "platform/profile/Profile.h"

#include <vector>

namespace Yul {
namespace {

// Capacities in characters, terminators included. A longer value arrives cut to 9998 characters.
constexpr DWORD kValueCapacity = 9999;
constexpr DWORD kKeyListCapacity = 31744;

std::wstring InProgramFolder(const std::wstring& fileName) {
    return vek::ProgramFileForReading(GetProgramFolder() + fileName);
}

// IniReadString and IniReadSectionKeys: anything but an absolute path lives in the program folder.
std::wstring ResolveIniName(const std::wstring& fileName) {
    if (!fileName.empty() && fileName[0] == L'/') return fileName;
    return InProgramFolder(fileName);
}

// AppIniReadString and AppIniReadInt: only a bare file name lives in the program folder.
std::wstring ResolveAppIniName(const std::wstring& fileName) {
    // "sub/a.ini" stays as it is here, while ResolveIniName places it in the program folder. Both
    // place "a.ini" there and leave "/x/a.ini" alone.
    if (fileName.find(L'/') != std::wstring::npos) return fileName;
    return InProgramFolder(fileName);
}

void ReadKeyNames(const std::wstring& path, const std::wstring& section, std::list<std::wstring>& list) {
    list.clear();
    std::vector<wchar_t> buffer(kKeyListCapacity, 0);
    // A null key asks for the names of all keys in the section, each ended by a NUL, with one more
    // NUL after the last.
    const DWORD n = GetPrivateProfileStringW(section.c_str(), nullptr, L"", buffer.data(), kKeyListCapacity,
                                             path.c_str());
    size_t at = 0;
    // For the names "a" and "bc" the offsets are 0 and 2, and the empty name at 5 ends the loop.
    while (at < n && buffer[at]) {
        std::wstring name(buffer.data() + at);
        at += name.size() + 1;
        list.push_back(std::move(name));
    }
}

std::wstring ReadValue(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                       const std::wstring& defaultText) {
    std::vector<wchar_t> buffer(kValueCapacity, 0);
    const DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultText.c_str(), buffer.data(),
                                             kValueCapacity, path.c_str());
    // Holds the default text when the key or the file is missing.
    return std::wstring(buffer.data(), n);
}

} // namespace

std::wstring IniReadString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& defaultText, const std::wstring& fileName) {
    return ReadValue(ResolveIniName(fileName), section, key, defaultText);
}

void IniReadSectionKeys(const std::wstring& fileName, std::list<std::wstring>& list,
                        const std::wstring& section) {
    ReadKeyNames(ResolveIniName(fileName), section, list);
}

// The list is replaced, not extended, so its size is the number of keys in this section alone.
int IniReadSectionKeys(std::list<std::wstring>& list, const std::wstring& section,
                       const std::wstring& fileName) {
    ReadKeyNames(ResolveIniName(fileName), section, list);
    return static_cast<int>(list.size());
}

// A missing key and an empty value both give an empty string.
std::wstring AppIniReadString(const std::wstring& section, const std::wstring& key,
                              const std::wstring& fileName) {
    return ReadValue(ResolveAppIniName(fileName), section, key, L"");
}

int AppIniReadInt(const std::wstring& section, const std::wstring& key, int defaultValue,
                  const std::wstring& fileName) {
    // The profile function returns an unsigned number; the cast restores negative ones, so a
    // default of -1 comes back as -1.
    return static_cast<int>(GetPrivateProfileIntW(section.c_str(), key.c_str(), defaultValue,
                                                  ResolveAppIniName(fileName).c_str()));
}

} // namespace Yul
