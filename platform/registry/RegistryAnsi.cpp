// The ANSI forms: names and string data converted between the ANSI code page
// and the wide storage form, everything else done by the wide functions.

#include "platform/registry/Registry.h"

#include "platform/registry/RegistryInternal.h"
#include "platform/registry/RegistryCapture.h"
#include "platform/text/TextConv.h"

#include <cstring>
#include <optional>

using namespace vek::registry::detail;
namespace capture = vek::registry::capture;

namespace {

// Conversions that keep embedded zeros (string data of REG_MULTI_SZ).
std::wstring AnsiToWide(std::string_view s) {
    // Splits at each zero, converts the pieces separately and puts the zeros back, so "a\0b\0"
    // gives a, zero, b, zero: four wide units. The last round converts the empty rest after the
    // final zero and adds nothing.
    std::wstring out;
    for (;;) {
        size_t z = s.find('\0');
        out += vek::text::CodePageToWide(CP_ACP, s.substr(0, z));
        // Must stand before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and
        // the loop would never end. The piece is appended first because substr(0, npos) is the
        // last piece and still has to be converted.
        if (z == std::string_view::npos) return out;
        out += L'\0';
        s.remove_prefix(z + 1);
    }
}

// The inverse of AnsiToWide, with the same splitting. One wide character may become several bytes,
// so callers take sizes from the result and not from the wide length.
std::string WideToAnsi(std::wstring_view w) {
    std::string out;
    for (;;) {
        size_t z = w.find(L'\0');
        out += vek::text::WideToCodePage(CP_ACP, w.substr(0, z));
        if (z == std::wstring_view::npos) return out;
        out += '\0';
        w.remove_prefix(z + 1);
    }
}

// A nullable narrow argument as a nullable wide one.
class WideArg {
public:
    explicit WideArg(LPCSTR s) {
        // A null argument leaves value_ unset, while an empty string becomes an empty wide string.
        // The wide functions thus still see which of the two the caller passed.
        if (s) value_ = AnsiToWide(s);
    }
    // The pointer belongs to this object, so the WideArg has to outlive the wide call that uses
    // it; the functions below hold it in a named local.
    LPCWSTR get() const { return value_ ? value_->c_str() : nullptr; }

private:
    std::optional<std::wstring> value_;
};

// Turns stored data into what an ANSI caller receives. Only string types change; the other types
// are returned byte for byte.
std::vector<BYTE> ToAnsiData(DWORD type, const std::vector<BYTE>& data) {
    if (!IsStringType(type)) return data;
    // The division keeps whole wide units only: with a four-byte wchar_t, 7 bytes give one unit
    // and the last 3 are dropped.
    std::wstring units(data.size() / sizeof(wchar_t), L'\0');
    if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * sizeof(wchar_t));
    std::string bytes = WideToAnsi(units);
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// Copies data for the caller; string data without a terminator gets one when
// there is room, as Windows' ANSI functions do.
void CopyData(DWORD type, const std::vector<BYTE>& bytes, LPBYTE out, DWORD room) {
    // The caller has already checked that room is at least bytes.size(). An empty vector may have
    // a null data pointer, which memcpy must not be given.
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    // For "abc" stored without a terminator, a room of 4 gets a zero at out[3], while a room of 3
    // gets none. The callers report bytes.size() in both cases, so the added zero is not counted.
    if (IsStringType(type) && bytes.size() < room && (bytes.empty() || bytes.back() != 0))
        out[bytes.size()] = 0;
}

} // namespace

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    // One of the two write rights is enough. KEY_READ contains neither, so such an open goes on to
    // the real key.
    if (capture::Active() && (samDesired & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)))
        return capture::OpenCaptureKey(phkResult);
    // The name conversion allocates, so it runs inside Guarded, which turns a failed allocation
    // into ERROR_NOT_ENOUGH_MEMORY.
    return Guarded([&]() -> LSTATUS {
        WideArg sub(lpSubKey);
        return RegOpenKeyExW(hKey, sub.get(), ulOptions, samDesired, phkResult);
    });
}

LSTATUS RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    // This form has no access mask to tell reading from writing, so every open is captured.
    if (capture::Active()) return capture::OpenCaptureKey(phkResult);
    return Guarded([&]() -> LSTATUS {
        WideArg sub(lpSubKey);
        return RegOpenKeyW(hKey, sub.get(), phkResult);
    });
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR, DWORD dwOptions, REGSAM samDesired,
                        const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
    if (capture::Active()) return capture::OpenCaptureKey(phkResult);
    return Guarded([&]() -> LSTATUS {
        WideArg sub(lpSubKey);
        // The caller's class string is dropped here; the query and enumeration functions below
        // report an empty class to match.
        return RegCreateKeyExW(hKey, sub.get(), Reserved, nullptr, dwOptions, samDesired,
                               lpSecurityAttributes, phkResult, lpdwDisposition);
    });
}

LSTATUS RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    if (capture::Active()) return capture::OpenCaptureKey(phkResult);
    return Guarded([&]() -> LSTATUS {
        WideArg sub(lpSubKey);
        return RegCreateKeyW(hKey, sub.get(), phkResult);
    });
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
    // Only the capture key is answered here. Queries on predefined roots read the real registry
    // even during a capture.
    if (capture::Active() && capture::IsCaptureKey(hKey)) return capture::EmptyQuery(lpcbData);
    return Guarded([&]() -> LSTATUS {
        if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
        WideArg name(lpValueName);
        ValueCopy v;
        LSTATUS r = ReadValue(hKey, name.get(), v);
        // A query without a buffer for a missing value reports size 0 along with the error; with a
        // buffer, the caller's size is left alone.
        if (r == ERROR_FILE_NOT_FOUND && !lpData && lpcbData) *lpcbData = 0;
        if (r != ERROR_SUCCESS) return r;
        // The size is known only after conversion, so the value is read and converted whole even
        // when the caller asks just for its size.
        std::vector<BYTE> bytes = ToAnsiData(v.type, v.data);
        auto size = static_cast<DWORD>(bytes.size());
        // Written before the room check, so the type is also known when ERROR_MORE_DATA is
        // returned.
        if (lpType) *lpType = v.type;
        if (lpData) {
            // Text of three ASCII letters stored with its terminator needs 4 bytes. A room of 3
            // copies nothing, sets *lpcbData to 4 and lets the caller retry.
            if (*lpcbData < size) {
                *lpcbData = size;
                return ERROR_MORE_DATA;
            }
            // Needs the caller's original room, so it must run before *lpcbData is overwritten
            // with the size.
            CopyData(v.type, bytes, lpData, *lpcbData);
        }
        if (lpcbData) *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
    if (capture::Active() && capture::IsCaptureKeyOrRoot(hKey)) return ERROR_SUCCESS;
    return Guarded([&]() -> LSTATUS {
        if (!lpData && cbData) return ERROR_NOACCESS;
        WideArg name(lpValueName);
        if (!IsStringType(dwType) || !cbData)
            return RegSetValueExW(hKey, name.get(), Reserved, dwType, lpData, cbData);
        // The view is built from cbData, not from the first zero, so the inner zeros of
        // REG_MULTI_SZ and the terminator are converted too. No terminator is added if the caller
        // left it out.
        std::wstring wide = AnsiToWide(std::string_view(reinterpret_cast<const char*>(lpData), cbData));
        return RegSetValueExW(hKey, name.get(), Reserved, dwType, reinterpret_cast<const BYTE*>(wide.data()),
                              static_cast<DWORD>(wide.size() * sizeof(wchar_t)));
    });
}

LSTATUS RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, LONG* lpcbData) {
    if (capture::Active() && capture::IsCaptureKey(hKey)) return capture::EmptyQuery(lpcbData);
    return Guarded([&]() -> LSTATUS {
        if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
        HKEY key = hKey;
        // Records whether key was opened here and must be closed; otherwise it is the caller's own
        // handle.
        bool opened = false;
        if (lpSubKey && *lpSubKey) {
            // Asking only for KEY_QUERY_VALUE keeps this open out of the capture. RegOpenKeyA
            // would hand back the capture key on a capturing thread.
            LSTATUS r = RegOpenKeyExA(hKey, lpSubKey, 0, KEY_QUERY_VALUE, &key);
            if (r != ERROR_SUCCESS) return r;
            opened = true;
        }
        ValueCopy v;
        LSTATUS r = ReadValue(key, nullptr, v);
        // The value is already copied into v, so the key can be closed before the returns below.
        if (opened) RegCloseKey(key);
        std::vector<BYTE> bytes;
        DWORD type = REG_SZ;
        if (r == ERROR_SUCCESS) {
            bytes = ToAnsiData(v.type, v.data);
            type = v.type;
        } else if (r == ERROR_FILE_NOT_FOUND) {
            bytes.assign(1, 0); // a key without a default value reads as the empty string
        } else {
            return r;
        }
        auto size = static_cast<LONG>(bytes.size());
        if (lpData) {
            // The comparison is signed: a negative room is below every size and ends here, so the
            // cast to DWORD below never sees one.
            if (*lpcbData < size) {
                *lpcbData = size;
                return ERROR_MORE_DATA;
            }
            CopyData(type, bytes, reinterpret_cast<LPBYTE>(lpData), static_cast<DWORD>(*lpcbData));
        }
        if (lpcbData) *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD) {
    if (capture::Active() && capture::IsCaptureKeyOrRoot(hKey)) return ERROR_SUCCESS;
    return Guarded([&]() -> LSTATUS {
        // Null data is refused before AnsiToWide, whose view cannot be built from a null pointer.
        // The unnamed length is ignored: the text runs to its terminator.
        if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
        WideArg sub(lpSubKey);
        std::wstring data = AnsiToWide(lpData);
        return RegSetValueW(hKey, sub.get(), REG_SZ, data.c_str(), 0);
    });
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    if (capture::Active() && capture::IsCaptureKeyOrRoot(hKey)) return ERROR_SUCCESS;
    return Guarded([&]() -> LSTATUS {
        WideArg name(lpValueName);
        return RegDeleteValueW(hKey, name.get());
    });
}

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    if (capture::Active() && capture::IsCaptureKeyOrRoot(hKey)) return ERROR_SUCCESS;
    return Guarded([&]() -> LSTATUS {
        WideArg sub(lpSubKey);
        return RegDeleteKeyW(hKey, sub.get());
    });
}

LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
    // Gives no capture answer of its own, unlike RegDeleteKeyA; the call reaches the wide function
    // even during a capture.
    return Guarded([&]() -> LSTATUS {
        WideArg sub(lpSubKey);
        return RegDeleteTreeW(hKey, sub.get());
    });
}

LSTATUS SHDeleteKeyA(HKEY hKey, LPCSTR pszSubKey) {
    return Guarded([&]() -> LSTATUS {
        WideArg sub(pszSubKey);
        return SHDeleteKeyW(hKey, sub.get());
    });
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
    if (capture::Active() && capture::IsCaptureKey(hKey)) return ERROR_NO_MORE_ITEMS;
    return Guarded([&]() -> LSTATUS {
        if (!lpName || !lpcchName || lpReserved) return ERROR_INVALID_PARAMETER;
        std::wstring wide;
        FILETIME lastWrite{};
        LSTATUS r = ReadSubKeyName(hKey, dwIndex, wide, lastWrite);
        if (r != ERROR_SUCCESS) return r;
        std::string name = WideToAnsi(wide);
        // The terminator needs room too: "abc" requires 4. On failure *lpcchName stays as it was;
        // on success it becomes 3, without the terminator.
        if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
        std::memcpy(lpName, name.c_str(), name.size() + 1);
        *lpcchName = static_cast<DWORD>(name.size());
        // The class is always empty. Its terminator is written only if there is room, which has to
        // be tested before the count is zeroed.
        if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
        if (lpcchClass) *lpcchClass = 0;
        if (lpftLastWriteTime) *lpftLastWriteTime = lastWrite;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (capture::Active() && capture::IsCaptureKey(hKey)) return ERROR_NO_MORE_ITEMS;
    return Guarded([&]() -> LSTATUS {
        if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData))
            return ERROR_INVALID_PARAMETER;
        ValueCopy v;
        LSTATUS r = ReadValueAt(hKey, dwIndex, v);
        if (r != ERROR_SUCCESS) return r;
        std::string name = WideToAnsi(v.name);
        std::vector<BYTE> bytes = ToAnsiData(v.type, v.data);
        auto size = static_cast<DWORD>(bytes.size());
        if (lpType) *lpType = v.type;
        // Both buffers are checked before either is filled, so a short one leaves both untouched.
        // The data size is reported even when only the name was too long; the needed name length
        // is not.
        if (name.size() + 1 > *lpcchValueName || (lpData && *lpcbData < size)) {
            if (lpcbData) *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(lpValueName, name.c_str(), name.size() + 1);
        *lpcchValueName = static_cast<DWORD>(name.size());
        if (lpData) CopyData(v.type, bytes, lpData, *lpcbData);
        if (lpcbData) *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME* lpftLastWriteTime) {
    if (capture::Active() && capture::IsCaptureKey(hKey)) return ERROR_INVALID_HANDLE;
    return Guarded([&]() -> LSTATUS {
        if (lpReserved || (lpClass && !lpcchClass)) {
            // A query that asks for nothing tests the handle first, so a bad key reports its own
            // error ahead of ERROR_INVALID_PARAMETER.
            LSTATUS r = RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr);
            return r != ERROR_SUCCESS ? r : ERROR_INVALID_PARAMETER;
        }
        KeyInfo info;
        // The callback measures names in ANSI bytes, so the maxima suit narrow buffers. In a UTF-8
        // code page, "é" counts as 2, not 1.
        LSTATUS r = QueryKeyInfo(hKey, info, [](const std::wstring& n) { return WideToAnsi(n).size(); });
        if (r != ERROR_SUCCESS) return r;
        // Reading *lpcchClass is allowed because a class buffer without a count was turned away
        // above.
        if (lpClass && *lpcchClass) lpClass[0] = 0;
        if (lpcchClass) *lpcchClass = 0;
        if (lpcSubKeys) *lpcSubKeys = info.subKeys;
        if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = info.maxSubKeyLen;
        if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
        if (lpcValues) *lpcValues = info.values;
        if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = info.maxValueNameLen;
        if (lpcbMaxValueLen) *lpcbMaxValueLen = info.maxValueLen;
        // KeyInfo holds neither a class nor a security descriptor, so both lengths are always 0.
        if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
        if (lpftLastWriteTime) *lpftLastWriteTime = info.lastWrite;
        return ERROR_SUCCESS;
    });
}
