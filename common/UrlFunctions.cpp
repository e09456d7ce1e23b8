#include "common/UrlFunctions.h"

#include "common/PathFunctions.h"
#include "common/TextConversions.h"

namespace Yul {
namespace {

const UrlCapacity kStandardCapacity{32, 256, 2048, 2048};

bool Fits(const std::wstring& part, size_t capacity) {
    return capacity == 0 || part.size() + 1 <= capacity;
}

bool IsSchemeChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'+' ||
           c == L'-' || c == L'.';
}

} // namespace

int DefaultPortForScheme(const std::wstring& scheme) {
    if (EqualsNoCase(scheme, L"http")) return 80;
    if (EqualsNoCase(scheme, L"https")) return 443;
    if (EqualsNoCase(scheme, L"ftp")) return 21;
    return 0;
}

bool CrackUrl(const std::wstring& url, UrlParts& parts, const UrlCapacity& capacity) {
    UrlParts result;
    const size_t colon = url.find(L':');
    if (colon == std::wstring::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i)
        if (!IsSchemeChar(url[i])) return false;
    result.scheme = url.substr(0, colon);
    size_t at = colon + 1;
    if (url.compare(at, 2, L"//") == 0) {
        result.hasAuthority = true;
        at += 2;
        size_t end = url.find_first_of(L"/?#", at);
        if (end == std::wstring::npos) end = url.size();
        std::wstring authority = url.substr(at, end - at);
        const size_t atSign = authority.rfind(L'@');
        if (atSign != std::wstring::npos) {
            const std::wstring userInfo = authority.substr(0, atSign);
            const size_t sep = userInfo.find(L':');
            result.user = userInfo.substr(0, sep);
            if (sep != std::wstring::npos) result.password = userInfo.substr(sep + 1);
            authority.erase(0, atSign + 1);
        }
        size_t portSep = std::wstring::npos;
        if (!authority.empty() && authority[0] == L'[') {
            const size_t close = authority.find(L']');
            if (close == std::wstring::npos) return false;
            if (close + 1 < authority.size()) {
                if (authority[close + 1] != L':') return false;
                portSep = close + 1;
            }
        } else {
            portSep = authority.rfind(L':');
        }
        if (portSep != std::wstring::npos) {
            const std::wstring port = authority.substr(portSep + 1);
            authority.resize(portSep);
            if (!port.empty()) {
                unsigned value = 0;
                for (wchar_t c : port) {
                    if (c < L'0' || c > L'9') return false;
                    value = value * 10 + unsigned(c - L'0');
                    if (value > 65535) return false;
                }
                result.port = static_cast<int>(value);
                result.explicitPort = true;
            }
        }
        result.host = authority;
        at = end;
    }
    result.pathStart = at;
    const size_t extra = url.find_first_of(L"?#", at);
    if (extra == std::wstring::npos) {
        result.path = url.substr(at);
    } else {
        result.path = url.substr(at, extra - at);
        result.extra = url.substr(extra);
    }
    if (!result.explicitPort) result.port = DefaultPortForScheme(result.scheme);
    if (!Fits(result.scheme, capacity.scheme) || !Fits(result.host, capacity.host) ||
        !Fits(result.path, capacity.path) || !Fits(result.extra, capacity.extra))
        return false;
    parts = std::move(result);
    return true;
}

std::wstring CreateUrl(const UrlParts& parts, size_t maxLength) {
    std::wstring url = parts.scheme + L":";
    if (parts.hasAuthority || !parts.host.empty()) {
        url += L"//" + parts.host;
        if (parts.port != 0 && parts.port != DefaultPortForScheme(parts.scheme))
            url += L":" + std::to_wstring(parts.port);
    }
    url += parts.path + parts.extra;
    if (url.size() > maxLength) return {};
    return url;
}

int GetUrlFileName(const std::wstring& url, std::wstring& out) {
    out.clear();
    UrlParts parts;
    if (!CrackUrl(url, parts)) return 0;
    out = GetFileNameFromPath(std::wstring_view(url).substr(parts.pathStart));
    return 1;
}

int GetUrlFileNameOrHost(const std::wstring& url, std::wstring& out) {
    out.clear();
    UrlParts parts;
    if (!CrackUrl(url, parts, kStandardCapacity)) return 0;
    out = GetFileNameFromPath(parts.path);
    if (out.empty()) out = parts.host;
    return 1;
}

std::wstring GetUrlFileExtension(const std::wstring& url) {
    std::wstring name;
    if (!GetUrlFileNameOrHost(url, name)) return {};
    return GetFileExtension(name);
}

bool IsValidUrl(const std::wstring& url) {
    UrlParts parts;
    return CrackUrl(url, parts, kStandardCapacity);
}

std::wstring ReplaceUrlExtension(const std::wstring& url, const std::wstring& extension) {
    UrlParts parts;
    if (!CrackUrl(url, parts, kStandardCapacity)) return {};
    parts.path = ReplaceFileExtension(parts.path, extension);
    parts.user.clear();
    parts.password.clear();
    return CreateUrl(parts, 2083);
}

} // namespace Yul
