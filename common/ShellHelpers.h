#pragma once
// What the program asks the system about itself (version, privilege level,
// network, UI font), documents folders and shortcuts, the browser and the
// file manager, the tray icon, idle timers, foreground windows, and text
// measures for the own message box. Every failure is a neutral result.
//
// The browser and file manager are started through the desktop's opener
// (xdg-open) with the URL or path as its one argument: only http(s) URLs and
// existing files and folders are handed over, never text built into a command
// line. Shell shortcut files (.lnk) do not exist here: no path is one.

#include "platform/core/Guid.h"
#include "platform/core/SystemInfo.h"
#include "platform/gdi/WinGdi.h"
#include "platform/user/WinUser.h"

#include <list>
#include <string>

namespace Yul {

// 0 guest (the "nobody" user), 1 user, 2 power user (an ordinary desktop
// user, who can install for themselves into a home of their own), 3
// administrator (root, or a member of the group that may administer the system).
int GetUserPrivilegeLevel();
namespace detail {
struct PrivilegeFacts {
    bool superuser = false;     // effective user 0
    bool guest = false;         // the "nobody" user
    bool administrator = false; // in "sudo", "admin" or "wheel"
    bool ownHome = false;       // a home folder ($HOME, else the account's) of the user's own
};
int PrivilegeLevelOf(const PrivilegeFacts& facts);
// What the running process's effective user is.
PrivilegeFacts CurrentPrivilegeFacts();
} // namespace detail
// 1 when the network layer reports a connection, else what "IsNetworkAlive" answers (0 when missing).
int IsInternetConnected();
// "MS UI Gothic" for Japanese (1041), "굴림" for Korean (1042), else "Arial".
std::wstring GetDefaultUiFontFace();

// The documents folder (else the application-data folder, else the temporary
// folder) with "/subfolder/" or "/" appended; created unless `doNotCreate`.
// Empty when none of the three can be found.
std::wstring GetDocumentsSubfolder(const std::wstring& subfolder, BOOL doNotCreate);
std::wstring GetMyDocumentsFolder();
bool CanOpenForReading(const std::wstring& path);
bool IsShellShortcut(const std::wstring& path);
std::wstring GetShortcutTarget(const std::wstring& path);
// HKEY_CLASSES_ROOT\CLSID\{id} "FriendlyName", else its default value, else empty.
std::wstring GetClsidFriendlyName(REFCLSID clsid);
// The current local time through strftime, at most 255 characters.
std::wstring FormatLocalTime(const char* format);

// 1 when the opener was started for the http(s) URL, else 0.
int OpenUrlInBrowser(const std::wstring& url);
int OpenUrlWithHttpHandler(const std::wstring& url);
int OpenInInternetExplorer(const std::wstring& url);
// Opens an http(s) URL, a file or a folder; 1 when the opener was started.
int RunExplorer(const std::wstring& argument);

// The notification-area icon (id 1, callback WM_TRAY_NOTIFY, tip cut to 127
// characters); `operation` is NIM_ADD, NIM_MODIFY or NIM_DELETE. The icon is
// handed over and destroyed after the call.
BOOL SetTrayIcon(HWND hwnd, DWORD operation, HICON icon, const wchar_t* tip);
// Restarts the screen-saver and display power-off timers; the result of the
// last setting call, 0 when the power-off setting cannot be read.
BOOL ResetIdleTimers();
// Lets a second instance at lower integrity hand over its command line.
int AllowCopyDataMessage();
void ForceForegroundWindow(HWND hwnd);

// Tokens separated by blanks, tabs, CR and LF ("..." groups); -1 and an empty
// list for an unclosed quote.
int SplitArgumentsToList(const std::wstring& text, std::list<std::wstring>& tokens);
int GetTextWidth(HDC dc, const wchar_t* text);
int GetTextBlockHeight(HDC dc, const wchar_t* text);
int GetWidestLineWidth(HDC dc, const wchar_t* text);

// Whether the text is an http or https URL (scheme without case) with a host.
bool IsWebUrl(const std::wstring& text);

} // namespace Yul
