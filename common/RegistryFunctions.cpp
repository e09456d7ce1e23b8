/*
 * Reads and writes single registry values. The text readers end in one shared routine and the
 * writers in another; each call opens the key, does its work and closes it again, so no state is
 * kept between calls. Most results are 1 for success and 0 for any failure, without telling a
 * missing key from a missing value. Reading leaves the registry as it is, while writing creates a
 * missing key.
 */
#include "common/RegistryFunctions.h"

#include "platform/registry/Registry.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace Yul {
namespace {

// Closes the key on every path.
class KeyHolderRf {
public:
    KeyHolderRf() = default;
    ~KeyHolderRf() {
        if (key_) RegCloseKey(key_);
    }
    KeyHolderRf(const KeyHolderRf&) = delete;
    KeyHolderRf& operator=(const KeyHolderRf&) = delete;
    // For a single open or create call: a key already held would be overwritten without being
    // closed.
    HKEY* put() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// `extra` adds access flags, such as the one that selects the 64-bit view.
bool OpenForReading(HKEY root, const std::wstring& subkey, REGSAM extra, KeyHolderRf& key) {
    return RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | extra, key.put()) == ERROR_SUCCESS;
}

// Tries the existing key first and creates it, with any missing parents, only when that fails.
bool OpenForWriting(HKEY root, const std::wstring& subkey, KeyHolderRf& key) {
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_WRITE, key.put()) == ERROR_SUCCESS) return true;
    return RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                           key.put(), nullptr) == ERROR_SUCCESS;
}

// The value's data as text up to its first zero character.
int ReadText(HKEY root, const std::wstring& subkey, const std::wstring& valueName, std::wstring& out,
             REGSAM extra) {
    KeyHolderRf key;
    if (!OpenForReading(root, subkey, extra, key)) return 0;
    DWORD size = 0;
    // Asks for the size in bytes first. Data of size zero counts as not found, but a stored empty
    // string has its terminator and is found. `out` is unchanged whenever 0 is returned.
    if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size == 0)
        return 0;
    // Two spare characters: one for bytes that do not fill a whole character, one that is not
    // offered to the call and so stays zero. With 6 characters of data the buffer has 8 and the
    // call may fill 7.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, 0);
    DWORD read = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer.data()), &read) != ERROR_SUCCESS)
        return 0;
    const size_t chars = read / sizeof(wchar_t);
    // The search for the zero stops at the characters read, so data stored without a terminator is
    // taken whole. Of a REG_MULTI_SZ only the first string is returned.
    out.assign(buffer.data(), wcsnlen(buffer.data(), chars));
    return 1;
}

// `size` is in bytes and, for the string types, has to include the terminating zero.
int WriteValue(HKEY root, const std::wstring& subkey, const std::wstring& valueName, DWORD type,
               const void* data, DWORD size) {
    KeyHolderRf key;
    if (!OpenForWriting(root, subkey, key)) return 0;
    return RegSetValueExW(key.get(), valueName.c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
                   ERROR_SUCCESS
               ? 1
               : 0;
}

} // namespace

// The match is exact, including case; short forms such as "HKCU" give null, which callers must
// check before using the key.
HKEY RootKeyFromName(const std::wstring& rootName) {
    static const struct {
        const wchar_t* name;
        HKEY key;
    } kRoots[] = {{L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                  {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                  {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                  {L"HKEY_USERS", HKEY_USERS},
                  {L"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
                  {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
                  {L"HKEY_DYN_DATA", HKEY_DYN_DATA}};
    for (const auto& root : kRoots)
        if (rootName == root.name) return root.key;
    return nullptr;
}

int RegReadString(HKEY root, const std::wstring& subkey, const std::wstring& valueName, std::wstring& out,
                  BOOL view64) {
    return ReadText(root, subkey, valueName, out, view64 ? KEY_WOW64_64KEY : 0);
}

// Looks only under HKEY_CURRENT_USER. `out` is set in both cases; the result tells whether the
// text was stored, and a stored empty text does not bring in the default.
bool RegReadStringOrDefault(const std::wstring& subkey, const std::wstring& valueName, std::wstring& out,
                            const std::wstring& defaultText, BOOL view64) {
    if (RegReadString(HKEY_CURRENT_USER, subkey, valueName, out, view64)) return true;
    out = defaultText;
    return false;
}

int RegReadStringByRootName(const std::wstring& rootName, const std::wstring& subkey,
                            const std::wstring& valueName, std::wstring& out, BOOL view64) {
    const HKEY root = RootKeyFromName(rootName);
    if (!root) return 0;
    return RegReadString(root, subkey, valueName, out, view64);
}

// Splits at the first and last backslash: "HKEY_CURRENT_USER\Software\A\Name" gives the root,
// "Software\A" and "Name". A path ending in a backslash names the default value, and one without
// any backslash gives 0.
int RegReadStringByPath(const std::wstring& path, std::wstring& out, BOOL view64) {
    const size_t first = path.find(L'\\');
    if (first == std::wstring::npos) return 0;
    const size_t last = path.rfind(L'\\');
    const std::wstring subkey = first == last ? std::wstring() : path.substr(first + 1, last - first - 1);
    return RegReadStringByRootName(path.substr(0, first), subkey, path.substr(last + 1), out, view64);
}

int ReadRegistryString(HKEY root, const std::wstring& subkey, const std::wstring& valueName,
                       std::wstring& out) {
    return ReadText(root, subkey, valueName, out, 0);
}

int ReadClassesRootString(const std::wstring& subkey, const std::wstring& valueName, std::wstring& out) {
    return ReadRegistryString(HKEY_CLASSES_ROOT, subkey, valueName, out);
}

// The empty value name stands for the key's default value. A missing value and an empty one both
// give an empty text.
std::wstring GetClassesRootDefault(const std::wstring& subkey) {
    std::wstring value;
    if (!ReadClassesRootString(subkey, L"", value)) return {};
    return value;
}

int RegReadDword(HKEY root, const std::wstring& subkey, const std::wstring& valueName, int* out,
                 int defaultValue) {
    if (!out) return 0;
    *out = defaultValue;
    KeyHolderRf key;
    if (!OpenForReading(root, subkey, 0, key)) return 0;
    // Read into a local so that `out` keeps the default when the query fails, for instance because
    // the data is larger than four bytes.
    int value = defaultValue;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS)
        return 0;
    *out = value;
    return 1;
}

// On success the caller owns the buffer and must release it with std::free. On 0 neither output is
// touched, so there is nothing to free.
int RegReadBinary(HKEY root, const std::wstring& subkey, const std::wstring& valueName, BYTE** buffer,
                  DWORD* size) {
    if (!buffer || !size) return 0;
    KeyHolderRf key;
    if (!OpenForReading(root, subkey, 0, key)) return 0;
    DWORD needed = 0;
    if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, nullptr, nullptr, &needed) != ERROR_SUCCESS ||
        needed == 0)
        return 0;
    BYTE* data = static_cast<BYTE*>(std::malloc(needed));
    if (!data) return 0;
    DWORD read = needed;
    // Data that has grown since its size was asked no longer fits and makes this call fail.
    if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, nullptr, data, &read) != ERROR_SUCCESS) {
        std::free(data);
        return 0;
    }
    *buffer = data;
    *size = read;
    return 1;
}

int RegWriteString(HKEY root, const std::wstring& subkey, const std::wstring& valueName,
                   const std::wstring& text) {
    // One more character than the text, because the stored size includes the terminating zero.
    return WriteValue(root, subkey, valueName, REG_SZ, text.c_str(),
                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

int RegWriteDword(HKEY root, const std::wstring& subkey, const std::wstring& valueName, DWORD value) {
    return WriteValue(root, subkey, valueName, REG_DWORD, &value, sizeof value);
}

// The one zero added here is the end of the list, so the text must bring the zero after each
// string itself: "a", zero, "b", zero.
int RegWriteOptionMultiString(const std::wstring& valueName, const std::wstring& text) {
    return WriteValue(HKEY_CURRENT_USER, L"SOFTWARE\\QUINDLE\\VEKPLAYER\\OPTION", valueName, REG_MULTI_SZ,
                      text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

int RegDeleteValueByName(HKEY root, const std::wstring& subkey, const std::wstring& valueName) {
    KeyHolderRf key;
    // Opened without creating, so deleting from a missing key returns 0 and leaves no new key
    // behind.
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return 0;
    return RegDeleteValueW(key.get(), valueName.c_str()) == ERROR_SUCCESS ? 1 : 0;
}

} // namespace Yul
