// "vekp2p://" links.

#include "vektvstrm/StreamerLink.h"

#include "vektvstrm/StrmTextFunctions.h"

#include "platform/text/TextConv.h"

#include <sys/stat.h>

#include <climits>
#include <cwchar>
#include <vector>

namespace vektvstrm {

namespace streamer_link {

// Takes links of the streamer scheme apart into an id, a window class, a parameter, run policy
// flags and up to two embedded URLs. ParseStreamerUrl does the work and hands its result over only
// when the link is complete, so a failed parse leaves the caller's structure as it was. The
// functions that return the policy or the text parse the link anew on each call. IsStreamerUrlText
// looks at the scheme alone, so a link it accepts may still fail to parse.
const wchar_t* const kEmbeddedPrefixes[] = {L"http://", L"https://", L"ftp://",  L"jamak://",
                                            L"veklogo://", L"vekcmd://", L"avis://", L"mms://",
                                            L"rtp://",  L"rtsp://",  L"rtcp://"};

wchar_t AsciiLower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Letters compare without case (the names here are ASCII).
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    const size_t length = std::wcslen(prefix);
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
    return true;
}

bool EqualsNoCase(const std::wstring& text, const wchar_t* name) {
    return text.size() == std::wcslen(name) && StartsWithNoCase(text, name);
}

// A stat that fails for whatever reason counts as no entry.
bool NamesExistingEntry(const std::wstring& item) {
    struct stat st {};
    return ::stat(vek::text::WideToUtf8(item).c_str(), &st) == 0;
}

// The position steps over the inserted text, so a replacement that contains `from` is not replaced
// again. `from` must not be empty: it would match at every position and the loop would not end.
std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::wstring::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

} // namespace streamer_link

// Reading stops at the first character that is no digit, so "12abc" gives 12, and a text without
// digits gives 0.
int ParseRunPolicyValue(const std::wstring& text) {
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == L' ' || text[pos] == L'\t' || text[pos] == L'\n' ||
                                 text[pos] == L'\r' || text[pos] == L'\v' || text[pos] == L'\f'))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-')) negative = text[pos++] == L'-';
    long long value = 0;
    // Saturates instead of overflowing: a link is outside input.
    for (; pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9'; ++pos) {
        value = value * 10 + (text[pos] - L'0');
        // The cap is one above INT_MAX so that a minus sign can still reach INT_MIN. It also keeps
        // the next multiplication by ten well inside 64 bits.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return static_cast<int>(-value < INT_MIN ? INT_MIN : -value);
    return static_cast<int>(value > INT_MAX ? INT_MAX : value);
}

bool ParseStreamerUrl(const wchar_t* link, StreamerLinkInfo& out) {
    using namespace streamer_link;
    if (!link || !*link) return false;
    StreamerLinkInfo info;
    const std::wstring whole(link);
    info.sourceUrl = whole;
    if (!StartsWithNoCase(whole, kStreamerScheme)) return false;
    const std::wstring body = ReplaceAll(whole.substr(9), L"%20", L" ");
    std::vector<std::wstring> items;
    if (SplitTokens(body, items, true, true) <= 0) return false;
    int embedded = 0;
    for (const std::wstring& item : items) {
        const size_t equals = item.find(L'=');
        std::wstring key, value;
        // The first '=' divides the item and later ones stay in the value: "PARAM=a=b" gives
        // "a=b". An item that starts with '=' gets no key.
        if (equals != std::wstring::npos && equals >= 1) {
            key = item.substr(0, equals);
            value = item.substr(equals + 1);
        }
        if (EqualsNoCase(key, L"ID")) {
            info.id = value;
        } else if (EqualsNoCase(key, L"CLASS")) {
            info.windowClass = value;
        } else if (EqualsNoCase(key, L"PARAM")) {
            info.param = value;
        } else if (EqualsNoCase(key, L"RUNPOLICY")) {
            const int v = ParseRunPolicyValue(value);
            // Each group of flags keeps its place in the number: 273 (0x111) gives 1, 16 and 256.
            info.promptFlags = v & 7;
            info.requiredFlags = v & 0x70;
            info.runAnywayFlags = v & 0x700;
            info.runPolicy = v;
        } else {
            // The whole item is tested, not its value. A URL with a query such as "?x=1" also
            // yields a key, but one that matches none of the names above.
            bool isLink = false;
            for (const wchar_t* prefix : kEmbeddedPrefixes)
                if (StartsWithNoCase(item, prefix)) {
                    isLink = true;
                    break;
                }
            if (!isLink || embedded >= 2) continue;
            // Spaces go back to "%20" for a URL, while an item that names an entry on disk keeps
            // them.
            std::wstring url = NamesExistingEntry(item) ? item : ReplaceAll(item, L" ", L"%20");
            if (embedded == 0)
                info.primaryUrl = std::move(url);
            else
                info.secondaryUrl = std::move(url);
            ++embedded;
        }
    }
    // Presence is tested, not content, so "ID=" with nothing after it passes. The second URL may
    // be absent.
    if (!info.id || !info.windowClass || !info.primaryUrl) return false;
    out = std::move(info);
    return true;
}

HRESULT IsStreamerUrlText(const wchar_t* link) {
    const std::wstring text = link ? link : L"";
    return streamer_link::StartsWithNoCase(text, kStreamerScheme) ? S_OK : E_FAIL;
}

HRESULT GetUrlRunPolicyOf(const wchar_t* link, int policy[4]) {
    StreamerLinkInfo info;
    if (!ParseStreamerUrl(link, info)) return E_FAIL;
    // A null policy is accepted; the call then only tells whether the link parses.
    if (policy) {
        policy[0] = info.promptFlags;
        policy[1] = info.requiredFlags;
        policy[2] = info.runAnywayFlags;
        policy[3] = info.runPolicy;
    }
    return S_OK;
}

// The length counts wide characters with the terminator: a text of 10 needs 11. When the link has
// no second URL, the call succeeds and the buffer is not written.
HRESULT GetUrlTextOf(const wchar_t* link, wchar_t* buffer, int length) {
    if (!buffer) return E_FAIL;
    StreamerLinkInfo info;
    if (!ParseStreamerUrl(link, info)) return E_FAIL;
    if (!info.secondaryUrl) return S_OK;
    const std::wstring& text = *info.secondaryUrl;
    // Compared in 64 bits: a negative length never turns into a large copy.
    if (static_cast<long long>(length) < static_cast<long long>(text.size()) + 1) return E_OUTOFMEMORY;
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return S_OK;
}

} // namespace vektvstrm
