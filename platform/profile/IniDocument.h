#pragma once
// One INI file as lines: what the profile functions read and edit. Lines keep
// the bytes they were read with, so that an edit re-encodes only the lines it
// changes and the rest of the file comes back byte for byte.

#include "platform/core/WinTypes.h"

#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

namespace vek::profile {

enum class IniEncoding { Ansi, Utf8, Utf16Le, Utf16Be };

// The characters the profile functions trim around names and values.
bool IsIniBlank(wchar_t c);
std::wstring_view TrimIni(std::wstring_view s);
// Names compare by their simple upper case.
std::wstring FoldIniName(std::wstring_view s);

class IniDocument {
public:
    // An empty document in the ANSI code page (a file that does not exist yet).
    explicit IniDocument(UINT ansiCodePage);
    static IniDocument Decode(std::string_view bytes, UINT ansiCodePage);
    std::string Encode() const;
    IniEncoding Encoding() const { return encoding_; }

    std::vector<std::wstring> SectionNames() const;
    bool HasSection(std::wstring_view section) const;
    // Names of the section's "key=value" lines.
    std::vector<std::wstring> KeyNames(std::wstring_view section) const;
    // The section's entries: "key=value", or the line itself when it has no '='.
    std::vector<std::wstring> SectionEntries(std::wstring_view section) const;
    // The value as written (blanks around it trimmed, quotes kept); nothing
    // when the section or key is missing or the key's line has no '='.
    std::optional<std::wstring> Value(std::wstring_view section, std::wstring_view key) const;

    // Edits; each returns whether the document changed.
    bool SetValue(std::wstring_view section, std::wstring_view key, std::wstring_view value);
    bool DeleteKey(std::wstring_view section, std::wstring_view key);
    bool DeleteSection(std::wstring_view section);

private:
    struct Line {
        std::string raw;   // bytes as read, line end included; unused when fresh
        std::wstring text; // without the line end
        std::wstring eol;  // L"\r\n", L"\n", L"\r" or empty at the end of the file
        bool fresh = false;
    };
    struct Parsed {
        enum Kind { Blank, Comment, Section, Entry } kind = Blank;
        std::wstring_view name;
        std::wstring_view value;
        bool hasValue = false;
    };
    static Parsed Parse(const std::wstring& text);
    // Index of the first header of the section, or npos.
    size_t FindSection(std::wstring_view folded) const;
    // The line after the section's last line.
    size_t SectionEnd(size_t header) const;
    size_t FindKey(size_t header, std::wstring_view folded) const;
    std::string EncodeText(std::wstring_view text) const;
    std::wstring DefaultEol() const;
    void EnsureLineEnd(size_t index);
    void Insert(size_t at, std::wstring text);
    // Where the section headers are, worked out on first need after a change.
    void BuildIndex() const;
    void Invalidate() { indexed_ = false; }

    IniEncoding encoding_ = IniEncoding::Ansi;
    UINT codePage_;
    std::string bom_;
    std::vector<Line> lines_;
    mutable bool indexed_ = false;
    mutable std::vector<size_t> headers_;                          // every header line, in order
    mutable std::unordered_map<std::wstring, size_t> firstHeader_; // folded name -> first header line
};

} // namespace vek::profile
