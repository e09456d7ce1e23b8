/*
 * Prepares a URL for GET requests in three independent steps that share no state and hand plain
 * strings on. One cuts cookie items off the URL's end, one percent-escapes the rest, and one
 * splits the escaped form into the parts a request needs.
 */
#include "common/HttpFileRequest.h"

#include "common/TextConversions.h"

#include "platform/net/WinInet.h"
#include "platform/text/TextConv.h"

#include <iterator>

namespace Yul {

void SplitCookieMarker(std::wstring& url, CookieList& cookies) {
    static const std::wstring kMarker = L"QUINDLECK";
    // The items are taken from this copy too, so when a marker is found, text past character 2048
    // is dropped.
    const std::wstring copy = url.substr(0, 2048);
    const size_t at = copy.find(kMarker);
    if (at == std::wstring::npos || at == 0) return;
    std::wstring items = copy.substr(at + kMarker.size());
    url.resize(at);
    size_t start = 0;
    // Behind the marker, "a=1;b=x=y;c" gives (a, 1) and (b, x=y), as only the first '=' splits an
    // item; "c" has none and ends the loop. An empty item between two ';' ends it as well.
    while (start < items.size()) {
        size_t end = items.find(L';', start);
        if (end == std::wstring::npos) end = items.size();
        const std::wstring item = items.substr(start, end - start);
        const size_t equals = item.find(L'=');
        if (equals == std::wstring::npos) break;
        cookies.emplace_back(item.substr(0, equals), item.substr(equals + 1));
        start = end + 1;
    }
}

std::wstring EscapeRequestUrl(const std::wstring& url) {
    if (url.empty()) return {};
    const std::string bytes = vek::text::WideToCodePage(CP_THREAD_ACP, url);
    if (bytes.empty()) return {};
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(bytes.size() * 3);
    for (unsigned char byte : bytes) {
        // '%' (0x25) passes unchanged, so escapes already in the URL are not escaped twice. A
        // space becomes "%20", and byte 0xE9 becomes "%E9" from its halves 14 and 9.
        if (byte <= 0x21 || byte >= 0x7F) {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 15];
        } else {
            escaped += char(byte);
        }
    }
    return vek::text::CodePageToWide(CP_THREAD_ACP, escaped);
}

bool MakeHttpFileTarget(const std::wstring& escapedUrl, HttpFileTarget& target) {
    if (escapedUrl.empty() || escapedUrl.size() >= 2048) return false;
    // The rooms of the byte stream's own fields, terminators included.
    wchar_t scheme[33], host[257], urlPath[2049], extra[2049];
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = DWORD(std::size(scheme));
    parts.lpszHostName = host;
    parts.dwHostNameLength = DWORD(std::size(host));
    parts.lpszUrlPath = urlPath;
    parts.dwUrlPathLength = DWORD(std::size(urlPath));
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = DWORD(std::size(extra));
    // The length fields go in as buffer room and come back as character counts, which the
    // assignments below rely on. The caller's target is untouched when this fails.
    if (!InternetCrackUrlW(escapedUrl.c_str(), 0, 0, &parts)) return false;
    HttpFileTarget result;
    result.scheme.assign(scheme, parts.dwSchemeLength);
    result.host.assign(host, parts.dwHostNameLength);
    result.urlPath.assign(urlPath, parts.dwUrlPathLength);
    result.extra.assign(extra, parts.dwExtraInfoLength);
    result.secure = EqualsNoCase(result.scheme, L"https");
    result.port = result.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    if (parts.nPort != 0) result.port = parts.nPort;
    // The check is needed because substr(1) throws on an empty string. "/a/b.mp4" with "?x=1"
    // gives "a/b.mp4?x=1".
    if (!result.urlPath.empty()) result.objectName = result.urlPath.substr(1) + result.extra;
    target = std::move(result);
    return true;
}

} // namespace Yul
