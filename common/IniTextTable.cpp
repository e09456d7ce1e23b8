/*
 * Reads a whole INI-form text file into memory and answers look-ups from that copy. LoadFile
 * fetches the bytes, ParseBuffer decodes them, ParseText cuts the text into lines, and ParseLine
 * files each entry under the section that is current at that point. The look-ups go through
 * FindValue, which returns a pointer into the table, so Clear or another LoadFile makes it
 * invalid. A result of 1 from LoadFile does not imply IsLoaded: a one-byte file gives 1 but leaves
 * the flag at 0.
 */
#include "common/IniTextTable.h"

#include "common/TextConversions.h"

#include "platform/core/Files.h"
#include "platform/text/Compare.h"
#include "platform/text/TextConv.h"

#include <climits>
#include <cstring>

namespace {

void Trim(std::wstring& text) {
    Yul::TrimRight(text);
    Yul::TrimLeft(text);
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

} // namespace

CIniTextTable::CIniTextTable() : codePage(CP_ACP), loaded(0) {}

// The result of LoadFile is dropped here; the caller can ask IsLoaded instead.
CIniTextTable::CIniTextTable(const std::wstring& path) : CIniTextTable() {
    LoadFile(path);
}

CIniTextTable::~CIniTextTable() {
    Clear();
}

void CIniTextTable::Clear() {
    sections.clear();
    loaded = 0;
}

int CIniTextTable::LoadFile(const std::wstring& path) {
    Clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    // Set only after the open succeeds, so after a failed open FileName still returns the earlier
    // name although the table is already empty.
    fileName = path;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart > kMaxFileSize) {
        CloseHandle(file);
        return 0;
    }
    const DWORD length = static_cast<DWORD>(size.QuadPart);
    // Two spare zero bytes end the text for 8-bit and UTF-16 content alike.
    std::vector<BYTE> buffer(length + 2, 0);
    DWORD read = 0;
    const BOOL ok = length == 0 || ReadFile(file, buffer.data(), length, &read, nullptr);
    CloseHandle(file);
    if (!ok || read != length) return 0;
    if (length >= 2) ParseBuffer(buffer.data(), length);
    return 1;
}

void CIniTextTable::ParseBuffer(const BYTE* bytes, size_t size) {
    std::wstring text;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // The mask drops an odd last byte, which cannot form a UTF-16 unit: a file of 7 bytes has
        // 5 after the mark, and 4 of them are decoded.
        text = vek::text::Utf16LeToWide(bytes + 2, (size - 2) & ~size_t(1));
    } else {
        // 8-bit text ends at its first zero byte, or at the end of the data when there is none.
        const size_t end = strnlen(reinterpret_cast<const char*>(bytes), size);
        text =
            vek::text::CodePageToWide(codePage, std::string_view(reinterpret_cast<const char*>(bytes), end));
        if (text.empty()) return;
    }
    ParseText(text);
    loaded = 1;
}

void CIniTextTable::ParseText(const std::wstring& text) {
    Section* current = nullptr;
    std::wstring line;
    for (wchar_t c : text) {
        if (c == 0) break;
        if (c == L'\n') {
            ParseLine(std::move(line), current);
            // The moved-from string has an unspecified content, so it is emptied before the next
            // line is collected.
            line.clear();
        } else if (c != L'\r') {
            line += c;
        }
    }
    if (!line.empty()) ParseLine(std::move(line), current);
}

void CIniTextTable::ParseLine(std::wstring line, Section*& current) {
    Trim(line);
    if (line.empty()) return;
    if (line.front() == L'[' && line.back() == L']' && line.size() >= 2) {
        std::wstring name = line.substr(1, line.size() - 2);
        Trim(name);
        // Reset first, so that the entries under a header with an empty name, such as "[ ]", are
        // dropped instead of joining the section before it.
        current = nullptr;
        if (name.empty()) return;
        for (const auto& section : sections)
            if (Yul::EqualsNoCase(section->name, name)) {
                current = section.get();
                return;
            }
        // Sections are allocated one by one, so the pointer in current stays valid when the vector
        // grows.
        sections.push_back(std::make_unique<Section>());
        sections.back()->name = std::move(name);
        current = sections.back().get();
        return;
    }
    if (line.front() == L';') return;
    if (line.find(L'=') == std::wstring::npos || !current) return;

    std::wstring key;
    size_t at;
    // A quoted key may contain '=' and keeps its inner blanks: "a=b" = c, with those quotes, gives
    // the key a=b. An unquoted key ends at the first '='.
    if (line.front() == L'"') {
        const size_t close = line.find(L'"', 1);
        if (close == std::wstring::npos || close + 1 == line.size()) return;
        key = line.substr(1, close - 1);
        at = close + 1;
    } else {
        at = line.find(L'=');
        key = line.substr(0, at);
        Trim(key);
    }
    if (key.empty()) return;
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    if (at >= line.size() || line[at] != L'=') return;
    ++at;
    while (at < line.size() && IsBlank(line[at]))
        ++at;

    std::wstring value;
    bool quoted = false;
    if (at < line.size() && line[at] == L'"') {
        quoted = true;
        ++at;
    }
    for (; at < line.size(); ++at) {
        const wchar_t c = line[at];
        if (!quoted && c == L';') break;
        // Nothing sets the flag back, so after any quote a ';' is ordinary text and the value is
        // not trimmed. A value written as "a;b" is stored as a;b" while a ; b is stored as a.
        if (c == L'"') quoted = true;
        value += c;
    }
    if (!quoted) Trim(value);
    current->entries.emplace_back(std::move(key), std::move(value));
}

const CIniTextTable::Section* CIniTextTable::FindSection(const std::wstring& name) const {
    for (const auto& section : sections)
        if (Yul::EqualsNoCase(section->name, name)) return section.get();
    return nullptr;
}

const std::wstring* CIniTextTable::FindValue(const std::wstring& section, const std::wstring& key) const {
    const Section* found = FindSection(section);
    if (!found) return nullptr;
    for (const auto& entry : found->entries)
        if (_wcsicmp(entry.first.c_str(), key.c_str()) == 0) return &entry.second;
    return nullptr;
}

int CIniTextTable::GetString(const std::wstring& section, const std::wstring& key, std::wstring& out) const {
    const std::wstring* value = FindValue(section, key);
    if (!value) return 0;
    out = *value;
    return 1;
}

std::wstring CIniTextTable::GetString(const std::wstring& section, const std::wstring& key,
                                      const std::wstring& defaultText) const {
    const std::wstring* value = FindValue(section, key);
    return value ? *value : defaultText;
}

int CIniTextTable::GetInt(const std::wstring& section, const std::wstring& key) const {
    const std::wstring* value = FindValue(section, key);
    if (!value) return 0;
    size_t at = 0;
    while (at < value->size() && Yul::IsTrimSpace((*value)[at]))
        ++at;
    bool negative = false;
    if (at < value->size() && ((*value)[at] == L'-' || (*value)[at] == L'+'))
        negative = (*value)[at++] == L'-';
    long long number = 0;
    for (; at < value->size() && (*value)[at] >= L'0' && (*value)[at] <= L'9'; ++at) {
        number = number * 10 + ((*value)[at] - L'0');
        // Capped at each digit so that a long number cannot overflow. The cap is one above
        // INT_MAX, which lets -2147483648 through; a positive number is cut to 2147483647 below.
        if (number > static_cast<long long>(INT_MAX) + 1) number = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) number = -number;
    if (number > INT_MAX) number = INT_MAX;
    return static_cast<int>(number);
}
