// The helper's own reader of its language files.

#include "vektvstrm/StrmIniTable.h"

#include "platform/text/Compare.h"
#include "platform/text/TextConv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwctype>

namespace vektvstrm {

namespace strm_ini_table {

// Reads a language file into memory as named sections of key and value pairs and answers lookups
// on them. LoadFile empties the table and reads the bytes, LoadBuffer decodes them as UTF-16 or as
// text in the ANSI code page, and Parse splits the result into lines. Lookups go through Find,
// which scans in file order and ignores case. Malformed lines are skipped and do not make the load
// fail.
std::wstring Trimmed(const std::wstring& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(static_cast<wint_t>(text[begin]))) ++begin;
    while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// Next line from `cursor`: carriage returns dropped, the line feed not kept,
// then trimmed. False when the text is used up.
bool ReadLine(const std::wstring& text, size_t& cursor, std::wstring& line) {
    // Only the end of the text gives false; an empty line gives true with an empty result, and a
    // last line without a line feed is still returned.
    if (cursor >= text.size()) return false;
    std::wstring raw;
    while (cursor < text.size()) {
        const wchar_t c = text[cursor++];
        if (c == L'\n') break;
        if (c != L'\r') raw += c;
    }
    line = Trimmed(raw);
    return true;
}

bool IsBlankOrTab(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// A quoted key may contain an equals sign and a quoted value a semicolon: "a=b" = "x;y" gives the
// key a=b and the value x;y. Without quotes, a semicolon starts a remark, so name = hello ; note
// gives name and hello. An empty key is refused, an empty value is accepted.
bool SplitKeyLine(const std::wstring& line, std::wstring& key, std::wstring& value) {
    size_t pos = 0;
    if (!line.empty() && line[0] == L'"') {
        const size_t close = line.find(L'"', 1);
        if (close == std::wstring::npos || close + 1 >= line.size()) return false;
        key = line.substr(1, close - 1);
        pos = close + 1;
    } else {
        const size_t equals = line.find(L'=');
        if (equals == std::wstring::npos) return false;
        key = Trimmed(line.substr(0, equals));
        pos = equals;
    }
    if (key.empty()) return false;
    while (pos < line.size() && IsBlankOrTab(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != L'=') return false;
    ++pos;
    while (pos < line.size() && IsBlankOrTab(line[pos])) ++pos;
    // Quoted text is taken as it stands, blanks included, and what follows the closing quote is
    // ignored. Without a closing quote the value runs to the end of the line.
    if (pos < line.size() && line[pos] == L'"') {
        const size_t close = line.find(L'"', pos + 1);
        value = line.substr(pos + 1, close == std::wstring::npos ? std::wstring::npos : close - pos - 1);
    } else {
        const size_t semicolon = line.find(L';', pos);
        value = Trimmed(line.substr(pos, semicolon == std::wstring::npos ? std::wstring::npos : semicolon - pos));
    }
    return true;
}

} // namespace strm_ini_table

bool CStrmIniTable::LoadFile(const std::wstring& path) {
    // Clearing first means that a failed load leaves an empty table, not the previous file's
    // entries.
    Clear();
    const std::string narrow = vek::text::WideToUtf8(path);
    const int fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Folders, devices and files above the size limit are refused before memory is set aside for
    // them.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        ::close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    std::vector<unsigned char> bytes(size + 2, 0);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes.data() + done, size - done);
        // A read error and a file that turns out shorter than its reported size both end here.
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    LoadBuffer(bytes.data(), size);
    // True means that the file was read, not that it holds entries: text that cannot be decoded
    // also ends here with an empty table.
    return true;
}

void CStrmIniTable::LoadBuffer(const unsigned char* bytes, size_t count) {
    // The test for the byte order mark needs two bytes.
    if (count < 2) return;
    std::wstring text;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // UTF-16 little-endian up to the first zero unit (an odd last byte
        // pairs with a zero byte).
        std::vector<uint8_t> units;
        for (size_t i = 2; i < count; i += 2) {
            const uint8_t lo = bytes[i];
            const uint8_t hi = i + 1 < count ? bytes[i + 1] : 0;
            if (lo == 0 && hi == 0) break;
            units.push_back(lo);
            units.push_back(hi);
        }
        text = vek::text::Utf16LeToWide(units.data(), units.size());
    } else {
        size_t length = 0;
        while (length < count && bytes[length] != 0) ++length;
        const char* source = reinterpret_cast<const char*>(bytes);
        // MultiByteToWideChar fails on a length of zero, so empty text skips it. The first call
        // measures and the second converts; as the length excludes the terminator, so does the
        // result.
        if (length > 0) {
            const int needed = MultiByteToWideChar(CP_ACP, 0, source, static_cast<int>(length), nullptr, 0);
            if (needed <= 0) return;
            text.resize(static_cast<size_t>(needed));
            if (MultiByteToWideChar(CP_ACP, 0, source, static_cast<int>(length), text.data(), needed) != needed)
                return;
        }
    }
    Parse(text);
}

void CStrmIniTable::Parse(const std::wstring& text) {
    size_t cursor = 0;
    std::wstring line;
    IniSection* current = nullptr;
    while (strm_ini_table::ReadLine(text, cursor, line)) {
        if (line.empty()) continue;
        if (line.front() == L'[' && line.back() == L']' && line.size() >= 2) {
            const std::wstring name = strm_ini_table::Trimmed(line.substr(1, line.size() - 2));
            // Keys under a header with no name are dropped until the next named one, because no
            // section is current.
            current = nullptr;
            if (name.empty()) continue;
            // A repeated header continues the earlier section, so section names stay unique and
            // Find can stop at the first match.
            for (IniSection& section : sections_)
                if (strm_ini_table::SameName(section.name, name)) current = &section;
            if (!current) {
                sections_.push_back(IniSection{name, {}});
                // Taken after push_back, since adding an element may move the sections.
                current = &sections_.back();
            }
            continue;
        }
        if (line.front() == L';') continue;
        if (line.find(L'=') == std::wstring::npos) continue;
        if (!current) continue;
        IniPair pair;
        if (strm_ini_table::SplitKeyLine(line, pair.key, pair.value)) current->pairs.push_back(std::move(pair));
    }
}

const IniPair* CStrmIniTable::Find(const std::wstring& section, const std::wstring& key) const {
    for (const IniSection& s : sections_) {
        if (!strm_ini_table::SameName(s.name, section)) continue;
        // The first of several equal keys wins.
        for (const IniPair& pair : s.pairs)
            if (strm_ini_table::SameName(pair.key, key)) return &pair;
        return nullptr;
    }
    return nullptr;
}

std::wstring CStrmIniTable::GetString(const std::wstring& section, const std::wstring& key,
                                      const std::wstring& defaultText) const {
    const IniPair* pair = Find(section, key);
    // A key with an empty value counts as found and gives the empty text, not the default.
    return pair ? pair->value : defaultText;
}

bool CStrmIniTable::TryGetString(const std::wstring& section, const std::wstring& key, std::wstring& value) const {
    const IniPair* pair = Find(section, key);
    if (!pair) return false;
    value = pair->value;
    return true;
}

int CStrmIniTable::GetInt(const std::wstring& section, const std::wstring& key, int defaultValue, int base) const {
    const IniPair* pair = Find(section, key);
    if (!pair) return defaultValue;
    // The default covers only a missing key; text without digits gives 0. Going through unsigned
    // keeps the low 32 bits: -1 becomes 0xFFFFFFFF and then -1 again, and FF000000 in base 16
    // gives a negative number.
    return static_cast<int>(static_cast<unsigned int>(std::wcstoul(pair->value.c_str(), nullptr, base)));
}

} // namespace vektvstrm
