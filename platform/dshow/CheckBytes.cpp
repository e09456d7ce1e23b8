/*
 * Matches a stream's bytes against patterns kept in the registry and looks up source filters
 * there. DetectFileMediaType opens the file and wraps it in a ByteReader, DetectMediaType walks
 * the major and subtype keys, and CheckBytesMatch parses each numbered value and tests it through
 * the reader. The small parsers report bad text by returning false, which turns a malformed
 * registration into a non-match instead of an error. No state is kept between calls, so each
 * detection enumerates the registry afresh. The two lookups by extension and protocol read one
 * value through ReadClsid.
 */
#include "platform/dshow/CheckBytes.h"

#include "platform/registry/Registry.h"
#include "platform/text/TextConv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwctype>
#include <vector>

namespace vek::dshow {

namespace {

std::wstring Trim(const std::wstring& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(static_cast<wint_t>(text[begin]))) ++begin;
    while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Empty parts are kept, because a group may leave its mask empty: "0,2,,4D5A" gives four parts
// with the third empty. Even empty text gives one part, and a trailing comma adds one, which
// breaks the multiple of four CheckBytesMatch requires.
std::vector<std::wstring> SplitCommas(const std::wstring& text) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(L',', start);
        parts.push_back(Trim(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start)));
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    return parts;
}

// Two digits make a byte, high half first: "1F" goes from 1 to 16, then 16 | 15 = 31. Empty text
// succeeds with no bytes, which is how an absent mask passes.
bool ParseHexBytes(const std::wstring& text, std::vector<BYTE>& out) {
    out.clear();
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (size_t j = 0; j < 2; ++j) {
            const wchar_t c = text[i + j];
            value <<= 4;
            if (c >= L'0' && c <= L'9')
                value |= static_cast<unsigned>(c - L'0');
            else if (c >= L'a' && c <= L'f')
                value |= static_cast<unsigned>(c - L'a' + 10);
            else if (c >= L'A' && c <= L'F')
                value |= static_cast<unsigned>(c - L'A' + 10);
            else
                return false;
        }
        out.push_back(static_cast<BYTE>(value));
    }
    return true;
}

// Takes an optional sign and then digits only; out is written only on success.
bool ParseDecimal(const std::wstring& text, int64_t& out) {
    if (text.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == L'-' || text[0] == L'+') {
        negative = text[0] == L'-';
        i = 1;
    }
    if (i == text.size()) return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        // Tested before multiplying, so that value * 10 + 9 still fits in an int64_t; a few
        // numbers just below the maximum are refused too.
        if (value > (INT64_MAX - 9) / 10) return false;
        value = value * 10 + (text[i] - L'0');
    }
    out = negative ? -value : value;
    return true;
}

// The first query gets type and size, the second the data. Text of type REG_EXPAND_SZ is returned
// with its variables unexpanded.
bool ReadString(HKEY key, const wchar_t* name, std::wstring& out) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size > 4096 * sizeof(wchar_t)) return false;
    // The extra zero element ends the string even when the stored data has no terminator, which
    // the assign below relies on.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, 0);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
        return false;
    out.assign(buffer.data());
    return true;
}

// A key that won't open, a missing value and text that is no GUID all give GUID_NULL, so callers
// cannot tell them apart.
CLSID ReadClsid(HKEY root, const std::wstring& path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return GUID_NULL;
    std::wstring text;
    CLSID clsid = GUID_NULL;
    if (ReadString(key, name, text) && !GuidFromString(text, clsid)) clsid = GUID_NULL;
    RegCloseKey(key);
    return clsid;
}

std::vector<std::wstring> SubKeys(HKEY key) {
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // Reset on each pass, since the call replaces it with the length of the name it returned.
        DWORD length = 256;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

} // namespace

// Groups are parsed and tested one after another, so the reader may already have been called when
// a later group proves malformed.
bool CheckBytesMatch(const std::wstring& value, int64_t size, const ByteReader& read) {
    const std::vector<std::wstring> parts = SplitCommas(value);
    if (parts.size() < 4 || parts.size() % 4 != 0) return false;
    for (size_t g = 0; g < parts.size(); g += 4) {
        int64_t offset = 0, length = 0;
        std::vector<BYTE> mask, pattern;
        if (!ParseDecimal(parts[g], offset) || !ParseDecimal(parts[g + 1], length) || length <= 0 || length > 4096)
            return false;
        if (!ParseHexBytes(parts[g + 2], mask) || !ParseHexBytes(parts[g + 3], pattern)) return false;
        if (static_cast<int64_t>(pattern.size()) != length) return false;
        // An offset of -128 in a 1000-byte stream becomes 872; one reaching back past the start
        // stays negative and fails the next test.
        if (offset < 0) offset += size;
        if (offset < 0 || offset + length > size) return false;
        std::vector<BYTE> bytes(static_cast<size_t>(length));
        if (!read(offset, bytes.size(), bytes.data())) return false;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const BYTE m = i < mask.size() ? mask[i] : 0xFF;
            // Only the stream byte is masked. A pattern bit set where the mask is clear can
            // therefore never match: mask F0 needs a pattern byte ending in 0.
            if ((bytes[i] & m) != pattern[i]) return false;
        }
    }
    return true;
}

// Enumeration order decides between several matching types. On false, detected is left as it was.
bool DetectMediaType(int64_t size, const ByteReader& read, DetectedType& detected) {
    HKEY mediaTypes = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Media Type", 0, KEY_READ, &mediaTypes) != ERROR_SUCCESS) return false;
    bool found = false;
    for (const std::wstring& majorName : SubKeys(mediaTypes)) {
        GUID major{};
        if (!GuidFromString(majorName, major)) continue; // "Extensions"
        HKEY majorKey = nullptr;
        if (RegOpenKeyExW(mediaTypes, majorName.c_str(), 0, KEY_READ, &majorKey) != ERROR_SUCCESS) continue;
        for (const std::wstring& subName : SubKeys(majorKey)) {
            GUID subtype{};
            if (!GuidFromString(subName, subtype)) continue;
            HKEY subKey = nullptr;
            if (RegOpenKeyExW(majorKey, subName.c_str(), 0, KEY_READ, &subKey) != ERROR_SUCCESS) continue;
            // Numbering must have no gaps: with "0" and "2" present, the missing "1" ends the loop
            // and "2" is not read. A value ReadString refuses ends it as well.
            for (int index = 0; !found; ++index) {
                std::wstring value;
                if (!ReadString(subKey, std::to_wstring(index).c_str(), value)) break;
                if (CheckBytesMatch(value, size, read)) {
                    detected.major = major;
                    detected.subtype = subtype;
                    std::wstring source;
                    detected.sourceFilter = GUID_NULL;
                    if (ReadString(subKey, L"Source Filter", source) && !GuidFromString(source, detected.sourceFilter))
                        detected.sourceFilter = GUID_NULL;
                    found = true;
                }
            }
            // Closed before leaving the loop, so a match releases the keys the same way as a miss.
            RegCloseKey(subKey);
            if (found) break;
        }
        RegCloseKey(majorKey);
        if (found) break;
    }
    RegCloseKey(mediaTypes);
    return found;
}

bool DetectFileMediaType(const std::wstring& path, DetectedType& detected) {
    const std::string narrow = vek::text::WideToUtf8(path);
    const int fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // Only regular files go on, because the matching needs a fixed size for offsets from the end.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // Uses the descriptor by value, so it works only until the close below. Each read names its
    // own offset, and a short read is continued until the length is filled.
    const ByteReader read = [fd](int64_t offset, size_t length, BYTE* out) {
        size_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    };
    const bool found = DetectMediaType(info.st_size, read, detected);
    ::close(fd);
    return found;
}

// The empty check keeps the path from naming the Extensions key itself.
CLSID SourceFilterForExtension(const std::wstring& extension) {
    if (extension.empty()) return GUID_NULL;
    return ReadClsid(HKEY_CLASSES_ROOT, L"Media Type\\Extensions\\" + extension, L"Source Filter");
}

// The protocol's key sits directly under the classes root, which an empty name would open instead.
CLSID SourceFilterForProtocol(const std::wstring& protocol) {
    if (protocol.empty()) return GUID_NULL;
    return ReadClsid(HKEY_CLASSES_ROOT, protocol, L"Source Filter");
}

} // namespace vek::dshow
