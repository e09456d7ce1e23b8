/*
 * Supplies the default services and the single process-wide object that holds them. The first call
 * of Seams builds that object from MakeDefaults, and ResetSeams overwrites its contents later. The
 * text, network and folder defaults do real work, while the others are stubs that answer as if
 * their subsystem were absent. UiText and IsInternetConnected go through the installed function
 * and use the built-in one when the slot is empty.
 */
#include "app/AppSeams.h"

#include "common/HttpGetFile.h"
#include "common/PathFunctions.h"
#include "lang/BuiltInTables.h"
#include "platform/net/WinInet.h"

#include <cwctype>

namespace vek::app {

namespace {

std::wstring BuiltInText(const std::wstring& section, const std::wstring& key) {
    const BuiltInTableIndex* index = GetBuiltInEnglishTables();
    if (index) {
        if (const std::wstring* text = FindBuiltInText(*index, section, key)) return *text;
    }
    return kNoLanguageText;
}

bool NetworkConnected() {
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) != FALSE;
}

bool IsHttpsUrl(const std::wstring& url) {
    static const std::wstring kScheme = L"https://";
    if (url.size() <= kScheme.size()) return false;
    for (size_t i = 0; i < kScheme.size(); ++i)
        if (static_cast<wchar_t>(std::towlower(url[i])) != kScheme[i]) return false;
    return true;
}

// Account cookies carry the user's credentials: they go only to origins
// reached over TLS, and stay off plain-HTTP requests to the same host.
bool SetSecureCookie(const std::wstring& url, const std::wstring& name, const std::wstring& value) {
    if (!IsHttpsUrl(url) || name.empty()) return false;
    // The value is joined with cookie attributes below, so a ';' in it would start an attribute of
    // its own: "a; path=/x" would set a path.
    if (value.find_first_of(L";\r\n") != std::wstring::npos) return false;
    const std::wstring data = value + L"; secure";
    return InternetSetCookieW(url.c_str(), name.c_str(), data.c_str()) != FALSE;
}

bool GetAndForget(const std::wstring& url, const std::wstring& agent) {
    return Yul::HttpGetFile(url.c_str(), nullptr, nullptr, nullptr, FALSE, agent.c_str(), -1, TRUE, nullptr,
                            nullptr, nullptr) != 0;
}

AppSeams MakeDefaults() {
    AppSeams s;
    s.uiText = BuiltInText;
    s.isInternetConnected = NetworkConnected;
    s.resolveShellShortcut = [](const std::wstring&, std::wstring&) { return false; };
    s.setCookie = SetSecureCookie;
    s.httpGetAndForget = GetAndForget;
    s.loadBookmarks = [] {};
    s.saveBookmarks = [] {};
    s.removeAllBookmarks = [] {};
    // CDMBEnsembleList::Scan accepts only 0 as ready, so with these two answers it settles on
    // receiver kind 0 and scans nothing.
    s.checkNetDmbReceiver = [] { return 2; };
    s.checkUsbDmbReceiver = [] { return 2; };
    s.scanNetDmbEnsembles = [](const std::vector<DWORD>&, CDMBEnsembleList&) { return false; };
    s.getEnsembleInfo = [](const std::vector<DWORD>&, CDMBEnsembleList&) { return 0; };
    s.registerFileAssociations = [](const std::wstring&) {};
    s.unregisterFileAssociations = [] {};
    s.listExtensionsWithOwner = [] { return std::wstring(); };
    s.showAppIcons = [] {};
    s.hideAppIcons = [] {};
    s.registerAllAssociations = [] {};
    s.registerDefaultPrograms = [] {};
    s.unregisterDefaultPrograms = [] {};
    s.areExtensionsAssociated = [](const std::wstring&) { return true; };
    s.applyExtensionAssociation = [](const std::wstring&) {};
    s.createAssociationObject = [](HWND, IUnknown** object) {
        // The out pointer is cleared before the failure is returned, so the caller is not left
        // holding a stale value.
        if (object) *object = nullptr;
        return REGDB_E_CLASSNOTREG;
    };
    s.focusPreferencesSheet = [] { return false; };
    s.showUpdateNotice = [](HWND, const std::wstring&, bool) { return -1; };
    s.mainWindowScreenMode = [] { return 0; };
    s.currentMediaPath = [] { return std::wstring(); };
    s.showPreferences = [](int, int) {};
    s.launcherFolder = [] { return Yul::GetProgramFolder(); };
    s.converterFolder = [] { return Yul::GetProgramFolder(); };
    return s;
}

} // namespace

AppSeams& Seams() {
    static AppSeams seams = MakeDefaults();
    return seams;
}

void ResetSeams() {
    // Assigns into the existing object, so references taken from Seams stay valid while the
    // functions they lead to are replaced.
    Seams() = MakeDefaults();
}

std::wstring UiText(const std::wstring& section, const std::wstring& key) {
    const AppSeams& s = Seams();
    // Calling an empty std::function throws std::bad_function_call, hence the test.
    return s.uiText ? s.uiText(section, key) : BuiltInText(section, key);
}

bool IsInternetConnected() {
    const AppSeams& s = Seams();
    return s.isInternetConnected ? s.isInternetConnected() : NetworkConnected();
}

} // namespace vek::app
