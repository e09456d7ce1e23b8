#include "common/RegistryExport.h"

#include "common/RegistryFunctions.h"
#include "common/TextConversions.h"

#include "platform/core/Files.h"
#include "platform/registry/Registry.h"
#include "platform/text/TextConv.h"
#include "platform/text/TextFile.h"

#include <cstring>
#include <vector>

namespace Yul {
namespace {

constexpr int kMaxDepth = 100; // levels below the start key
constexpr DWORD kMaxKeyNameLength = 2048;

class KeyHolder {
public:
    explicit KeyHolder(HKEY key = nullptr) : key_(key) {}
    ~KeyHolder() {
        if (key_) RegCloseKey(key_);
    }
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    HKEY* put() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_;
};

// A backslash becomes two, a double quote a backslash and a quote.
std::wstring EscapeScriptText(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"') out += L'\\';
        out += c;
    }
    return out;
}

std::wstring ByteList(const std::vector<BYTE>& bytes) {
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring out;
    out.reserve(bytes.size() * 3 + bytes.size() / 7);
    for (size_t i = 0; i < bytes.size(); ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
        out += L',';
        // The first line holds 22 bytes, each further line 21.
        if (i % 21 == 0 && i > 0 && i + 1 < bytes.size()) out += L"\\\n";
    }
    return out;
}

// String data as the file format wants it: UTF-16LE code units.
std::vector<BYTE> StringDataAsUtf16(const BYTE* data, DWORD size) {
    const size_t chars = size / sizeof(wchar_t);
    std::wstring text(chars, L'\0');
    if (chars) std::memcpy(text.data(), data, chars * sizeof(wchar_t));
    return vek::text::WideToUtf16Le(text);
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

class ScriptWriter {
public:
    std::wstring text = L"Windows Registry Editor Version 5.00";
    bool complete = true;

    void Error() {
        text += L"\n\nError\n";
        complete = false;
    }

    // One block: the key line and one line per value. False when the key or
    // its values cannot be read.
    bool KeyValues(HKEY parent, const std::wstring& name, const std::wstring& path) {
        KeyHolder key;
        if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return false;
        DWORD values = 0, maxName = 0, maxData = 0;
        if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                             &maxName, &maxData, nullptr, nullptr) != ERROR_SUCCESS)
            return false;
        text += L"\n\n[" + path + L"]\n";
        std::vector<wchar_t> valueName(maxName + 1);
        std::vector<BYTE> data(maxData + 1);
        for (DWORD index = 0;; ++index) {
            std::fill(valueName.begin(), valueName.end(), L'\0');
            std::fill(data.begin(), data.end(), 0);
            DWORD nameLength = static_cast<DWORD>(valueName.size());
            DWORD dataSize = static_cast<DWORD>(data.size());
            DWORD type = 0;
            const LSTATUS status = RegEnumValueW(key.get(), index, valueName.data(), &nameLength, nullptr,
                                                 &type, data.data(), &dataSize);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status != ERROR_SUCCESS) return false;
            const std::wstring_view valueNameText(valueName.data(), nameLength);
            text += valueNameText.empty() ? std::wstring(L"@=")
                                          : L"\"" + EscapeScriptText(valueNameText) + L"\"=";
            text += FormatRegistryValue(type, data.data(), dataSize);
            text += L'\n';
        }
        return true;
    }

    void Walk(HKEY key, std::wstring& path, int depth) {
        for (DWORD index = 0;; ++index) {
            std::vector<wchar_t> name(kMaxKeyNameLength + 1, L'\0');
            DWORD length = kMaxKeyNameLength + 1;
            const LSTATUS status =
                RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) return;
            if (status != ERROR_SUCCESS) {
                Error();
                return;
            }
            const std::wstring subkey(name.data(), length);
            const size_t pathLength = path.size();
            path += L"\\" + subkey;
            if (!KeyValues(key, subkey, path)) complete = false;
            KeyHolder child;
            if (depth >= kMaxDepth) {
                Error(); // deeper trees are not followed
            } else if (RegOpenKeyExW(key, subkey.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, child.put()) !=
                       ERROR_SUCCESS) {
                Error();
            } else {
                Walk(child.get(), path, depth + 1);
            }
            path.resize(pathLength);
        }
    }
};

} // namespace

std::wstring FormatRegistryValue(DWORD type, const BYTE* data, DWORD size) {
    if (type == REG_SZ) {
        const std::wstring_view stored(reinterpret_cast<const wchar_t*>(data),
                                       data ? size / sizeof(wchar_t) : 0);
        const std::wstring_view value = stored.substr(0, std::min(stored.find(L'\0'), stored.size()));
        // A line break cannot stand inside a quoted string: such a value is
        // written in its hex form, which reads back the same.
        if (value.find_first_of(L"\r\n") == std::wstring_view::npos)
            return L"\"" + EscapeScriptText(value) + L"\"";
    }
    if (type == REG_DWORD && size == sizeof(DWORD) && data) {
        DWORD value;
        std::memcpy(&value, data, sizeof value);
        return FormatText(L"dword:%08x", value);
    }
    std::vector<BYTE> bytes = IsStringType(type) && data ? StringDataAsUtf16(data, size)
                                                         : std::vector<BYTE>(data, data ? data + size : data);
    if (type == REG_BINARY) return L"hex:" + ByteList(bytes);
    // The type number is hexadecimal in this form ("hex(b):" for REG_QWORD).
    return FormatText(L"hex(%x):", type) + ByteList(bytes);
}

bool ExportRegistryKey(const std::wstring& rootName, const std::wstring& subkey,
                       const std::wstring& filePath) {
    HANDLE file = CreateFileW(filePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    ScriptWriter writer;
    std::wstring path = rootName;
    if (!subkey.empty()) path += L"\\" + subkey;
    const HKEY root = RootKeyFromName(rootName);
    KeyHolder start;
    if (!root ||
        RegOpenKeyExW(root, subkey.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, start.put()) != ERROR_SUCCESS) {
        writer.Error();
    } else {
        if (!writer.KeyValues(start.get(), L"", path)) writer.complete = false;
        writer.Walk(start.get(), path, 0);
    }
    const std::vector<uint8_t> bytes = vek::text::EncodeUtf16LeWithBom(writer.text);
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    const BOOL closed = CloseHandle(file);
    return ok && closed && written == bytes.size() && writer.complete;
}

} // namespace Yul
