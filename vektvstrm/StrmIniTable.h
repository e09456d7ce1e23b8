#pragma once
// The helper's own reader of its language files: sections and keys in file
// order, names without regard to case, quoted keys and values, ';' comments
// after unquoted values. UTF-16 files carry FF FE; anything else is text in
// the ANSI code page.

#include <list>
#include <string>
#include <vector>

namespace vektvstrm {

struct IniPair {
    std::wstring key;
    std::wstring value;
};

struct IniSection {
    std::wstring name;
    std::vector<IniPair> pairs; // file order, duplicates kept
};

class CStrmIniTable {
public:
    static constexpr long long kMaxFileBytes = 1000000;

    // False (and an empty table) when the file cannot be read whole or is
    // larger than kMaxFileBytes; true when its bytes were read, usable or not.
    bool LoadFile(const std::wstring& path);
    // Parses bytes as a file's content.
    void LoadBuffer(const unsigned char* bytes, size_t count);
    std::wstring GetString(const std::wstring& section, const std::wstring& key, const std::wstring& defaultText) const;
    bool TryGetString(const std::wstring& section, const std::wstring& key, std::wstring& value) const;
    // The value through an unsigned conversion in `base`, taken as int.
    int GetInt(const std::wstring& section, const std::wstring& key, int defaultValue, int base) const;
    void Clear() { sections_.clear(); }

    const std::list<IniSection>& Sections() const { return sections_; }

private:
    void Parse(const std::wstring& text);
    const IniPair* Find(const std::wstring& section, const std::wstring& key) const;

    std::list<IniSection> sections_;
};

} // namespace vektvstrm
