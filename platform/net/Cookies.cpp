// InternetSetCookie and InternetGetCookie on the process-wide jar that every
// request uses (libcurl's cookie engine, shared through the one share).

#include "platform/net/InternetInternal.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace vek::net::detail {
namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool HasControl(std::string_view s) {
    for (char c : s) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control
        // character without the cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

bool DomainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// cookiePath must not be empty, as back() is read. The path /docs covers /docs and /docs/a but not
// /docsearch; /docs/ covers what lies under it by its final slash.
bool PathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
           requestPath[cookiePath.size()] == '/';
}

// The folder of the URL's path, as a cookie without a path attribute gets it.
std::string DefaultPath(const std::string& path) {
    // /a/b.html gives /a, and /b.html gives / because its only slash is the first character.
    const size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == 0 || slash == std::string::npos) return "/";
    return path.substr(0, slash);
}

// Keeps empty parts: even empty input gives one part, so SetCookie may read parts[0] unchecked,
// and a cookie line with an empty value still has its seven fields.
std::vector<std::string> Split(std::string_view s, char separator) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t end = s.find(separator, pos);
        out.emplace_back(s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return out;
}

// Called after ParseHttpUrl has refused the URL, to choose the error code: a failed split passes
// its own code on, an HTTP scheme means a bad URL, and other schemes are unrecognized.
DWORD UrlError(std::string_view url) {
    UrlSplit split;
    if (DWORD error = SplitUrl(url, split)) return error;
    return (split.nScheme == INTERNET_SCHEME_HTTP || split.nScheme == INTERNET_SCHEME_HTTPS)
               ? ERROR_INTERNET_INVALID_URL
               : ERROR_INTERNET_UNRECOGNIZED_SCHEME;
}

} // namespace

// Reads data as a value followed by attributes, turns it into one cookie-file line and hands that
// to the shared jar. Returns 0 or a Windows error code.
DWORD SetCookie(std::string_view url, const std::string* name, std::string_view data) {
    HttpUrl target;
    if (!ParseHttpUrl(url, target)) return UrlError(url);
    const std::string host = Lower(target.host);
    const std::vector<std::string> parts = Split(data, ';');
    std::string cookieName, value;
    // With a separate name the whole first part is the value, equals signs included; otherwise it
    // is split at its first equals sign, so a=b=c gives the name a and the value b=c.
    if (name && !name->empty()) {
        cookieName = Trim(*name);
        value = Trim(parts[0]);
    } else {
        const size_t eq = parts[0].find('=');
        if (eq == std::string::npos)
            return ERROR_INVALID_PARAMETER; // a nameless cookie has no place in the jar
        cookieName = Trim(std::string_view(parts[0]).substr(0, eq));
        value = Trim(std::string_view(parts[0]).substr(eq + 1));
    }
    // A tab or line break in the name or value would shift the fields of the cookie line built
    // below.
    if (cookieName.empty() || HasControl(cookieName) ||
        cookieName.find_first_of(" =,;") != std::string::npos || HasControl(value))
        return ERROR_INVALID_PARAMETER;

    std::string domain, path = DefaultPath(target.path);
    bool secure = false, httpOnly = false, expired = false;
    curl_off_t expires = 0;
    bool maxAgeSeen = false;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& attribute = parts[i];
        const size_t eq = attribute.find('=');
        // Without an equals sign eq is npos and substr takes the whole attribute, which is how a
        // bare secure or httponly is recognised.
        const std::string key = Lower(Trim(std::string_view(attribute).substr(0, eq)));
        const std::string arg =
            eq == std::string::npos ? std::string() : Trim(std::string_view(attribute).substr(eq + 1));
        // max-age wins in either order: an earlier expires is overwritten, a later one is skipped.
        // A date that curl_getdate cannot read changes nothing.
        if (key == "expires" && !maxAgeSeen) {
            const time_t when = curl_getdate(arg.c_str(), nullptr);
            if (when != time_t(-1)) {
                expired = when <= time(nullptr);
                expires = when;
            }
        } else if (key == "max-age") {
            char* end = nullptr;
            const long long seconds = std::strtoll(arg.c_str(), &end, 10);
            if (!arg.empty() && end && *end == 0) {
                maxAgeSeen = true;
                expired = seconds <= 0;
                expires = expired ? 0 : curl_off_t(time(nullptr)) + seconds;
            }
        } else if (key == "domain" && !arg.empty()) {
            domain = Lower(arg[0] == '.' ? arg.substr(1) : arg);
            // A domain that does not cover the host refuses the whole cookie, not just the
            // attribute.
            if (domain.empty() || !DomainMatches(host, domain)) return ERROR_INVALID_PARAMETER;
        } else if (key == "path" && !arg.empty() && arg[0] == '/') {
            path = arg;
        } else if (key == "secure") {
            secure = true;
        } else if (key == "httponly") {
            httpOnly = true;
        }
    }
    // One line of the Netscape cookie-file format; an expiry of 1 (1970) removes it.
    std::string line = httpOnly ? "#HttpOnly_" : "";
    // Without a domain attribute the cookie is for this host alone; with one, the dot and TRUE
    // extend it to the subdomains.
    line += domain.empty() ? host : "." + domain;
    line += domain.empty() ? "\tFALSE\t" : "\tTRUE\t";
    line += path + (secure ? "\tTRUE\t" : "\tFALSE\t");
    line += std::to_string(expired ? 1 : expires) + "\t" + cookieName + "\t" + value;

    CURL* easy = curl_easy_init();
    if (!easy) return ERROR_NOT_ENOUGH_MEMORY;
    // The handle is only a way into the share: PrepareEasy attaches it first, so the cookie lands
    // in the common jar and outlives the handle.
    PrepareEasy(easy, true);
    const CURLcode result = curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
    curl_easy_cleanup(easy);
    return result == CURLE_OK ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}

DWORD GetCookies(std::string_view url, std::string& out) {
    out.clear();
    HttpUrl target;
    if (!ParseHttpUrl(url, target)) return UrlError(url);
    const std::string host = Lower(target.host);
    CURL* easy = curl_easy_init();
    if (!easy) return ERROR_NOT_ENOUGH_MEMORY;
    PrepareEasy(easy, true);
    curl_slist* list = nullptr;
    curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list);
    // The list is a copy owned by the caller, so it stays valid after the handle is gone, until
    // curl_slist_free_all.
    curl_easy_cleanup(easy);

    struct Match {
        size_t pathLength;
        std::string name;
        std::string text;
    };
    std::vector<Match> matches;
    const time_t now = time(nullptr);
    for (curl_slist* item = list; item; item = item->next) {
        std::string_view entry(item->data);
        if (entry.compare(0, 10, "#HttpOnly_") == 0) continue; // not for scripts, nor for this call
        const std::vector<std::string> f = Split(entry, '\t');
        if (f.size() != 7) continue;
        const bool tail = f[1] == "TRUE";
        const std::string domain = Lower(!f[0].empty() && f[0][0] == '.' ? f[0].substr(1) : f[0]);
        if (tail ? !DomainMatches(host, domain) : host != domain) continue;
        if (!PathMatches(target.path, f[2])) continue;
        if (f[3] == "TRUE" && !target.secure) continue;
        const long long expires = std::strtoll(f[4].c_str(), nullptr, 10);
        if (expires != 0 && expires <= now) continue;
        matches.push_back({f[2].size(), f[5], f[5] + "=" + f[6]});
    }
    curl_slist_free_all(list);
    // Longer paths first (RFC 6265), then by name so that the order is stable.
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return a.pathLength != b.pathLength ? a.pathLength > b.pathLength : a.name < b.name;
    });
    for (const Match& m : matches) {
        if (!out.empty()) out += "; ";
        out += m.text;
    }
    // No match is reported as an error, so both InternetGetCookie functions return before
    // GiveCookies.
    return out.empty() ? ERROR_NO_MORE_ITEMS : 0;
}

} // namespace vek::net::detail

using namespace vek::net::detail;

namespace {

BOOL Result(DWORD error) {
    SetLastError(error);
    return error ? FALSE : TRUE;
}

template <class C> BOOL GiveCookies(const std::basic_string<C>& text, C* buffer, LPDWORD size) {
    if (!size) return Result(ERROR_INVALID_PARAMETER);
    const DWORD needed = DWORD(text.size() + 1);
    if (!buffer) {
        *size = DWORD(needed * sizeof(C));
        return Result(0);
    }
    // On input size is the capacity in characters and must include the terminator; a buffer that
    // is too small is left untouched.
    if (*size < needed) {
        *size = needed;
        return Result(ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = C(0);
    *size = DWORD(text.size());
    return Result(0);
}

} // namespace

BOOL InternetSetCookieW(LPCWSTR url, LPCWSTR cookieName, LPCWSTR cookieData) {
    if (!url || !cookieData) return Result(ERROR_INVALID_PARAMETER);
    const std::string name = ToAnsi(cookieName);
    // A null name makes SetCookie take the name from the data.
    return Result(SetCookie(ToAnsi(url), cookieName ? &name : nullptr, ToAnsi(cookieData)));
}

BOOL InternetSetCookieA(LPCSTR url, LPCSTR cookieName, LPCSTR cookieData) {
    if (!url || !cookieData) return Result(ERROR_INVALID_PARAMETER);
    const std::string name = cookieName ? cookieName : "";
    return Result(SetCookie(url, cookieName ? &name : nullptr, cookieData));
}

// The name argument is ignored, so the text holds each cookie that GetCookies lets through for the
// URL.
BOOL InternetGetCookieW(LPCWSTR url, LPCWSTR, LPWSTR cookieData, LPDWORD size) {
    if (!url) return Result(ERROR_INVALID_PARAMETER);
    std::string text;
    if (DWORD error = GetCookies(ToAnsi(url), text)) return Result(error);
    return GiveCookies(FromAnsi(text), cookieData, size);
}

BOOL InternetGetCookieA(LPCSTR url, LPCSTR, LPSTR cookieData, LPDWORD size) {
    if (!url) return Result(ERROR_INVALID_PARAMETER);
    std::string text;
    if (DWORD error = GetCookies(url, text)) return Result(error);
    return GiveCookies(text, cookieData, size);
}
