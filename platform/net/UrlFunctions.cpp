// The WinINet URL functions: splitting (InternetCrackUrl), joining
// (InternetCreateUrl) and canonical forms (InternetCanonicalizeUrl), written
// once for narrow and wide text.

#include "platform/net/InternetInternal.h"

#include "platform/text/TextConv.h"

#include <cstring>
#include <cwchar>

namespace vek::net::detail {
namespace {

// Takes URLs apart, puts them together and normalises them. SplitT is the common base: it records
// positions in the caller's text and copies nothing, and cracking, canonicalising and the HTTP
// parser cut their parts from those positions. Escapes are handled apart from splitting, so an
// encoded delimiter never moves a boundary found by SplitT. The API functions share one pattern:
// build the result, compare it with the caller's buffer, then either write it with a terminator or
// report the size needed, and set the last error both ways.
template <class C> bool IsSchemeChar(C c) {
    return (c >= C('a') && c <= C('z')) || (c >= C('A') && c <= C('Z')) || (c >= C('0') && c <= C('9')) ||
           c == C('+') || c == C('-') || c == C('.');
}

template <class C> bool IsDigit(C c) {
    return c >= C('0') && c <= C('9');
}

// Non-ASCII characters become '?', which occurs in no known scheme name, so they cannot turn into
// a false match in SchemeFromName. The length stays the same.
template <class C> std::string AsciiOf(std::basic_string_view<C> s) {
    std::string out;
    out.reserve(s.size());
    for (C c : s)
        out.push_back(static_cast<unsigned>(c) < 0x80 ? char(c) : '?');
    return out;
}

// Returns the size of the text, not npos, when nothing matches, so callers can use the result
// directly as an end position. The ASCII test comes first because a wide character cut to `char`
// could look like a delimiter.
template <class C> size_t FindFirstOf(std::basic_string_view<C> s, const char* set, size_t from) {
    for (size_t i = from; i < s.size(); ++i)
        if (static_cast<unsigned>(s[i]) < 0x80 && std::strchr(set, char(s[i]))) return i;
    return s.size();
}

template <class C> DWORD SplitT(std::basic_string_view<C> url, UrlSplit& out) {
    out = UrlSplit{};
    size_t colon = 0;
    while (colon < url.size() && url[colon] != C(':'))
        ++colon;
    if (colon == url.size() || colon == 0) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    for (size_t i = 0; i < colon; ++i)
        if (!IsSchemeChar(url[i])) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    out.scheme = Span{0, colon, true};
    out.nScheme = SchemeFromName(AsciiOf(url.substr(0, colon)));
    size_t at = colon + 1;
    if (url.size() >= at + 2 && url[at] == C('/') && url[at + 1] == C('/')) {
        out.hasAuthority = true;
        at += 2;
        const size_t end = FindFirstOf(url, "/?#", at);
        size_t hostBegin = at;
        size_t atSign = std::string::npos;
        // The last '@' ends the credentials, so "u:p@x@host" has the password "p@x" and the host
        // "host".
        for (size_t i = at; i < end; ++i)
            if (url[i] == C('@')) atSign = i;
        if (atSign != std::string::npos) {
            // The first ':' divides user from password, so later colons belong to the password.
            // Without a ':' the password stays absent, which differs from present but empty.
            size_t sep = at;
            while (sep < atSign && url[sep] != C(':'))
                ++sep;
            out.user = Span{at, sep - at, true};
            if (sep < atSign) out.password = Span{sep + 1, atSign - sep - 1, true};
            hostBegin = atSign + 1;
        }
        size_t hostEnd = end;
        size_t portBegin = std::string::npos;
        // A bracketed IPv6 address contains colons of its own, so the port search must start after
        // ']'. The host span keeps its brackets; ParseHttpUrl strips them. After ']' only the end
        // of the authority or ':' is accepted.
        if (hostBegin < end && url[hostBegin] == C('[')) {
            size_t close = hostBegin;
            while (close < end && url[close] != C(']'))
                ++close;
            if (close == end) return ERROR_INTERNET_INVALID_URL;
            hostEnd = close + 1;
            if (hostEnd < end) {
                if (url[hostEnd] != C(':')) return ERROR_INTERNET_INVALID_URL;
                portBegin = hostEnd + 1;
            }
        } else {
            for (size_t i = end; i > hostBegin; --i)
                if (url[i - 1] == C(':')) {
                    hostEnd = i - 1;
                    portBegin = i;
                    break;
                }
        }
        out.host = Span{hostBegin, hostEnd - hostBegin, true};
        if (portBegin != std::string::npos && portBegin < end) {
            unsigned value = 0;
            for (size_t i = portBegin; i < end; ++i) {
                if (!IsDigit(url[i])) return ERROR_INTERNET_INVALID_URL;
                value = value * 10 + unsigned(url[i] - C('0'));
                // Tested after each digit, so `value` cannot overflow however long the digit
                // string is.
                if (value > 65535) return ERROR_INTERNET_INVALID_URL;
            }
            out.port = INTERNET_PORT(value);
            out.explicitPort = true;
        }
        at = end;
    }
    // `at` is now the end of the authority, or the position just after the scheme's colon when
    // there is none: "mailto:a@b" has the path "a@b". '?' and '#' both start the extra part, which
    // keeps that character.
    const size_t extra = FindFirstOf(url, "?#", at);
    out.path = Span{at, extra - at, extra > at};
    if (extra < url.size()) out.extra = Span{extra, url.size() - extra, true};
    if (!out.explicitPort) out.port = DefaultPortForScheme(out.nScheme);
    return 0;
}

// Takes `unsigned` rather than a character so that a wide value is not cut down first: 0x130 must
// not pass for '0' (0x30). -1 marks anything that is not a hex digit.
int HexValue(unsigned c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

// %XX sequences become their bytes; in wide text a run of decoded bytes is
// read in the ANSI code page.
std::string DecodeEscapes(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        int hi, lo;
        // `i + 2` must be a valid index, so a '%' too near the end stays as it is, as does one
        // without two hex digits. The output is not scanned again: "%2541" becomes "%41", not "A".
        if (s[i] == '%' && i + 2 < s.size() && (hi = HexValue(static_cast<unsigned char>(s[i + 1]))) >= 0 &&
            (lo = HexValue(static_cast<unsigned char>(s[i + 2]))) >= 0) {
            out.push_back(char(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Bytes are gathered in `run` and converted together because one character may take several
// escapes in a multibyte code page; converting them singly would break it.
std::wstring DecodeEscapes(std::wstring_view s) {
    std::wstring out;
    std::string run;
    auto flush = [&] {
        if (!run.empty()) out += vek::text::CodePageToWide(CP_ACP, run);
        run.clear();
    };
    for (size_t i = 0; i < s.size(); ++i) {
        int hi, lo;
        if (s[i] == L'%' && i + 2 < s.size() && (hi = HexValue(unsigned(s[i + 1]))) >= 0 &&
            (lo = HexValue(unsigned(s[i + 2]))) >= 0) {
            run.push_back(char(hi * 16 + lo));
            i += 2;
        } else {
            // Pending bytes must go out before the literal character to keep the order of the
            // text.
            flush();
            out.push_back(s[i]);
        }
    }
    flush();
    return out;
}

const char kHex[] = "0123456789ABCDEF";

// High four bits first: 0x2F gives "%2F".
void AppendByteEscape(std::string& out, unsigned char b) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
}
void AppendByteEscape(std::wstring& out, unsigned char b) {
    out.push_back(L'%');
    out.push_back(wchar_t(kHex[b >> 4]));
    out.push_back(wchar_t(kHex[b & 15]));
}

enum EscapeMode { kEscapeUnsafe, kEscapeSpacesOnly };

// `percent` is independent of the mode. Without it '%' passes through, which keeps existing
// escapes from being escaped twice; with it "%20" becomes "%2520".
template <class C> bool NeedsEscape(C c, EscapeMode mode, bool percent) {
    // The unsigned step keeps a narrow byte such as 0xE9 at 233. Sign extension would turn it into
    // a huge value, and the cast to `int` for strchr relies on small ones.
    const unsigned u = static_cast<unsigned>(static_cast<std::make_unsigned_t<C>>(c));
    if (percent && u == '%') return true;
    if (mode == kEscapeSpacesOnly) return u == ' ';
    // Handles zero as well, which strchr would otherwise find as the terminator of its set.
    if (u <= 0x20 || u >= 0x7F) return true;
    return std::strchr("<>\"{}|\\^`", int(u)) != nullptr;
}

void AppendEscaped(std::string& out, char c) {
    AppendByteEscape(out, static_cast<unsigned char>(c));
}
void AppendEscaped(std::wstring& out, wchar_t c) {
    if (unsigned(c) < 0x80) {
        AppendByteEscape(out, static_cast<unsigned char>(c));
        return;
    }
    // A character outside ASCII is written as its bytes in the ANSI code page, one escape for each
    // byte, which is the form the wide DecodeEscapes reads back.
    for (unsigned char b : vek::text::WideToCodePage(CP_ACP, std::wstring_view(&c, 1)))
        AppendByteEscape(out, b);
}

template <class C> std::basic_string<C> Escape(std::basic_string_view<C> s, EscapeMode mode, bool percent) {
    std::basic_string<C> out;
    out.reserve(s.size());
    for (C c : s) {
        if (NeedsEscape(c, mode, percent))
            AppendEscaped(out, c);
        else
            out.push_back(c);
    }
    return out;
}

// RFC 3986 section 5.2.4.
template <class C> std::basic_string<C> RemoveDotSegments(std::basic_string<C> in) {
    using S = std::basic_string<C>;
    const S dot(1, C('.')), dotdot(2, C('.'));
    S out;
    auto startsWith = [&](const char* p) {
        size_t n = std::strlen(p);
        if (in.size() < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (in[i] != C(p[i])) return false;
        return true;
    };
    // Removes the last segment together with its slash; output without a slash is emptied, so
    // surplus ".." segments cannot climb above the root.
    auto dropLastSegment = [&] {
        size_t slash = out.rfind(C('/'));
        out.erase(slash == S::npos ? 0 : slash);
    };
    // Each pass shortens `in` or swaps a final "/." or "/.." for "/", so the loop ends. For
    // "/a/b/../c" the output grows to "/a/b", "/../c" becomes "/c" and drops "/b", and the result
    // is "/a/c".
    while (!in.empty()) {
        if (startsWith("../")) {
            in.erase(0, 3);
        } else if (startsWith("./")) {
            in.erase(0, 2);
        } else if (startsWith("/./")) {
            in.erase(0, 2);
        } else if (in == S{C('/'), C('.')}) {
            in = S(1, C('/'));
        } else if (startsWith("/../")) {
            // Three characters go, not four: the second slash stays to begin the next segment.
            in.erase(0, 3);
            dropLastSegment();
        } else if (in == S{C('/'), C('.'), C('.')}) {
            in = S(1, C('/'));
            dropLastSegment();
        } else if (in == dot || in == dotdot) {
            in.clear();
        } else {
            // A leading slash is moved along with its segment, so the search for the next one
            // starts behind it.
            size_t next = in.find(C('/'), in[0] == C('/') ? 1 : 0);
            if (next == S::npos) next = in.size();
            out.append(in, 0, next);
            in.erase(0, next);
        }
    }
    return out;
}

// These schemes are followed directly by their content, so CreateT writes no "//" for them unless
// a host is given.
bool IsOpaqueScheme(INTERNET_SCHEME s) {
    return s == INTERNET_SCHEME_MAILTO || s == INTERNET_SCHEME_NEWS || s == INTERNET_SCHEME_JAVASCRIPT ||
           s == INTERNET_SCHEME_VBSCRIPT;
}

template <class C> std::basic_string<C> CanonicalizeT(std::basic_string_view<C> url, DWORD flags) {
    using S = std::basic_string<C>;
    // Outer white space and control characters go.
    size_t b = 0, e = url.size();
    while (b < e && static_cast<unsigned>(url[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned>(url[e - 1]) <= 0x20)
        --e;
    url = url.substr(b, e - b);

    S prefix;
    std::basic_string_view<C> rest = url;
    bool hierarchical = false;
    UrlSplit split;
    // A malformed authority still leaves the scheme set, so such a URL is normalised rather than
    // refused. Without a scheme the prefix stays empty and the whole text is treated as path and
    // tail.
    if (SplitT(url, split) == 0 || split.scheme.present) {
        const size_t schemeEnd = split.scheme.length + 1;
        if (url.size() >= schemeEnd + 2 && url[schemeEnd] == C('/') && url[schemeEnd + 1] == C('/')) {
            const size_t end = FindFirstOf(url, "/?#\\", schemeEnd + 2);
            prefix.assign(url.substr(0, end));
            rest = url.substr(end);
            hierarchical = true;
        } else {
            prefix.assign(url.substr(0, schemeEnd));
            rest = url.substr(schemeEnd);
        }
    }
    const size_t tailAt = FindFirstOf(rest, "?#", 0);
    S path(rest.substr(0, tailAt));
    S tail(rest.substr(tailAt));
    const bool browser = flags & ICU_BROWSER_MODE;
    // Decoding precedes dot removal, and encoding comes last. That way "%2E%2E" is recognised as
    // ".." and characters exposed by decoding can be escaped again. Browser mode leaves the query
    // and fragment alone in both steps.
    if (flags & ICU_DECODE) {
        path = DecodeEscapes(std::basic_string_view<C>(path));
        if (!browser) tail = DecodeEscapes(std::basic_string_view<C>(tail));
    }
    // Only URLs with "//" get slash conversion, a root path and dot removal; "mailto:a" must not
    // turn into "mailto:/a". Backslashes in the tail are not converted.
    if (hierarchical) {
        for (C& c : path)
            if (c == C('\\')) c = C('/');
        if (path.empty()) path = S(1, C('/'));
        if (!(flags & ICU_NO_META)) path = RemoveDotSegments(path);
    }
    if (!(flags & ICU_NO_ENCODE)) {
        const EscapeMode mode = (flags & ICU_ENCODE_SPACES_ONLY) ? kEscapeSpacesOnly : kEscapeUnsafe;
        const bool percent = flags & ICU_ENCODE_PERCENT;
        path = Escape(std::basic_string_view<C>(path), mode, percent);
        if (!browser) tail = Escape(std::basic_string_view<C>(tail), mode, percent);
    }
    return prefix + path + tail;
}

template <class C> size_t Length(const C* s) {
    if constexpr (sizeof(C) == 1)
        return std::strlen(s);
    else
        return std::wcslen(s);
}

// A zero length stands for a zero-terminated text, and a null pointer yields an empty part.
template <class C> std::basic_string_view<C> Part(const C* ptr, DWORD length) {
    if (!ptr) return {};
    return std::basic_string_view<C>(ptr, length ? length : Length(ptr));
}

// Sets the error and returns FALSE in one expression, so a failing branch needs only a single
// return.
BOOL FailUrl(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// `ptr` and `length` are fields of the caller's structure and serve as input and output. A null
// pointer with a nonzero length asks for a pointer into the URL itself, which is not terminated
// there and lives only as long as that text. Otherwise the part is copied into the caller's
// buffer.
template <class C>
bool Fill(std::basic_string_view<C> url, const Span& span, bool decode, C*& ptr, DWORD& length) {
    if (!ptr) {
        if (length == 0) return true; // not wanted
        // An absent part points at the end of the URL with length 0, so the caller never gets a
        // null pointer for a part it asked for.
        ptr = const_cast<C*>(url.data()) + (span.present ? span.begin : url.size());
        length = span.present ? DWORD(span.length) : 0;
        return true;
    }
    std::basic_string_view<C> raw =
        span.present ? url.substr(span.begin, span.length) : std::basic_string_view<C>();
    std::basic_string<C> text = decode ? DecodeEscapes(raw) : std::basic_string<C>(raw);
    // On failure `length` counts the terminator, on success it does not: "example.com" needs 12
    // and then reports 11.
    if (text.size() + 1 > length) {
        length = DWORD(text.size() + 1);
        return false;
    }
    std::copy(text.begin(), text.end(), ptr);
    ptr[text.size()] = C(0);
    length = DWORD(text.size());
    return true;
}

template <class C, class Components>
BOOL CrackT(const C* urlText, DWORD urlLength, DWORD flags, Components* c) {
    // The structure size must match the narrow or wide type exactly, which also catches a
    // structure whose size was never filled in.
    if (!urlText || !c || c->dwStructSize != sizeof(Components)) return FailUrl(ERROR_INVALID_PARAMETER);
    const std::basic_string_view<C> url(urlText, urlLength ? urlLength : Length(urlText));
    const bool decode = flags & (ICU_DECODE | ICU_ESCAPE);
    // A pointer into the URL can only show the text as it stands, so it cannot be combined with
    // decoding. Scheme and host are exempt because they are never decoded.
    if (decode && ((!c->lpszUserName && c->dwUserNameLength) || (!c->lpszPassword && c->dwPasswordLength) ||
                   (!c->lpszUrlPath && c->dwUrlPathLength) || (!c->lpszExtraInfo && c->dwExtraInfoLength)))
        return FailUrl(ERROR_INVALID_PARAMETER); // decoding needs buffers
    UrlSplit split;
    const DWORD error = SplitT(url, split);
    // The scheme is given out even when a later part is malformed.
    if (split.scheme.present && !Fill(url, split.scheme, false, c->lpszScheme, c->dwSchemeLength))
        return FailUrl(ERROR_INSUFFICIENT_BUFFER);
    if (error) return FailUrl(error);
    c->nScheme = split.nScheme;
    c->nPort = split.port;
    // The parts are filled in order and the first buffer that is too small stops the chain.
    // Earlier fields, the scheme and the port are already written by then, and later lengths keep
    // the caller's values.
    if (!Fill(url, split.host, false, c->lpszHostName, c->dwHostNameLength) ||
        !Fill(url, split.user, decode, c->lpszUserName, c->dwUserNameLength) ||
        !Fill(url, split.password, decode, c->lpszPassword, c->dwPasswordLength) ||
        !Fill(url, split.path, decode, c->lpszUrlPath, c->dwUrlPathLength) ||
        !Fill(url, split.extra, decode, c->lpszExtraInfo, c->dwExtraInfoLength))
        return FailUrl(ERROR_INSUFFICIENT_BUFFER);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The reverse of SchemeFromName, except that the default scheme also reads as "http". Null tells
// CreateT that the value has no name to write.
const char* SchemeName(INTERNET_SCHEME s) {
    switch (s) {
    case INTERNET_SCHEME_DEFAULT:
    case INTERNET_SCHEME_HTTP:
        return "http";
    case INTERNET_SCHEME_HTTPS:
        return "https";
    case INTERNET_SCHEME_FTP:
        return "ftp";
    case INTERNET_SCHEME_GOPHER:
        return "gopher";
    case INTERNET_SCHEME_FILE:
        return "file";
    case INTERNET_SCHEME_NEWS:
        return "news";
    case INTERNET_SCHEME_MAILTO:
        return "mailto";
    case INTERNET_SCHEME_SOCKS:
        return "socks";
    case INTERNET_SCHEME_JAVASCRIPT:
        return "javascript";
    case INTERNET_SCHEME_VBSCRIPT:
        return "vbscript";
    case INTERNET_SCHEME_RES:
        return "res";
    default:
        return nullptr;
    }
}

template <class C> std::basic_string<C> Widen(const char* ascii) {
    std::basic_string<C> out;
    for (; *ascii; ++ascii)
        out.push_back(C(*ascii));
    return out;
}

// Scheme text, when given, takes precedence over `nScheme`, which is then derived from it for the
// port and "//" decisions below. An unknown but well-formed scheme name is accepted.
template <class C, class Components> BOOL CreateT(Components* c, DWORD flags, C* url, LPDWORD urlLength) {
    using S = std::basic_string<C>;
    if (!c || !urlLength || c->dwStructSize != sizeof(Components)) return FailUrl(ERROR_INVALID_PARAMETER);
    S scheme(Part(c->lpszScheme, c->dwSchemeLength));
    INTERNET_SCHEME nScheme = c->nScheme;
    if (scheme.empty()) {
        const char* name = SchemeName(nScheme);
        if (!name) return FailUrl(ERROR_INVALID_PARAMETER);
        scheme = Widen<C>(name);
        // Without this step the default scheme would have no default port, and port 80 would be
        // written out as ":80".
        if (nScheme == INTERNET_SCHEME_DEFAULT) nScheme = INTERNET_SCHEME_HTTP;
    } else {
        for (C ch : scheme)
            if (!IsSchemeChar(ch)) return FailUrl(ERROR_INVALID_PARAMETER);
        nScheme = SchemeFromName(AsciiOf(std::basic_string_view<C>(scheme)));
    }
    const S host(Part(c->lpszHostName, c->dwHostNameLength));
    const S user(Part(c->lpszUserName, c->dwUserNameLength));
    const S password(Part(c->lpszPassword, c->dwPasswordLength));
    S path(Part(c->lpszUrlPath, c->dwUrlPathLength));
    S extra(Part(c->lpszExtraInfo, c->dwExtraInfoLength));
    if (flags & ICU_ESCAPE) {
        // '%' is left alone, so parts that are already escaped do not get escaped twice.
        path = Escape(std::basic_string_view<C>(path), kEscapeUnsafe, false);
        extra = Escape(std::basic_string_view<C>(extra), kEscapeUnsafe, false);
    }
    S out = scheme + C(':');
    if (!IsOpaqueScheme(nScheme) || !host.empty()) {
        out += Widen<C>("//");
        if (!user.empty()) {
            out += user;
            if (!password.empty()) out += C(':') + password;
            out += C('@');
        }
        // A colon in the host marks a bare IPv6 address. Brackets keep its colons apart from the
        // port; a host that already has them is not wrapped again.
        const bool v6 = host.find(C(':')) != S::npos && (host.empty() || host[0] != C('['));
        if (v6) out += C('[');
        out += host;
        if (v6) out += C(']');
        // A scheme without a known default compares against 0, so every nonzero port is written
        // for it.
        if (c->nPort != 0 && c->nPort != DefaultPortForScheme(nScheme))
            out += C(':') + Widen<C>(std::to_string(c->nPort).c_str());
        // Without the slash, host "h" and path "a" would run together as "ha".
        if (!host.empty() && !path.empty() && path[0] != C('/')) out += C('/');
    }
    out += path;
    out += extra;
    const DWORD needed = DWORD(out.size() + 1);
    // A null `url` works as a size query. The size reported on failure is in bytes with the
    // terminator, while success reports characters without it.
    if (!url || *urlLength < needed) {
        *urlLength = DWORD(needed * sizeof(C));
        return FailUrl(ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy(out.begin(), out.end(), url);
    url[out.size()] = C(0);
    *urlLength = DWORD(out.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The result is built in full before the buffer is written, so `buffer` may be the same memory as
// `url`. Lengths are in characters both ways, unlike the failure size of CreateT.
template <class C> BOOL CanonicalizeApi(const C* url, C* buffer, LPDWORD bufferLength, DWORD flags) {
    if (!url || !bufferLength) return FailUrl(ERROR_INVALID_PARAMETER);
    const std::basic_string<C> out = CanonicalizeT(std::basic_string_view<C>(url, Length(url)), flags);
    const DWORD needed = DWORD(out.size() + 1);
    if (!buffer || *bufferLength < needed) {
        *bufferLength = needed;
        return FailUrl(ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy(out.begin(), out.end(), buffer);
    buffer[out.size()] = C(0);
    *bufferLength = DWORD(out.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace

DWORD SplitUrl(std::string_view url, UrlSplit& out) {
    return SplitT(url, out);
}

DWORD SplitUrl(std::wstring_view url, UrlSplit& out) {
    return SplitT(url, out);
}

// Case is ignored. An unlisted name is not an error; it gives the unknown scheme, for which
// DefaultPortForScheme returns 0.
INTERNET_SCHEME SchemeFromName(std::string_view name) {
    static const struct {
        const char* name;
        INTERNET_SCHEME scheme;
    } kSchemes[] = {{"http", INTERNET_SCHEME_HTTP},
                    {"https", INTERNET_SCHEME_HTTPS},
                    {"ftp", INTERNET_SCHEME_FTP},
                    {"gopher", INTERNET_SCHEME_GOPHER},
                    {"file", INTERNET_SCHEME_FILE},
                    {"news", INTERNET_SCHEME_NEWS},
                    {"mailto", INTERNET_SCHEME_MAILTO},
                    {"socks", INTERNET_SCHEME_SOCKS},
                    {"javascript", INTERNET_SCHEME_JAVASCRIPT},
                    {"vbscript", INTERNET_SCHEME_VBSCRIPT},
                    {"res", INTERNET_SCHEME_RES}};
    for (const auto& s : kSchemes)
        if (EqualsNoCase(name, s.name)) return s.scheme;
    return INTERNET_SCHEME_UNKNOWN;
}

INTERNET_PORT DefaultPortForScheme(INTERNET_SCHEME scheme) {
    switch (scheme) {
    case INTERNET_SCHEME_HTTP:
        return INTERNET_DEFAULT_HTTP_PORT;
    case INTERNET_SCHEME_HTTPS:
        return INTERNET_DEFAULT_HTTPS_PORT;
    case INTERNET_SCHEME_FTP:
        return INTERNET_DEFAULT_FTP_PORT;
    case INTERNET_SCHEME_GOPHER:
        return INTERNET_DEFAULT_GOPHER_PORT;
    case INTERNET_SCHEME_SOCKS:
        return INTERNET_DEFAULT_SOCKS_PORT;
    default:
        return 0;
    }
}

// `out` is left untouched unless the URL qualifies, because every check comes before the reset.
bool ParseHttpUrl(std::string_view url, HttpUrl& out) {
    UrlSplit split;
    if (SplitUrl(url, split) != 0) return false;
    if (split.nScheme != INTERNET_SCHEME_HTTP && split.nScheme != INTERNET_SCHEME_HTTPS) return false;
    if (!split.hasAuthority || split.host.length == 0) return false;
    out = HttpUrl{};
    out.secure = split.nScheme == INTERNET_SCHEME_HTTPS;
    out.host = std::string(url.substr(split.host.begin, split.host.length));
    // More than two characters are required, so an empty "[]" keeps its brackets instead of
    // becoming an empty host.
    if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
    out.port = split.port;
    out.path = split.path.present ? std::string(url.substr(split.path.begin, split.path.length)) : "/";
    if (out.path.empty() || out.path[0] != '/') out.path.insert(out.path.begin(), '/');
    if (split.extra.present) {
        std::string_view extra = url.substr(split.extra.begin, split.extra.length);
        // The query keeps its '?', and the fragment is cut off. For an extra part of "#top" the
        // search finds position 0 and the query is empty.
        out.query = std::string(extra.substr(0, extra.find('#')));
    }
    return true;
}

std::string BuildUrl(bool secure, const std::string& host, INTERNET_PORT port, const std::string& target) {
    std::string url = secure ? "https://" : "http://";
    if (host.find(':') != std::string::npos)
        url += "[" + host + "]";
    else
        url += host;
    // Port 0 counts as not given, so neither it nor the scheme's default appears in the URL.
    if (port != 0 && port != (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT))
        url += ":" + std::to_string(port);
    // A target such as "?q" becomes "/?q", which keeps it from running into the host.
    if (target.empty() || target[0] != '/') url += '/';
    for (char c : target) {
        const auto u = static_cast<unsigned char>(c);
        // '%' is not in the escaped range, so escapes already in the target pass through
        // unchanged.
        if (u <= 0x20 || u >= 0x7F)
            AppendByteEscape(url, u);
        else
            url.push_back(c);
    }
    return url;
}

} // namespace vek::net::detail

using namespace vek::net::detail;

// The pointer and structure types select the template instance, so the wide and narrow entry
// points follow the same rules.
BOOL InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSW components) {
    return CrackT(url, urlLength, flags, components);
}

BOOL InternetCrackUrlA(LPCSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSA components) {
    return CrackT(url, urlLength, flags, components);
}

// The type of `url` picks the character width even when the pointer is null, so size queries need
// no buffer.
BOOL InternetCreateUrlW(LPURL_COMPONENTSW components, DWORD flags, LPWSTR url, LPDWORD urlLength) {
    return CreateT(components, flags, url, urlLength);
}

BOOL InternetCreateUrlA(LPURL_COMPONENTSA components, DWORD flags, LPSTR url, LPDWORD urlLength) {
    return CreateT(components, flags, url, urlLength);
}

BOOL InternetCanonicalizeUrlW(LPCWSTR url, LPWSTR buffer, LPDWORD bufferLength, DWORD flags) {
    return CanonicalizeApi(url, buffer, bufferLength, flags);
}

BOOL InternetCanonicalizeUrlA(LPCSTR url, LPSTR buffer, LPDWORD bufferLength, DWORD flags) {
    return CanonicalizeApi(url, buffer, bufferLength, flags);
}
