// Recognisers and parsers of the streaming service's links.

#include "engine/ServiceLinks.h"

#include "platform/net/WinInet.h"
#include "platform/text/TextConv.h"

#include <cstring>
#include <cwctype>
#include <string_view>

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The leading hexadecimal digits of `text` (at most `count` characters) as a
// number, as the C library's strtoul reads them: it stops at the first
// character that is not a digit.
uint32_t ReadHexPrefix(std::string_view text, size_t count) {
    // No digits at all gives 0, the same as "00", and "1G" gives 1. Callers pass a count of at
    // most eight, which fits 32 bits.
    uint32_t value = 0;
    for (size_t i = 0; i < count && i < text.size(); ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0) break;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

// Copies at most capacity - 1 bytes and terminates.
void CopyToSlot(std::string_view text, char* out, size_t capacity) {
    // The capacity must be at least 1, since 0 would wrap around in the subtraction.
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// The ANSI form of a wide text (lossy, as the system's conversion is).
bool ToAnsi(const std::wstring& text, std::string& out) {
    out = vek::text::WideToCodePage(CP_ACP, text);
    return true;
}

} // namespace

// Turns "%41" into the byte 4 * 16 + 1 = 65, "A". An incomplete or invalid escape is copied as it
// stands, and so is "%00", because a zero byte would end the text early. Output that doesn't fit
// is cut, with room kept for the terminator.
void PercentDecodeText(const char* text, size_t length, char* out, size_t capacity) {
    size_t n = 0;
    for (size_t i = 0; i < length && n + 1 < capacity; ++i) {
        if (text[i] == '%' && i + 2 < length && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            const int value = HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]);
            if (value != 0) {
                out[n++] = static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out[n++] = text[i];
    }
    out[n] = 0;
}

// Each pair of characters gives one byte: "4142" becomes "AB". Pairs with the value zero are left
// out, and an odd last character is ignored.
void HexDecodeText(const char* text, size_t length, char* out, size_t capacity) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < length && n + 1 < capacity; i += 2) {
        const uint32_t value = ReadHexPrefix(std::string_view(text + i, 2), 2);
        if (value != 0) out[n++] = static_cast<char>(value);
    }
    out[n] = 0;
}

bool IsVeksUrl(const std::wstring& url) {
    // A cheap test that turns away most other text before the URL is taken apart. Text shorter
    // than four characters goes straight on to the full check.
    if (url.size() >= 4) {
        static const wchar_t kLetters[] = L"veks";
        for (int i = 0; i < 4; ++i)
            if (static_cast<wchar_t>(std::towlower(url[i])) != kLetters[i]) return false;
    }
    wchar_t scheme[32] = {};
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = 32;
    InternetCrackUrlW(url.c_str(), 0, 0, &parts);
    if (std::wcslen(scheme) != 4) return false;
    for (int i = 0; i < 4; ++i)
        if (static_cast<wchar_t>(std::towlower(scheme[i])) != L"veks"[i]) return false;
    return true;
}

bool ParseVeksUrl(const std::wstring& url, VeksUrlInfo* info) {
    if (!info) return false;
    // Cleared before any parsing, so a failed call leaves an empty result and absent query fields
    // are empty strings.
    std::memset(info, 0, sizeof(*info));
    std::string narrow;
    if (!ToAnsi(url, narrow)) return false;

    char scheme[32] = {};
    char host[256] = {};
    char path[2048] = {};
    char extra[2048] = {};
    URL_COMPONENTSA parts{};
    // Buffers with their sizes make InternetCrackUrlA copy each part out instead of pointing into
    // the input.
    parts.dwStructSize = sizeof(parts);
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = sizeof(scheme);
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof(host);
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof(path);
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = sizeof(extra);
    if (!InternetCrackUrlA(narrow.c_str(), 0, 0, &parts) && std::strlen(scheme) != 4) return false;
    if (std::strlen(scheme) != 4) return false;
    for (int i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(scheme[i])) != "veks"[i]) return false;

    CopyToSlot(host, info->host, sizeof(info->host));
    CopyToSlot(path, info->path, sizeof(info->path));
    CopyToSlot(std::string(path) + extra, info->pathWithQuery, sizeof(info->pathWithQuery));
    info->port = static_cast<uint16_t>(parts.nPort);

    // name=value pairs of the query after its '?', each value up to the next '&'.
    if (extra[0]) {
        // Drops the '?' and adds a final '&', so the search for the end of a value always
        // succeeds. For "?TITLE=a%20b&USER=x" the first '=' is at 5 and the '&' at 11, which gives
        // the five characters "a%20b", decoded to "a b"; the next name starts at 12.
        const std::string query = std::string(extra + 1) + "&";
        size_t at = 0;
        while (at < query.size()) {
            const size_t equals = query.find('=', at);
            if (equals == std::string::npos) break;
            const size_t amp = query.find('&', equals + 1);
            const std::string_view name(query.data() + at, equals - at);
            const std::string_view value(query.data() + equals + 1, amp - equals - 1);
            // Names are compared with case, unknown ones are skipped, and a repeated name
            // overwrites the earlier value.
            if (name == "TITLE")
                PercentDecodeText(value.data(), value.size(), info->title, sizeof(info->title));
            else if (name == "USER")
                PercentDecodeText(value.data(), value.size(), info->user, sizeof(info->user));
            else if (name == "KEY")
                PercentDecodeText(value.data(), value.size(), info->key, sizeof(info->key));
            at = amp + 1;
        }
    }
    // Without a title the file name serves: "/live/news.ts" gives "news". The directory part is
    // removed first, so that a dot in it can't cut the name.
    if (!info->title[0]) {
        std::string_view name(path);
        const size_t slash = name.find_last_of("/\\");
        if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
        const size_t dot = name.find_last_of('.');
        if (dot != std::string_view::npos) name = name.substr(0, dot);
        CopyToSlot(name, info->title, sizeof(info->title));
    }
    return true;
}

bool IsLengthPrefixedHexParam(const std::wstring& text) {
    if (text.empty()) return false;
    std::string narrow;
    if (!ToAnsi(text, narrow)) return false;
    for (char c : narrow)
        if (c < '0' || c > 'z') return false;
    // The first four digits give the length of the whole text, themselves included: "0006ab" has
    // six characters and passes.
    return ReadHexPrefix(narrow, 4) == narrow.size();
}

bool DecodeHexLinkParam(const std::wstring& text, HexLinkInfo* info) {
    if (!info) return false;
    std::memset(info, 0, sizeof(*info));
    std::string narrow;
    if (!ToAnsi(text, narrow)) return false;
    const std::string_view all(narrow);
    if (all.size() < 4 || ReadHexPrefix(all, 4) != all.size()) return false;

    // Fields are collected in a local copy that reaches the caller only when the required ones
    // have been read; a failure leaves the cleared structure.
    HexLinkInfo parsed{};
    size_t at = 4;
    // Eight digits, highest first, taken as a signed number: "FFFFFFFF" gives -1. The position
    // never passes the end, so the size subtraction can't wrap.
    auto number = [&](int32_t& out) {
        if (all.size() - at < 8) return false;
        out = static_cast<int32_t>(ReadHexPrefix(all.substr(at, 8), 8));
        at += 8;
        return true;
    };
    // The two-digit length counts hexadecimal characters, not decoded bytes. "044142" has length
    // 4, decodes to "AB" and moves the position on by 6.
    auto textField = [&](char* out, size_t capacity) {
        if (all.size() - at < 2) return false;
        const size_t length = ReadHexPrefix(all.substr(at, 2), 2);
        if (length >= 128 || all.size() - at - 2 < length) return false;
        HexDecodeText(all.data() + at + 2, length, out, capacity);
        at += 2 + length;
        return true;
    };
    // The order of these calls is the layout of the link. Each one advances the shared position,
    // and the first failure stops the rest.
    if (!textField(parsed.text1, sizeof(parsed.text1)) || !number(parsed.number2) ||
        !textField(parsed.text3, sizeof(parsed.text3)) || !textField(parsed.text4, sizeof(parsed.text4)) ||
        !number(parsed.quality5) || !number(parsed.number6) ||
        !textField(parsed.title7, sizeof(parsed.title7)) || !number(parsed.number8))
        return false;

    // Optional fields: read while their two-digit length remains. A length of
    // 128 or more leaves the field empty; one that runs past the end ends the
    // optional part.
    char* optional[] = {parsed.text9, parsed.text10, parsed.text11, parsed.text12};
    // Slots are filled by position, so an empty or overlong field still uses up its slot and later
    // ones keep their place.
    for (char* field : optional) {
        if (all.size() - at < 2) break;
        const size_t length = ReadHexPrefix(all.substr(at, 2), 2);
        if (length >= 128) {
            at += 2;
            continue;
        }
        if (all.size() - at - 2 < length) break;
        // The capacity is written out because sizeof would measure the pointer here; it must not
        // exceed the size of these four arrays.
        HexDecodeText(all.data() + at + 2, length, field, 64);
        at += 2 + length;
    }
    *info = parsed;
    return true;
}

namespace {

template <size_t N> std::wstring FieldText(const char (&field)[N]) {
    // The length search is bounded by the array, so a field without a terminator isn't read past
    // its end.
    return vek::text::Utf8ToWide(std::string(field, strnlen(field, N)));
}

} // namespace

// The item must not be null. It is reset first, so a refused link leaves it with default values.
bool ParseServiceItemInfo(const std::wstring& link, ServiceItemInfo* item) {
    *item = {};
    if (link.empty()) return false;
    if (IsVeksUrl(link)) {
        VeksUrlInfo info{};
        if (!ParseVeksUrl(link, &info)) return false;
        // The decoded fields hold raw bytes, and only here are they read as UTF-8. The numbers
        // keep their defaults, since this link form sets none.
        item->title = FieldText(info.title);
        item->viewer = FieldText(info.user);
        return true;
    }
    HexLinkInfo hex{};
    if (!DecodeHexLinkParam(link, &hex)) return false;
    item->title = FieldText(hex.title7);
    item->n1 = hex.number2;
    item->n2 = hex.number8;
    item->n3 = hex.number6;
    item->viewer = FieldText(hex.text1);
    return true;
}
