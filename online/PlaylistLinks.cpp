/*
 * Parses, joins and resolves links, then uses that to decide where a playlist entry leads.
 * ResolvePlaylistEntry drives the rest: it sorts an entry by its scheme, then passes it through,
 * resolves it against the list's address, turns a file URL into a path, or joins it to a folder.
 * Resolution splits both links into parts, picks each part from one or the other, cleans the path
 * and joins the result. Nothing is kept between calls, and failure shows as an empty string or
 * false.
 */
#include "online/PlaylistLinks.h"

#include "common/PathFunctions.h"
#include "platform/core/NulPaths.h"
#include "platform/text/TextConv.h"

#include <vector>

namespace vek::online {

namespace {

// ASCII only, so the answer doesn't change with the locale and accented letters never count as
// part of a scheme or a drive.
bool LinkIsAlpha(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

wchar_t LinkLower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
}

// RFC 3986, 5.2.4: "." and ".." segments taken out of an absolute path; a
// ".." at the root stays at the root.
std::wstring RemoveDotSegments(const std::wstring& path) {
    std::vector<std::wstring> kept;
    // Starting after the leading slash keeps an empty first segment out of the list; line ends put
    // the slash back.
    size_t at = path.empty() || path[0] != L'/' ? 0 : 1;
    bool endsInFolder = false;
    // The bound is inclusive so that a trailing slash yields one last empty segment: "/a/" gives
    // "a" and "", which join to "/a/" again.
    while (at <= path.size()) {
        const size_t slash = std::min(path.find(L'/', at), path.size());
        const std::wstring segment = path.substr(at, slash - at);
        const bool last = slash == path.size();
        if (segment == L".") {
            endsInFolder = last;
        } else if (segment == L"..") {
            // "/a/../../b" pops "a", finds nothing to pop the second time, and ends as "/b".
            if (!kept.empty()) kept.pop_back();
            endsInFolder = last;
        } else {
            kept.push_back(segment);
            endsInFolder = false;
        }
        at = slash + 1;
    }
    std::wstring out = path.empty() || path[0] != L'/' ? L"" : L"/";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) out += L'/';
        out += kept[i];
    }
    // A final "." or ".." names a folder, so "/a/b/.." becomes "/a/" and not "/a".
    if (endsInFolder && (out.empty() || out.back() != L'/')) out += L'/';
    return out;
}

// The flags tell a part that is present but empty from one that is absent: "x?" has an empty
// query, "x" has none, and resolution treats the two differently.
struct LinkParts {
    std::wstring scheme, authority, path, query, fragment;
    bool hasAuthority = false, hasQuery = false, hasFragment = false;
};

// Splits an absolute or relative reference into its five parts.
LinkParts SplitLink(const std::wstring& text) {
    LinkParts parts;
    std::wstring rest = text;
    const std::wstring scheme = UrlScheme(text);
    if (!scheme.empty()) {
        parts.scheme = scheme;
        // UrlScheme changes only the case, never the length, so its size plus one skips exactly
        // the scheme and its colon.
        rest = text.substr(scheme.size() + 1);
    }
    // The cutting order matters. A fragment may hold "?" and a query may hold "/", so the fragment
    // goes first, then the query, and only then is the authority's end looked for: "//h?x=/a"
    // gives the authority "h".
    if (const size_t hash = rest.find(L'#'); hash != std::wstring::npos) {
        parts.hasFragment = true;
        parts.fragment = rest.substr(hash + 1);
        rest.resize(hash);
    }
    if (const size_t question = rest.find(L'?'); question != std::wstring::npos) {
        parts.hasQuery = true;
        parts.query = rest.substr(question + 1);
        rest.resize(question);
    }
    if (rest.rfind(L"//", 0) == 0) {
        parts.hasAuthority = true;
        const size_t slash = std::min(rest.find(L'/', 2), rest.size());
        parts.authority = rest.substr(2, slash - 2);
        rest.erase(0, slash);
    }
    parts.path = rest;
    return parts;
}

// Expects a scheme to be set, as the colon is written regardless.
std::wstring JoinLink(const LinkParts& parts) {
    std::wstring out = parts.scheme + L":";
    if (parts.hasAuthority) out += L"//" + parts.authority;
    out += parts.path;
    if (parts.hasQuery) out += L"?" + parts.query;
    if (parts.hasFragment) out += L"#" + parts.fragment;
    return out;
}

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

} // namespace

// Tests the form alone, not whether the scheme is known. Callers rely on an empty answer for
// "C:\a.avi" to treat it as a path.
std::wstring UrlScheme(const std::wstring& text) {
    if (text.empty() || !LinkIsAlpha(text[0])) return {};
    size_t i = 1;
    while (i < text.size() && (LinkIsAlpha(text[i]) || (text[i] >= L'0' && text[i] <= L'9') ||
                               text[i] == L'+' || text[i] == L'-' || text[i] == L'.'))
        ++i;
    // The scan must stop on a colon after at least two characters; with i at 1 the text is a drive
    // letter.
    if (i >= text.size() || text[i] != L':' || i < 2) return {};
    std::wstring scheme = text.substr(0, i);
    for (wchar_t& c : scheme)
        c = LinkLower(c);
    return scheme;
}

bool IsPlayableStreamAddress(const std::wstring& text) {
    static const wchar_t* const kSchemes[] = {L"http",  L"https", L"rtsp", L"rtsps", L"rtmp",
                                              L"rtmps", L"mms",   L"mmsh", L"mmst",  L"mmsu",
                                              L"avis",  L"ogms",  L"veks", L"vekp2p"};
    const std::wstring scheme = UrlScheme(text);
    if (scheme.empty() || text.compare(scheme.size(), 3, L"://") != 0 || text.size() <= scheme.size() + 3)
        return false;
    for (const wchar_t* known : kSchemes)
        if (scheme == known) return true;
    return false;
}

std::wstring ResolveUrlReference(const std::wstring& base, const std::wstring& reference) {
    const LinkParts from = SplitLink(base);
    if (from.scheme.empty() || !from.hasAuthority || from.authority.empty()) return {};
    const LinkParts ref = SplitLink(reference);
    LinkParts target;
    if (!ref.scheme.empty()) {
        // A reference with its own scheme takes nothing from the base; only its dot segments are
        // cleaned.
        target = ref;
        target.path = RemoveDotSegments(ref.path);
        return JoinLink(target);
    }
    target.scheme = from.scheme;
    if (ref.hasAuthority) {
        target.hasAuthority = true;
        target.authority = ref.authority;
        target.path = RemoveDotSegments(ref.path);
        target.hasQuery = ref.hasQuery;
        target.query = ref.query;
    } else {
        target.hasAuthority = true;
        target.authority = from.authority;
        if (ref.path.empty()) {
            target.path = from.path;
            target.hasQuery = ref.hasQuery || from.hasQuery;
            target.query = ref.hasQuery ? ref.query : from.query;
        } else {
            if (ref.path[0] == L'/') {
                target.path = RemoveDotSegments(ref.path);
            } else {
                // Merged with the base's folder (section 5.2.3).
                const size_t slash = from.path.rfind(L'/');
                // For the base path "/d/l.m3u" the folder is "/d/", so "../a.mp3" is merged to
                // "/d/../a.mp3" and cleaned to "/a.mp3". A base without a path counts as the root
                // folder.
                const std::wstring folder =
                    slash == std::wstring::npos ? L"/" : from.path.substr(0, slash + 1);
                target.path = RemoveDotSegments(folder + ref.path);
            }
            target.hasQuery = ref.hasQuery;
            target.query = ref.query;
        }
    }
    if (target.path.empty()) target.path = L"/";
    // The fragment comes from the reference alone; the base's is dropped in every case.
    target.hasFragment = ref.hasFragment;
    target.fragment = ref.fragment;
    return JoinLink(target);
}

std::wstring FileUrlToPath(const std::wstring& url) {
    if (UrlScheme(url) != L"file" || url.compare(4, 3, L"://") != 0) return {};
    std::wstring rest = url.substr(7);
    const size_t slash = rest.find(L'/');
    if (slash == std::wstring::npos) return {};
    std::wstring host = rest.substr(0, slash);
    for (wchar_t& c : host)
        c = LinkLower(c);
    if (!host.empty() && host != L"localhost") return {};
    rest.erase(0, slash);
    // Done before decoding, so that an escaped "%23" or "%3F" stays in the file name as a
    // character and doesn't cut it.
    if (const size_t cut = rest.find_first_of(L"?#"); cut != std::wstring::npos) rest.resize(cut);
    // Percent escapes are bytes of UTF-8.
    std::string bytes;
    std::wstring path;
    // Escaped bytes are gathered and converted together, because one character may span several:
    // "%C3%A9" is a single letter, and its bytes mean nothing apart.
    auto flush = [&] {
        if (bytes.empty()) return;
        path += vek::text::Utf8ToWide(bytes);
        bytes.clear();
    };
    for (size_t i = 0; i < rest.size(); ++i) {
        // A "%" without two hex digits after it isn't an escape and is copied as it stands.
        if (rest[i] == L'%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 &&
            HexValue(rest[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2])));
            i += 2;
            continue;
        }
        flush();
        path += rest[i];
    }
    flush();
    // "%00" becomes a NUL only by decoding, so a test of the undecoded entry can't find it.
    if (path.find(L'\0') != std::wstring::npos) return {};
    return path;
}

// Use `resolved` only when the answer is true: some refusals leave it untouched, others leave an
// empty or rejected address in it.
bool ResolvePlaylistEntry(const std::wstring& entry, const std::wstring& listUrl, const std::wstring& folder,
                          std::wstring& resolved) {
    if (entry.empty() || vek::PathHoldsNul(entry)) return false;
    const std::wstring scheme = UrlScheme(entry);
    // UrlScheme answers empty for a drive, so "C:\a.avi" would otherwise pass for a relative
    // entry.
    const bool drive = entry.size() >= 2 && LinkIsAlpha(entry[0]) && entry[1] == L':';
    if (!listUrl.empty()) {
        // From the network: streams only, relative ones read against the list's address.
        if (!scheme.empty()) {
            if (!IsPlayableStreamAddress(entry)) return false;
            resolved = entry;
            return true;
        }
        if (drive || entry[0] == L'\\') return false;
        std::wstring base = listUrl;
        if (UrlScheme(base).empty()) base = L"http://" + base; // "www.host/list.m3u"
        resolved = ResolveUrlReference(base, entry);
        return IsPlayableStreamAddress(resolved);
    }
    if (!scheme.empty()) {
        if (IsPlayableStreamAddress(entry)) {
            resolved = entry;
            return true;
        }
        if (scheme == L"file") {
            resolved = FileUrlToPath(entry);
            return !resolved.empty();
        }
        return false;
    }
    if (drive || entry[0] == L'/' || entry[0] == L'\\' || folder.empty()) {
        resolved = entry;
        return true;
    }
    resolved = Yul::CombinePath(folder, entry);
    return true;
}

} // namespace vek::online
