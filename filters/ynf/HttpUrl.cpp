// URL preparation of the HTTP readers.

#include "filters/ynf/HttpUrl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace vek::ynf {

void ApplyUrlCookies(std::string& url) {
    const std::string looked = url.substr(0, kMaxUrlLength);
    const size_t at = looked.find(kCookieMarker);
    if (at == std::string::npos || at < 2) return;
    std::string pairs = url.substr(at + std::strlen(kCookieMarker));
    url.resize(at - 2);
    size_t pos = 0;
    // A trailing ";" leaves pos equal to the size, where substr still gives an empty string; that
    // has no "=", so the loop ends there.
    while (pos <= pairs.size()) {
        const size_t end = pairs.find(';', pos);
        const std::string pair = pairs.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) break;
        const std::string name = pair.substr(0, eq);
        const std::string value = pair.substr(eq + 1);
        InternetSetCookieA(url.c_str(), name.c_str(), value.c_str());
        if (end == std::string::npos) break;
        pos = end + 1;
    }
}

std::string EscapeUrl(const std::string& url) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    // The bytes are taken as unsigned, so those from 128 up compare as above 126 and index the
    // digit table correctly. A space becomes "%20"; an existing "%" is kept, so sequences already
    // escaped are not escaped twice.
    for (unsigned char c : url) {
        if (c <= 32 || c > 126) {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool CrackHttpUrl(const std::string& escapedUrl, HttpTarget& target) {
    if (escapedUrl.size() >= kMaxUrlLength) return false;
    // Each buffer's size goes into the matching length field before the call, which tells WinINet
    // where to copy that part and how much fits.
    char scheme[33] = {}, host[257] = {}, path[2049] = {}, extra[2049] = {};
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = sizeof scheme;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = sizeof extra;
    if (!InternetCrackUrlA(escapedUrl.c_str(), 0, 0, &parts)) return false;
    target.scheme = scheme;
    target.host = host;
    target.path = path;
    target.extra = extra;
    target.secure = strcasecmp(scheme, "https") == 0;
    // A port from the URL wins; a zero falls back on the scheme's usual port.
    target.port = parts.nPort ? parts.nPort : INTERNET_PORT(target.secure ? 443 : 80);
    // A path "/a/b.mp4" with the extra "?x=1" gives "a/b.mp4?x=1"; an empty path leaves just the
    // extra part.
    target.objectName = (target.path.empty() ? std::string() : target.path.substr(1)) + target.extra;
    return !target.host.empty();
}

void SetAllTimeouts(HINTERNET handle, DWORD ms) {
    for (DWORD option : {DWORD(INTERNET_OPTION_CONNECT_TIMEOUT), DWORD(INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT),
                         DWORD(INTERNET_OPTION_CONTROL_SEND_TIMEOUT), DWORD(INTERNET_OPTION_DATA_SEND_TIMEOUT),
                         DWORD(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT)})
        InternetSetOptionA(handle, option, &ms, sizeof ms);
}

namespace httpurl_detail {

bool QueryText(HINTERNET request, DWORD level, std::string& out) {
    char buffer[1024];
    DWORD size = sizeof buffer;
    if (!HttpQueryInfoA(request, level, buffer, &size, nullptr)) return false;
    // The length is capped at 1023 of the 1024 bytes, and trailing zero bytes are then dropped, so
    // the text compares and parses as plain characters.
    out.assign(buffer, size < sizeof buffer ? size : sizeof buffer - 1);
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return true;
}

} // namespace httpurl_detail

// A value that cannot be queried keeps its default, so an answer without a readable status stays
// at 0, which AnswerStartsAt refuses.
HttpAnswer QueryAnswer(HINTERNET request) {
    HttpAnswer answer;
    std::string text;
    if (httpurl_detail::QueryText(request, HTTP_QUERY_STATUS_CODE, text)) answer.status = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
    httpurl_detail::QueryText(request, HTTP_QUERY_VERSION, answer.version);
    if (httpurl_detail::QueryText(request, HTTP_QUERY_CONTENT_LENGTH, text)) {
        char* end = nullptr;
        const long long n = std::strtoll(text.c_str(), &end, 10);
        // Text without a number, or a negative one, leaves the length at -1, meaning absent.
        if (end != text.c_str() && n >= 0) answer.contentLength = n;
    }
    if (httpurl_detail::QueryText(request, HTTP_QUERY_CONTENT_RANGE, text)) {
        // "bytes 500000-999999/2000000"
        const size_t digits = text.find_first_of("0123456789");
        if (digits != std::string::npos) answer.rangeStart = std::strtoll(text.c_str() + digits, nullptr, 10);
    }
    httpurl_detail::QueryText(request, HTTP_QUERY_CONTENT_TYPE, answer.contentType);
    return answer;
}

bool AnswerStartsAt(const HttpAnswer& answer, uint64_t position) {
    if (answer.status >= 400 || answer.status == 0) return false;
    // A 206 without a Content-Range has a start of -1 and so fails even for position 0.
    if (answer.status == 206) return answer.rangeStart == static_cast<int64_t>(position);
    return position == 0;
}

} // namespace vek::ynf
