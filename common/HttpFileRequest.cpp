#include "common/HttpFileRequest.h"

#include "common/TextConversions.h"
#include "common/UrlFunctions.h"

#include "platform/text/TextConv.h"

namespace Yul {

void SplitCookieMarker(std::wstring& url, CookieList& cookies) {
    static const std::wstring kMarker = L"QUINDLECK";
    const std::wstring copy = url.substr(0, 2048);
    const size_t at = copy.find(kMarker);
    if (at == std::wstring::npos || at == 0) return;
    std::wstring items = copy.substr(at + kMarker.size());
    url.resize(at);
    size_t start = 0;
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
    if (escapedUrl.size() >= 2048) return false;
    UrlParts parts;
    if (!CrackUrl(escapedUrl, parts, UrlCapacity{33, 257, 2049, 2049})) return false;
    HttpFileTarget result;
    result.scheme = parts.scheme;
    result.host = parts.host;
    result.urlPath = parts.path;
    result.extra = parts.extra;
    result.secure = EqualsNoCase(parts.scheme, L"https");
    result.port = result.secure ? 443 : 80;
    if (parts.explicitPort && parts.port != 0) result.port = parts.port;
    if (!parts.path.empty()) result.objectName = parts.path.substr(1) + parts.extra;
    target = std::move(result);
    return true;
}

} // namespace Yul
