// Links of the skin's browser pages that talk to the player: "vekcmd://"
// followed by a command line. A command line opens and adds files, installs
// skins and posts any command, so it is taken only from pages of a trusted
// origin: the address the player itself sent the control to (the skin's own
// page or one of the maker's), or a maker host named in setting.ini. Links
// from any other page are cancelled and logged.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalTexts.h"
#include "common/DebugTrace.h"
#include "mainwnd/SkinControlIds.h"
#include "online/PlaylistLinks.h"
#include "skin/YXConBrowser.h"

#include <cwctype>

namespace mainwnd::page_commands {

// "scheme://host[:port]" of an http(s) address, lower-cased; for a local page
// "file://" and its folder. Empty for anything else.
std::wstring OriginOf(const std::wstring& url) {
    std::wstring lower = url;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    for (const wchar_t* scheme : {L"http://", L"https://"}) {
        const size_t length = std::wcslen(scheme);
        if (lower.compare(0, length, scheme) != 0) continue;
        const size_t end = lower.find_first_of(L"/?#", length);
        std::wstring authority = lower.substr(length, end == std::wstring::npos ? std::wstring::npos : end - length);
        // User information before the host does not name the host.
        if (authority.find(L'@') != std::wstring::npos || authority.empty()) return {};
        return std::wstring(scheme) + authority;
    }
    if (lower.compare(0, 7, L"file://") == 0) {
        const size_t slash = url.find_last_of(L'/');
        if (slash < 7 || url.find(L"/../") != std::wstring::npos) return {};
        return url.substr(0, slash + 1);
    }
    return {};
}

// The host part (with port) of an http(s) origin.
std::wstring HostOf(const std::wstring& origin) {
    const size_t at = origin.find(L"://");
    if (at == std::wstring::npos || origin.compare(0, 4, L"http") != 0) return {};
    return origin.substr(at + 3);
}

} // namespace mainwnd::page_commands

std::wstring CBaseWnd::BrowserControlAddress(UINT controlId) {
    auto* browser = SkinControlAs<YXConBrowser>(controlId);
    return browser ? browser->GetURL() : std::wstring();
}

std::vector<std::wstring> CBaseWnd::TrustedPageHosts() {
    std::vector<std::wstring> hosts;
    for (const wchar_t* key : {L"MINIAPP_HOST", L"APP_HOST", L"IMAGE_HOST"}) {
        std::wstring host = MakerServiceHost(key);
        for (wchar_t& c : host) c = static_cast<wchar_t>(std::towlower(c));
        if (!host.empty()) hosts.push_back(host);
    }
    return hosts;
}

bool CBaseWnd::IsPageCommandOriginAllowed(UINT controlId, const std::wstring& pageUrl) {
    namespace pc = mainwnd::page_commands;
    const std::wstring origin = pc::OriginOf(pageUrl);
    if (origin.empty()) return false;
    const std::wstring start = pc::OriginOf(BrowserControlAddress(controlId));
    if (!start.empty() && start == origin) return true;
    const std::wstring host = pc::HostOf(origin);
    if (host.empty()) return false;
    for (const std::wstring& named : TrustedPageHosts())
        if (named == host) return true;
    return false;
}

bool CBaseWnd::OnBrowserBeforeNavigate(UINT controlId, const std::wstring& url, const std::wstring& pageUrl) {
    // The scheme in any case: "VEKCMD://" is a command link too.
    if (url.size() < 9 || vek::online::UrlScheme(url) != L"vekcmd" || url.compare(6, 3, L"://") != 0)
        return false;
    // The control never navigates to a command link, whoever sent it.
    if (controlId != mainwnd::kSkinMiniBrowser && controlId != mainwnd::kSkinBrowser2) return true;
    if (!IsPageCommandOriginAllowed(controlId, pageUrl)) {
        Yul::TraceToReceiver(L"vekcmd link refused from %s", pageUrl);
        return true;
    }
    RunPageCommandUrl(url);
    return true;
}
