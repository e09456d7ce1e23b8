/*
 * Writes a registry tree as a registry-editor script and merges such a script back. Export builds
 * the whole text in memory, walking the keys depth first and turning each value into one line,
 * then encodes and writes it in one go. Import works in two phases: it joins and parses all lines
 * into lists of keys and values, and only when nothing was refused does it touch the registry. The
 * formatting and parsing helpers are pairs, so a change to one side of the format needs the same
 * change on the other.
 */
#include "common/RegistryExport.h"

#include "common/RegistryFunctions.h"
#include "common/TextConversions.h"

#include "platform/core/Files.h"
#include "platform/registry/Registry.h"
#include "platform/text/TextConv.h"
#include "platform/text/TextFile.h"

#include <cstring>
#include <fstream>
#include <cwctype>
#include <vector>

namespace Yul {
namespace {

// The start key's subkeys are level 1. A key at level 101 still gets its own block, but then an
// error line instead of its subkeys, and the export counts as incomplete.
constexpr int kMaxDepth = 100; // levels below the start key
// Characters without the terminating zero. A longer name makes the enumeration fail, which ends
// the listing of that parent key.
constexpr DWORD kMaxKeyNameLength = 2048;

// Owns one open key and closes it when the scope ends; copying is off because two holders would
// close the same key twice.
class KeyHolder {
public:
    explicit KeyHolder(HKEY key = nullptr) : key_(key) {}
    ~KeyHolder() {
        if (key_) RegCloseKey(key_);
    }
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    // For the out parameter of an open or create call. Use it on an empty holder only: a key
    // already held would be overwritten without being closed.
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

// Two lower-case digits and a comma per byte, the last byte included: 0x0A, 0xFF gives "0a,ff,".
// ParseByteList accepts that final comma. No bytes give an empty text.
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
    // The length comes from the size and not from a zero, so the zeros inside and at the end of a
    // REG_MULTI_SZ are kept. Bytes that do not fill a whole character are dropped.
    const size_t chars = size / sizeof(wchar_t);
    std::wstring text(chars, L'\0');
    if (chars) std::memcpy(text.data(), data, chars * sizeof(wchar_t));
    return vek::text::WideToUtf16Le(text);
}

// The types whose data is converted between wide characters and UTF-16LE. Export and import both
// ask here, so that they agree on which hex bytes are text.
bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Collects the script text and remembers in `complete` whether anything was left out. A failure
// does not stop the whole export: the text gathered so far stays and the walk goes on where it
// can.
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
        // Opens its own handle with the right to read values, since the handles used for the walk
        // are opened only for listing subkeys.
        KeyHolder key;
        if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return false;
        DWORD values = 0, maxName = 0, maxData = 0;
        if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                             &maxName, &maxData, nullptr, nullptr) != ERROR_SUCCESS)
            return false;
        text += L"\n\n[" + path + L"]\n";
        // The reported name length excludes the terminating zero, hence one more. The extra data
        // byte keeps the buffer from being empty when no value holds data.
        std::vector<wchar_t> valueName(maxName + 1);
        std::vector<BYTE> data(maxData + 1);
        for (DWORD index = 0;; ++index) {
            std::fill(valueName.begin(), valueName.end(), L'\0');
            std::fill(data.begin(), data.end(), 0);
            // Both lengths are set anew for each value, because the call replaces the buffer sizes
            // with the lengths it found.
            DWORD nameLength = static_cast<DWORD>(valueName.size());
            DWORD dataSize = static_cast<DWORD>(data.size());
            DWORD type = 0;
            const LSTATUS status = RegEnumValueW(key.get(), index, valueName.data(), &nameLength, nullptr,
                                                 &type, data.data(), &dataSize);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status != ERROR_SUCCESS) return false;
            const std::wstring_view valueNameText(valueName.data(), nameLength);
            // The key's default value has an empty name and is written as "@" without quotes.
            text += valueNameText.empty() ? std::wstring(L"@=")
                                          : L"\"" + EscapeScriptText(valueNameText) + L"\"=";
            text += FormatRegistryValue(type, data.data(), dataSize);
            text += L'\n';
        }
        return true;
    }

    // Writes the blocks of all subkeys of `key`, each followed by its own subtree. `key` must be
    // open for listing subkeys, and `path` must be its full name; `path` is shared by all levels
    // and has its old text again on return.
    void Walk(HKEY key, std::wstring& path, int depth) {
        for (DWORD index = 0;; ++index) {
            std::vector<wchar_t> name(kMaxKeyNameLength + 1, L'\0');
            DWORD length = kMaxKeyNameLength + 1;
            const LSTATUS status =
                RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) return;
            if (status != ERROR_SUCCESS) {
                // Only this key's remaining subkeys are lost; the callers go on with their next
                // ones.
                Error();
                return;
            }
            const std::wstring subkey(name.data(), length);
            const size_t pathLength = path.size();
            path += L"\\" + subkey;
            // Unreadable values make the result incomplete, but the subkeys below are still tried.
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
            // Cuts off the subkey's name again, so the next one is appended to the parent's path
            // and not to its sibling's.
            path.resize(pathLength);
        }
    }
};

} // namespace

// Picks the most readable form that fits: quoted text for REG_SZ, "dword:" for a proper REG_DWORD,
// a byte list for the rest. Null data counts as empty.
std::wstring FormatRegistryValue(DWORD type, const BYTE* data, DWORD size) {
    if (type == REG_SZ) {
        const std::wstring_view stored(reinterpret_cast<const wchar_t*>(data),
                                       data ? size / sizeof(wchar_t) : 0);
        // Text ends at the first zero, so the stored terminator and anything behind it stay out of
        // the quoted form. Without a zero the whole data is taken.
        const std::wstring_view value = stored.substr(0, std::min(stored.find(L'\0'), stored.size()));
        // A line break cannot stand inside a quoted string: such a value is
        // written in its hex form, which reads back the same.
        if (value.find_first_of(L"\r\n") == std::wstring_view::npos)
            return L"\"" + EscapeScriptText(value) + L"\"";
    }
    // A REG_DWORD of another size cannot be shown as one number; it falls through to "hex(4):" and
    // keeps its bytes.
    if (type == REG_DWORD && size == sizeof(DWORD) && data) {
        DWORD value;
        std::memcpy(&value, data, sizeof value);
        return FormatText(L"dword:%08x", value);
    }
    // A REG_SZ with a line break arrives here too: "a", line feed, "b" and its terminator become
    // "hex(1):61,00,0a,00,62,00,00,00,".
    std::vector<BYTE> bytes = IsStringType(type) && data ? StringDataAsUtf16(data, size)
                                                         : std::vector<BYTE>(data, data ? data + size : data);
    if (type == REG_BINARY) return L"hex:" + ByteList(bytes);
    // The type number is hexadecimal in this form ("hex(b):" for REG_QWORD).
    return FormatText(L"hex(%x):", type) + ByteList(bytes);
}

namespace {

// One parsed value line, held back until the whole script is accepted. An empty name is the key's
// default value, and the data is already in the form the registry call takes.
struct ScriptValue {
    std::wstring subkey; // below the root
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

bool StartsWithNoCase(std::wstring_view text, std::wstring_view start) {
    if (text.size() < start.size()) return false;
    for (size_t i = 0; i < start.size(); ++i)
        if (std::towlower(text[i]) != std::towlower(start[i])) return false;
    return true;
}

// A quoted text at `pos` (at the opening quote); `pos` ends after the closing one.
bool ParseQuoted(std::wstring_view line, size_t& pos, std::wstring& out) {
    if (pos >= line.size() || line[pos] != L'"') return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        wchar_t c = line[pos];
        if (c == L'"') {
            ++pos;
            return true;
        }
        if (c == L'\\') {
            if (++pos >= line.size()) return false;
            c = line[pos];
        }
        out += c;
    }
    return false;
}

// Each byte needs exactly two digits, with blanks allowed around the commas: "0a, 1f," gives 0x0A
// and 0x1F, while "a," fails. An empty text is a valid empty list.
bool ParseByteList(std::wstring_view text, std::vector<BYTE>& bytes) {
    bytes.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == L' ' || text[pos] == L'\t')) ++pos;
        if (pos >= text.size()) break;
        int value = 0, digits = 0;
        for (; pos < text.size() && std::iswxdigit(text[pos]) && digits < 2; ++digits, ++pos)
            value = value * 16 + (std::iswdigit(text[pos]) ? text[pos] - L'0' : std::towlower(text[pos]) - L'a' + 10);
        if (digits != 2) return false;
        bytes.push_back(static_cast<BYTE>(value));
        while (pos < text.size() && (text[pos] == L' ' || text[pos] == L'\t')) ++pos;
        if (pos < text.size()) {
            if (text[pos] != L',') return false;
            ++pos;
        }
    }
    return true;
}

// The text with its terminating zero, as string data is stored: "ab" gives three characters' worth
// of bytes.
std::vector<BYTE> WideBytes(const std::wstring& text) {
    std::vector<BYTE> bytes((text.size() + 1) * sizeof(wchar_t), 0);
    std::memcpy(bytes.data(), text.data(), text.size() * sizeof(wchar_t));
    return bytes;
}

// The data part of a value line, the reverse of FormatRegistryValue.
bool ParseValueData(std::wstring_view text, DWORD& type, std::vector<BYTE>& data) {
    if (!text.empty() && text.front() == L'"') {
        size_t pos = 0;
        std::wstring value;
        // Nothing may follow the closing quote, not even a blank.
        if (!ParseQuoted(text, pos, value) || pos != text.size()) return false;
        type = REG_SZ;
        data = WideBytes(value);
        return true;
    }
    if (StartsWithNoCase(text, L"dword:")) {
        const std::wstring_view digits = text.substr(6);
        // One to eight digits fit a DWORD without overflow; leading zeros may be missing, so
        // "dword:a" is 10.
        if (digits.empty() || digits.size() > 8) return false;
        DWORD value = 0;
        for (wchar_t c : digits) {
            if (!std::iswxdigit(c)) return false;
            value = value * 16 + static_cast<DWORD>(std::iswdigit(c) ? c - L'0' : std::towlower(c) - L'a' + 10);
        }
        type = REG_DWORD;
        data.resize(sizeof value);
        std::memcpy(data.data(), &value, sizeof value);
        return true;
    }
    size_t colon = 0;
    if (StartsWithNoCase(text, L"hex:")) {
        type = REG_BINARY;
        colon = 3;
    } else if (StartsWithNoCase(text, L"hex(")) {
        const size_t close = text.find(L"):");
        // The type number starts at index 4 and has one to eight digits. For "hex(b):" the bracket
        // is at 5, the type becomes 11 and the bytes start after the colon at 6.
        if (close == std::wstring_view::npos || close == 4 || close > 12) return false;
        DWORD value = 0;
        for (wchar_t c : text.substr(4, close - 4)) {
            if (!std::iswxdigit(c)) return false;
            value = value * 16 + static_cast<DWORD>(std::iswdigit(c) ? c - L'0' : std::towlower(c) - L'a' + 10);
        }
        type = value;
        colon = close + 1;
    } else {
        return false;
    }
    std::vector<BYTE> bytes;
    if (!ParseByteList(text.substr(colon + 1), bytes)) return false;
    if (IsStringType(type)) {
        // The file holds UTF-16LE; the registry here holds wide characters.
        const std::wstring wide = vek::text::Utf16LeToWide(bytes.data(), bytes.size() & ~size_t{1});
        data.assign(wide.size() * sizeof(wchar_t), 0);
        if (!wide.empty()) std::memcpy(data.data(), wide.data(), data.size());
    } else {
        data = std::move(bytes);
    }
    return true;
}

} // namespace

bool ImportRegistryScript(const std::wstring& filePath, const std::wstring& rootName, const std::wstring& subkey,
                          int& errorLine) {
    errorLine = 0;
    const HKEY root = RootKeyFromName(rootName);
    if (!root) return false;
    // A settings script is small; anything far larger is not one.
    constexpr std::streamoff kMaxScriptBytes = 64 << 20;
    // Opened at its end, so the position is the file's size; it is moved back to the start before
    // reading.
    std::ifstream file(vek::PathToNative(filePath), std::ios::binary | std::ios::ate);
    if (!file || file.tellg() > kMaxScriptBytes) return false;
    std::string bytes(static_cast<size_t>(file.tellg()), '\0');
    file.seekg(0);
    if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
    const std::wstring text = vek::text::DecodeTextFile(bytes);
    // Lines, with a trailing backslash joining the next one.
    std::vector<std::pair<int, std::wstring>> lines;
    int number = 0;
    bool continued = false;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // The carriage return must go before the test for a backslash, or a line ending in CR LF
        // would not be seen as continued.
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        // A continuation joins the line before it without its leading blanks. The joined line
        // keeps the number of its first part, which is the one reported on an error.
        if (continued) {
            const size_t first = line.find_first_not_of(L" \t");
            lines.back().second += first == std::wstring::npos ? std::wstring() : line.substr(first);
        } else {
            lines.emplace_back(number, line);
        }
        // Only hex data is continued. Without the "=hex" test, another line that happens to end in
        // a backslash would swallow the next one.
        continued = !lines.back().second.empty() && lines.back().second.back() == L'\\' &&
                    lines.back().second.find(L"=hex") != std::wstring::npos;
        if (continued) lines.back().second.pop_back();
        if (end == text.size()) break;
    }
    if (lines.empty() || lines.front().second != L"Windows Registry Editor Version 5.00") {
        errorLine = 1;
        return false;
    }
    const std::wstring top = rootName + (subkey.empty() ? std::wstring() : L"\\" + subkey);
    std::vector<ScriptValue> values;
    std::vector<std::wstring> keys;
    // Points to the last element of `keys`. Adding a key may move the elements, so it is set again
    // right after each push.
    const std::wstring* key = nullptr;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto& [at, line] = lines[i];
        const size_t first = line.find_first_not_of(L" \t");
        if (first == std::wstring::npos || line[first] == L';') continue;
        const std::wstring_view body = std::wstring_view(line).substr(first);
        if (body.front() == L'[') {
            // A key of the settings tree, never a deletion or any other key.
            if (body.back() != L']') {
                errorLine = at;
                return false;
            }
            const std::wstring path(body.substr(1, body.size() - 2));
            // The match must end at the end of the path or at a backslash; otherwise "...\Option"
            // would also admit "...\Options". A deletion such as "[-HKEY_..." fails here, as its
            // path starts with '-'.
            if (!StartsWithNoCase(path, top) || (path.size() > top.size() && path[top.size()] != L'\\')) {
                errorLine = at;
                return false;
            }
            // Swaps the root and start key for the caller's own subkey text: with `subkey`
            // "Software\A", the path "HKEY_CURRENT_USER\Software\A\B" becomes "Software\A\B".
            keys.push_back(path.size() > top.size() ? subkey + path.substr(top.size()) : subkey);
            key = &keys.back();
            continue;
        }
        if (!key) {
            errorLine = at;
            return false;
        }
        ScriptValue value;
        value.subkey = *key;
        size_t pos = 0;
        if (body.front() == L'@') {
            pos = 1;
        } else if (!ParseQuoted(body, pos, value.name)) {
            errorLine = at;
            return false;
        }
        // No blanks are allowed around '='. A value deletion ("name"=-) is refused too, since '-'
        // is no known data form.
        if (pos >= body.size() || body[pos] != L'=' ||
            !ParseValueData(body.substr(pos + 1), value.type, value.data)) {
            errorLine = at;
            return false;
        }
        values.push_back(std::move(value));
    }
    // The whole script parsed: now it is written.
    for (const std::wstring& path : keys) {
        // Keys come first so that a block without values still creates its key. A failure in this
        // phase returns with `errorLine` 0 and leaves what was already written.
        KeyHolder created;
        if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, created.put(), nullptr) !=
            ERROR_SUCCESS)
            return false;
    }
    for (const ScriptValue& value : values) {
        // Opens the key that now exists. Values are set in script order, so the last of several
        // lines for the same value wins.
        KeyHolder target;
        if (RegCreateKeyExW(root, value.subkey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, target.put(), nullptr) !=
                ERROR_SUCCESS ||
            RegSetValueExW(target.get(), value.name.c_str(), 0, value.type, value.data.data(),
                           static_cast<DWORD>(value.data.size())) != ERROR_SUCCESS)
            return false;
    }
    return true;
}

bool ExportRegistryKey(const std::wstring& rootName, const std::wstring& subkey,
                       const std::wstring& filePath) {
    // An existing file is emptied here, before the registry is read, so it loses its old content
    // even when the export then fails.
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
        // The empty name opens the start key itself a second time, with the right to read its
        // values.
        if (!writer.KeyValues(start.get(), L"", path)) writer.complete = false;
        writer.Walk(start.get(), path, 0);
    }
    const std::vector<uint8_t> bytes = vek::text::EncodeUtf16LeWithBom(writer.text);
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Closed before the results are combined, so a failed write does not leave the file open. A
    // failed close also makes the export fail.
    const BOOL closed = CloseHandle(file);
    return ok && closed && written == bytes.size() && writer.complete;
}

} // namespace Yul
