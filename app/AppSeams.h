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
