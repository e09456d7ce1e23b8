#pragma once
// Helpers of the wide API that the ANSI forms share.

#include "platform/registry/Registry.h"

#include <functional>
#include <string>
#include <vector>

namespace vek::registry::detail {

struct KeyInfo {
    DWORD subKeys = 0;
    DWORD maxSubKeyLen = 0;
    DWORD values = 0;
    DWORD maxValueNameLen = 0;
    DWORD maxValueLen = 0;
    FILETIME lastWrite{};
};

// Counts and maxima of a key; name lengths are measured by the callback.
LSTATUS QueryKeyInfo(HKEY key, KeyInfo& info, const std::function<size_t(const std::wstring&)>& measure);

// One value read whole: name, type and data (wide storage form).
struct ValueCopy {
    std::wstring name;
    DWORD type = 0;
    std::vector<BYTE> data;
};
LSTATUS ReadValue(HKEY key, const wchar_t* name, ValueCopy& out);
LSTATUS ReadValueAt(HKEY key, DWORD index, ValueCopy& out);
LSTATUS ReadSubKeyName(HKEY key, DWORD index, std::wstring& name, FILETIME& lastWrite);

inline bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

} // namespace vek::registry::detail

#include <new>

namespace vek::registry::detail {

// Runs an API body so that no exception leaves the library.
template <class F> LSTATUS Guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return ERROR_INVALID_FUNCTION;
    }
}

} // namespace vek::registry::detail
