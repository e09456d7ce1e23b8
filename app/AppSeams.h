#pragma once
// Services the application core needs from other subsystems (the UI-language
// object, the network layer, the shell helpers, the bookmark store, the
// mobile-TV receivers of the engine). Each is a replaceable function; the
// owner of a service built later installs it at start-up, before the settings
// are reset, and tests install their own. The network services default to the
// network layer; the others' defaults are what the program does while the
// service is absent.

#include "platform/core/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

class CDMBEnsembleList;
struct IUnknown;

namespace vek::app {

struct AppSeams {
    // Text of (section, key) in the active UI language. Default: the built-in
    // English tables; "Can't load language file" when they lack the key, as the
    // language object answers while no table holds it.
    std::function<std::wstring(const std::wstring& section, const std::wstring& key)> uiText;

    // Whether the machine has a network connection. Default: the network
    // layer's InternetGetConnectedState (a network interface other than
    // loopback is up).
    std::function<bool()> isInternetConnected;

    // The target of a shell shortcut file; false when the path is none.
    // Default: no path is a shortcut.
    std::function<bool(const std::wstring& path, std::wstring& target)> resolveShellShortcut;

    // Stores one account cookie for a URL in the process-wide cookie jar.
    // Default: InternetSetCookieW for https URLs only, the cookie marked
    // secure so that the jar never sends it over plain HTTP; false for any
    // other URL, a value holding ';' or a line break, or a refused cookie.
    std::function<bool(const std::wstring& url, const std::wstring& name, const std::wstring& value)>
        setCookie;

    // Starts an HTTP GET whose answer is dropped, without waiting. Default: an
    // asynchronous HttpGetFile with no file, no window and no byte limit;
    // false when the download could not be started.
    std::function<bool(const std::wstring& url, const std::wstring& agent)> httpGetAndForget;

    // The bookmark store kept with the settings. Default: no store.
    std::function<void()> loadBookmarks;
    std::function<void()> saveBookmarks;
    std::function<void()> removeAllBookmarks;

    // Mobile-TV receivers of the engine: 0 ready, 2 not found, other values
    // not ready. Default: not found.
    std::function<int()> checkNetDmbReceiver;
    std::function<int()> checkUsbDmbReceiver;
    // Scans frequencies (Hz) into the list. Default: no receiver, nothing added.
    std::function<bool(const std::vector<DWORD>& frequencies, CDMBEnsembleList& list)> scanNetDmbEnsembles;
    std::function<int(const std::vector<DWORD>& frequencies, CDMBEnsembleList& list)> getEnsembleInfo;

    // ---- the association code of the preferences ----
    // Extension lists are run together, each with its dot (".avi.mkv"); the
    // empty list is every extension of the association table. Defaults, while
    // the association code is absent: nothing is registered or changed, no
    // extension has an owner, and every extension counts as associated (so
    // the start-up does not offer what it could not do).
    std::function<void(const std::wstring& extensions)> registerFileAssociations;
    std::function<void()> unregisterFileAssociations;
    std::function<std::wstring()> listExtensionsWithOwner;
    std::function<void()> showAppIcons;
    std::function<void()> hideAppIcons;
    std::function<void()> registerAllAssociations;
    std::function<void()> registerDefaultPrograms;
    std::function<void()> unregisterDefaultPrograms;
    std::function<bool(const std::wstring& extensions)> areExtensionsAssociated;
    std::function<void(const std::wstring& extensions)> applyExtensionAssociation;
    // Creates the association object (the association code's registry service)
    // for an owner window; S_OK with a referenced object, else the failure.
    // Default: REGDB_E_CLASSNOTREG, as for a class nobody registered.
    std::function<HRESULT(HWND owner, IUnknown** object)> createAssociationObject;
    // Gives the open preferences sheet the focus; false when none is open.
    // Default: none is open.
    std::function<bool()> focusPreferencesSheet;

    // ---- the update notice dialog ----
    // Shows the notice modally (the update-information page, whether a minor
    // update is offered) and answers IDYES (update), IDCANCEL (settings) or
    // another code. Default: -1, a dialog that cannot be made.
    std::function<int(HWND parent, const std::wstring& pageUrl, bool minorUpdate)> showUpdateNotice;

    // ---- the main window, as the update check asks it ----
    // Defaults: screen mode 0, nothing open, no preferences.
    std::function<int()> mainWindowScreenMode;
    std::function<std::wstring()> currentMediaPath;
    std::function<void(int tab, int page)> showPreferences;

    // The folder the launcher is looked for in (with a trailing '/'). Default:
    // the program folder.
    std::function<std::wstring()> launcherFolder;
    // The folder the subtitle converters are looked for in (with a trailing
    // '/'). Default: the program folder.
    std::function<std::wstring()> converterFolder;
};

// The process's seams. Install services on the start-up thread before other
// threads run; afterwards they are only read.
AppSeams& Seams();
// Puts every seam back to its default.
void ResetSeams();

// Convenience wrappers that fall back to the defaults when a seam is empty.
std::wstring UiText(const std::wstring& section, const std::wstring& key);
inline std::wstring StringTableText(const std::wstring& key) {
    return UiText(L"STRINGTABLE", key);
}
bool IsInternetConnected();

// What the language object answers when no language table holds a text.
inline constexpr const wchar_t* kNoLanguageText = L"Can't load language file";

} // namespace vek::app
