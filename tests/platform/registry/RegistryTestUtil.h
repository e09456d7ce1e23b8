/*
 * Helpers for tests that work on live registry keys: they write typed values, read them back with
 * status and type, and open or create keys. Take copies a key's whole subtree into plain values,
 * so that two keys can be compared with ==. Handles returned by Open and Create are the caller's
 * to close, while Take closes the child handles it opens itself. Failed expectations inside the
 * helpers are recorded without stopping the test.
 */
#pragma once

#include "platform/registry/RegistryControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace regtest {

// Counts bytes, not characters: with a two-byte wchar_t, L"ab" gives 6 bytes, or 4 without the
// terminator.
inline std::vector<BYTE> Bytes(const std::wstring& s, bool withTerminator = true) {
    size_t n = (s.size() + (withTerminator ? 1 : 0)) * sizeof(wchar_t);
    std::vector<BYTE> out(n);
    std::memcpy(out.data(), s.c_str(), n);
    return out;
}

inline LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
    auto b = Bytes(text);
    return RegSetValueExW(key, name, 0, REG_SZ, b.data(), static_cast<DWORD>(b.size()));
}

inline LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD v) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
}

// The whole value, or an error code.
struct Read {
    LSTATUS status = ERROR_SUCCESS;
    DWORD type = 0;
    std::vector<BYTE> data;
    // An odd last byte is dropped by the division, and only one trailing terminator is removed, so
    // extra ones stay visible to a comparison.
    std::wstring Text() const {
        std::wstring s(data.size() / sizeof(wchar_t), L'\0');
        if (!s.empty()) std::memcpy(s.data(), data.data(), s.size() * sizeof(wchar_t));
        if (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    }
};

// The first call fetches only type and size. If it fails, as for a missing value, data stays
// empty.
inline Read ReadValue(HKEY key, const wchar_t* name) {
    Read r;
    DWORD size = 0;
    r.status = RegQueryValueExW(key, name, nullptr, &r.type, nullptr, &size);
    if (r.status != ERROR_SUCCESS) return r;
    r.data.resize(size);
    r.status = RegQueryValueExW(key, name, nullptr, &r.type, r.data.data(), &size);
    r.data.resize(size);
    return r;
}

// Opens (KEY_ALL_ACCESS) or fails the test.
inline HKEY Open(HKEY root, const wchar_t* path) {
    HKEY k = nullptr;
    // EXPECT_EQ does not leave the function, so after a failure the caller gets a null handle.
    EXPECT_EQ(RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS) << "opening key";
    return k;
}

// An existing key is opened with its content intact, not emptied.
inline HKEY Create(HKEY root, const wchar_t* path) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS)
        << "creating key";
    return k;
}

// A key's whole content through the enumeration API, for comparisons.
struct Snapshot {
    std::wstring name;
    std::vector<std::tuple<std::wstring, DWORD, std::vector<BYTE>>> values;
    std::vector<Snapshot> children;
    // Compares recursively and in enumeration order; the root's name counts too, which is why Take
    // leaves it empty by default.
    bool operator==(const Snapshot&) const = default;
};

inline Snapshot Take(HKEY key, const std::wstring& name = L"") {
    Snapshot s;
    s.name = name;
    DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
    EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName,
                               &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    for (DWORD i = 0;; ++i) {
        // maxName leaves out the terminator, hence the extra character. The sizes are set again on
        // each pass because RegEnumValueW overwrites them.
        std::vector<wchar_t> n(maxName + 1);
        std::vector<BYTE> d(maxData + 1);
        DWORD cch = maxName + 1, cb = maxData + 1, type = 0;
        LSTATUS r = RegEnumValueW(key, i, n.data(), &cch, nullptr, &type, d.data(), &cb);
        if (r == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(r, ERROR_SUCCESS);
        if (r != ERROR_SUCCESS) break;
        d.resize(cb);
        s.values.emplace_back(std::wstring(n.data(), cch), type, d);
    }
    // Cross-checks the enumeration against the count the key reported beforehand.
    EXPECT_EQ(s.values.size(), values);
    for (DWORD i = 0;; ++i) {
        std::vector<wchar_t> n(maxSub + 1);
        DWORD cch = maxSub + 1;
        LSTATUS r = RegEnumKeyExW(key, i, n.data(), &cch, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(r, ERROR_SUCCESS);
        if (r != ERROR_SUCCESS) break;
        std::wstring childName(n.data(), cch);
        HKEY child = nullptr;
        EXPECT_EQ(RegOpenKeyExW(key, childName.c_str(), 0, KEY_READ, &child), ERROR_SUCCESS);
        if (!child) break;
        s.children.push_back(Take(child, childName));
        RegCloseKey(child);
    }
    EXPECT_EQ(s.children.size(), subKeys);
    return s;
}

} // namespace regtest
