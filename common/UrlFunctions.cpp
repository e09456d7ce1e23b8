/*
 * Splits URLs with InternetCrackUrlW, takes names and extensions from the pieces, and puts a URL
 * together again with another extension. Most functions copy the parts into the fixed buffers of a
 * CrackedUrl on the stack, while GetUrlFileName works on positions inside the caller's string. A
 * URL that cannot be split ends in an empty result, 0 or false, so callers need no separate check
 * first. FetchCompanionSami builds on ReplaceUrlExtension: it derives the subtitle address, asks
 * the server for its status, then downloads.
 */
#include "common/UrlFunctions.h"

#include "common/HttpGetFile.h"
#include "common/PathFunctions.h"

#include "platform/core/Files.h"
#include "platform/net/WinInet.h"

#include <cstring>
#include <cwctype>

namespace Yul {
namespace {

// The parts of a URL split into buffers of the sizes the URL functions use:
// scheme 32, host 256, path and extra information 2048 characters, each with
// its terminator.
struct CrackedUrl {
    wchar_t scheme[INTERNET_MAX_SCHEME_LENGTH];
    wchar_t host[INTERNET_MAX_HOST_NAME_LENGTH];
    wchar_t path[INTERNET_MAX_PATH_LENGTH];
    wchar_t extra[INTERNET_MAX_PATH_LENGTH];
    // Holds pointers into the four buffers above, so a copy of it is usable only while this object
    // lives.
    URL_COMPONENTSW parts;

    // Each length goes in as a buffer's capacity and comes back as the length of the part without
    // its terminator. User name and password get no buffer, so they are not returned.
    bool Crack(const std::wstring& url) {
        std::memset(&parts, 0, sizeof parts);
        parts.dwStructSize = sizeof parts;
        parts.lpszScheme = scheme;
        parts.dwSchemeLength = INTERNET_MAX_SCHEME_LENGTH;
        parts.lpszHostName = host;
        parts.dwHostNameLength = INTERNET_MAX_HOST_NAME_LENGTH;
        parts.lpszUrlPath = path;
        parts.dwUrlPathLength = INTERNET_MAX_PATH_LENGTH;
        parts.lpszExtraInfo = extra;
        parts.dwExtraInfoLength = INTERNET_MAX_PATH_LENGTH;
        return !url.empty() && InternetCrackUrlW(url.c_str(), 0, 0, &parts);
    }
};

} // namespace

int GetUrlFileName(const std::wstring& url, std::wstring& out) {
    out.clear();
    if (url.empty()) return 0;
    // No buffers: the parts come back as places in the URL itself.
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    // A null pointer with a non-zero length asks for the part's address within the URL. The path
    // and the query follow each other there, so text taken from the path's start includes the
    // query.
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(url.c_str(), 0, 0, &parts)) return 0;
    const wchar_t* from = parts.lpszUrlPath;
    if (parts.dwUrlPathLength == 0 && parts.dwExtraInfoLength != 0) from = parts.lpszExtraInfo;
    if (!from) return 0;
    const size_t offset = static_cast<size_t>(from - url.c_str());
    out = GetFileNameFromPath(std::wstring_view(url).substr(std::min(offset, url.size())));
    return 1;
}

int GetUrlFileNameOrHost(const std::wstring& url, std::wstring& out) {
    out.clear();
    CrackedUrl cracked;
    if (!cracked.Crack(url)) return 0;
    out = GetFileNameFromPath(cracked.path);
    if (out.empty()) out = cracked.host;
    return 1;
}

std::wstring GetUrlFileExtension(const std::wstring& url) {
    std::wstring name;
    if (!GetUrlFileNameOrHost(url, name)) return {};
    return GetFileExtension(name);
}

bool IsValidUrl(const std::wstring& url) {
    CrackedUrl cracked;
    return cracked.Crack(url);
}

std::wstring ReplaceUrlExtension(const std::wstring& url, const std::wstring& extension) {
    CrackedUrl cracked;
    if (!cracked.Crack(url)) return {};
    const std::wstring path = ReplaceFileExtension(cracked.path, extension);
    URL_COMPONENTSW parts = cracked.parts;
    // The copied parts still point at the scheme, host and query in `cracked`; only the path is
    // swapped. Both `cracked` and `path` must outlive the InternetCreateUrlW call.
    parts.lpszUrlPath = const_cast<wchar_t*>(path.c_str());
    parts.dwUrlPathLength = static_cast<DWORD>(path.size());
    parts.lpszUserName = nullptr;
    parts.dwUserNameLength = 0;
    parts.lpszPassword = nullptr;
    parts.dwPasswordLength = 0;
    wchar_t joined[INTERNET_MAX_URL_LENGTH]; // 2084, the terminator included
    // Goes in as the capacity and comes back as the length without the terminator.
    DWORD length = static_cast<DWORD>(std::size(joined));
    if (!InternetCreateUrlW(&parts, 0, joined, &length)) return {};
    return std::wstring(joined, length);
}

bool FetchCompanionSami(const std::wstring& media, const std::wstring& target) {
    std::wstring url = ReplaceUrlExtension(media, L"smi");
    // An unchanged address means the media is itself the "smi" file.
    if (url.empty() || url == media) return false;
    std::wstring scheme = url.substr(0, 7);
    for (wchar_t& ch : scheme)
        ch = static_cast<wchar_t>(std::towlower(ch));
    // Replacing the four letters "avis" leaves "://" in place.
    if (scheme == L"avis://") url.replace(0, 4, L"http");
    // Only the "smi" spelling is probed; without a 200 for it the "SMI" spelling is not tried
    // either.
    if (HttpGetStatusCode(url.c_str()) != 200) return false;
    const auto fetch = [&](const std::wstring& address) {
        return !address.empty() && HttpGetFile(address.c_str(), target.c_str(), nullptr, nullptr, TRUE,
                                               L"HttpGetFile", -1, TRUE, nullptr, nullptr, nullptr,
                                               kSubtitleDownloadLimit) == 1;
    };
    // The second address is made from `url`, not `media`, so it keeps the switch to http.
    if (fetch(url) || fetch(ReplaceUrlExtension(url, L"SMI"))) return true;
    DeleteFileW(target.c_str());
    return false;
}

} // namespace Yul
