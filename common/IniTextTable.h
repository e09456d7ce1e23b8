#pragma once
// A read-only table of an INI-form text file (language files, INI skin
// descriptions, theme-font information): every section with its entries in
// file order, looked up by section and key. Its rules are its own and differ
// from the private-profile functions: values keep a closing quote, a ';'
// starts a comment only outside quotes, duplicate keys are all kept (the first
// wins), and a repeated section header continues the earlier section.

#include "platform/core/WinTypes.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CIniTextTable {
public:
    static constexpr DWORD kMaxFileSize = 1000000;

    CIniTextTable();
    explicit CIniTextTable(const std::wstring& path);
    ~CIniTextTable();
    CIniTextTable(const CIniTextTable&) = delete;
    CIniTextTable& operator=(const CIniTextTable&) = delete;

    // Empties the table and reads the file: 1 when it was opened and read
    // completely (a file of 0 or 1 byte gives an empty table), 0 otherwise
    // (missing, unreadable or larger than 1,000,000 bytes).
    int LoadFile(const std::wstring& path);
    // 1 and the value when the section holds the key; 0 and `out` untouched otherwise.
    int GetString(const std::wstring& section, const std::wstring& key, std::wstring& out) const;
    std::wstring GetString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& defaultText) const;
    // The value's leading signed decimal number; 0 when missing.
    int GetInt(const std::wstring& section, const std::wstring& key) const;
    BOOL IsLoaded() const { return loaded; }
    void Clear();

    const std::wstring& FileName() const { return fileName; }
    UINT CodePage() const { return codePage; }

private:
    struct Section {
        std::wstring name;
        std::vector<std::pair<std::wstring, std::wstring>> entries;
    };

    void ParseBuffer(const BYTE* bytes, size_t size);
    void ParseText(const std::wstring& text);
    void ParseLine(std::wstring line, Section*& current);
    const Section* FindSection(const std::wstring& name) const;
    const std::wstring* FindValue(const std::wstring& section, const std::wstring& key) const;

    std::vector<std::unique_ptr<Section>> sections;
    UINT codePage;
    BOOL loaded;
    std::wstring fileName;
};
