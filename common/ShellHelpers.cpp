/*
 * Answers questions about the user and the system, and passes URLs, paths and window requests on
 * to the desktop. The opening functions all end in StartOpener, after IsWebUrl has accepted the
 * text or ExistingPath has turned it into an absolute path. The privilege level comes in two
 * steps, gathering the facts and ranking them, so the ranking depends on its argument alone. The
 * text measures build on each other: the widest line is found by measuring line by line with
 * GetTextWidth.
 */
#include "common/ShellHelpers.h"

#include "common/RegistryFunctions.h"
#include "common/TextFunctions.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/Module.h"
#include "platform/core/Process.h"
#include "platform/gdi/Cursors.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinShell.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef SPI_GETBLOCKSENDINPUTRESETS
// Defined only when the platform headers lack them; ResetIdleTimers reads with the first and
// writes with the second.
#define SPI_GETBLOCKSENDINPUTRESETS 0x1026
#define SPI_SETBLOCKSENDINPUTRESETS 0x1027
#endif

namespace Yul {

namespace {

// The system allots the number at run time, the same one for the same string, so it is no
// compile-time constant and cannot be a case label.
const UINT WM_TRAY_NOTIFY = RegisterWindowMessageW(L"WM_TRAY_NOTIFY");

// Starts the desktop's opener with the one argument; 1 when it started.
int StartOpener(const std::wstring& argument) {
    HANDLE process = vek::SpawnProcess(L"xdg-open", {argument});
    if (!process) return 0;
    // Closing the handle does not end the opener. Nobody waits for it, so 1 says that it started,
    // not that it opened anything.
    CloseHandle(process);
    return 1;
}

// An existing file or folder as an absolute path, so that the opener never
// reads it as an option; empty when there is none.
std::wstring ExistingPath(const std::wstring& path) {
    if (path.empty()) return {};
    std::error_code error;
    const std::filesystem::path native(vek::PathToNative(path));
    // exists follows links, so a link whose target is gone counts as no file.
    if (!std::filesystem::exists(native, error)) return {};
    // An absolute path starts with "/", so a file "-x" in "/home/u" is handed over as
    // "/home/u/-x". Normalizing then folds "." and ".." in the text alone, without looking at
    // links.
    const auto absolute = std::filesystem::absolute(native, error);
    if (error) return {};
    return vek::PathFromNative(absolute.lexically_normal().string());
}

} // namespace

// The lowered copy serves the scheme test only. It has the same length as the text, so the offset
// found in it also holds for the original.
bool IsWebUrl(const std::wstring& text) {
    std::wstring lower(text.size(), L'\0');
    std::transform(text.begin(), text.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
    size_t hostStart;
    if (lower.rfind(L"http://", 0) == 0) {
        hostStart = 7;
    } else if (lower.rfind(L"https://", 0) == 0) {
        hostStart = 8;
    } else {
        return false;
    }
    if (hostStart >= text.size() || text[hostStart] == L'/') return false;
    // Control characters never belong in a URL handed to another program.
    return std::none_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x20 || c == 0x7F; });
}

namespace detail {

// The order decides: an administrator ranks 3 even when other facts hold too, and a guest stays at
// 0 even with a home of its own.
int PrivilegeLevelOf(const PrivilegeFacts& facts) {
    if (facts.superuser || facts.administrator) return 3;
    if (facts.guest) return 0;
    return facts.ownHome ? 2 : 1;
}

PrivilegeFacts CurrentPrivilegeFacts() {
    PrivilegeFacts facts;
    const uid_t uid = geteuid();
    facts.superuser = uid == 0;
    // getpwnam and getpwuid may return the same static storage, so each result is used up before
    // the next lookup.
    if (const passwd* nobody = getpwnam("nobody"); nobody && nobody->pw_uid == uid) facts.guest = true;
    // The first call, with size 0, only asks for the number of groups; the second fetches them. A
    // failure (-1) becomes an empty list.
    std::vector<gid_t> groups(static_cast<size_t>(std::max(0, getgroups(0, nullptr))));
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<size_t>(std::max(0, count)));
    // POSIX leaves open whether getgroups includes the effective group, so it is added; a
    // duplicate does not disturb the search.
    groups.push_back(getegid());
    for (const char* name : {"sudo", "admin", "wheel"}) {
        const group* admins = getgrnam(name);
        if (admins && std::find(groups.begin(), groups.end(), admins->gr_gid) != groups.end())
            facts.administrator = true;
    }
    // Installing for oneself means writing below one's own home (where the
    // per-user data folders lie).
    std::string homePath;
    // An empty HOME counts as unset, and the account's entry is used instead.
    if (const char* env = std::getenv("HOME"); env && *env)
        homePath = env;
    else if (const passwd* user = getpwuid(uid); user && user->pw_dir)
        homePath = user->pw_dir;
    struct stat home {};
    // The folder must belong to the user as well as be writable, so a shared writable folder does
    // not count. euidaccess tests the effective user, the one geteuid gave; access would test the
    // real one.
    facts.ownHome = !homePath.empty() && ::stat(homePath.c_str(), &home) == 0 && S_ISDIR(home.st_mode) &&
                    home.st_uid == uid && euidaccess(homePath.c_str(), W_OK) == 0;
    return facts;
}

} // namespace detail

int GetUserPrivilegeLevel() {
    return detail::PrivilegeLevelOf(detail::CurrentPrivilegeFacts());
}

// Asks Wininet first and Sensapi only when that reports no connection. The gaps are judged
// differently: without Wininet or its function the answer is 1, without Sensapi or its function it
// is 0.
int IsInternetConnected() {
    using ConnectedState = BOOL (*)(LPDWORD, DWORD);
    using NetworkAlive = BOOL (*)(LPDWORD);
    // Loaded at the first call and kept; a failed load is remembered too and not tried again.
    static HMODULE wininet = LoadLibraryW(L"Wininet.dll");
    if (!wininet) return 1;
    auto connected = reinterpret_cast<ConnectedState>(GetProcAddress(wininet, "InternetGetConnectedState"));
    DWORD flags = 0;
    if (!connected || connected(&flags, 0)) return 1;
    static HMODULE sensapi = LoadLibraryW(L"Sensapi.dll");
    if (!sensapi) return 0;
    auto alive = reinterpret_cast<NetworkAlive>(GetProcAddress(sensapi, "IsNetworkAlive"));
    if (!alive) return 0;
    return alive(&flags) == 1 ? 1 : 0;
}

std::wstring GetDefaultUiFontFace() {
    const LANGID language = GetUserDefaultUILanguage();
    if (language == 1041) return L"MS UI Gothic";
    if (language == 1042) return L"굴림";
    return L"Arial";
}

std::wstring GetMyDocumentsFolder() {
    WCHAR path[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return {};
    return path;
}

std::wstring GetDocumentsSubfolder(const std::wstring& subfolder, BOOL doNotCreate) {
    WCHAR path[MAX_PATH] = {};
    std::wstring base;
    // The second lookup runs only when the first fails, so the buffer holds the folder that was
    // found.
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK ||
        SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK) {
        base = path;
    } else if (GetTempPathW(MAX_PATH, path) > 0) {
        base = path;
    } else {
        return {};
    }
    std::wstring result = subfolder.empty() ? base + L"/" : base + L"/" + subfolder + L"/";
    // Refused at MAX_PATH, so that the result and its terminating zero fit a buffer of that size.
    if (result.size() >= MAX_PATH) return {};
    if (!doNotCreate) {
        // A failed creation is not reported: the path is returned all the same, and the caller
        // notices when using it.
        std::error_code error;
        const std::filesystem::path native(vek::PathToNative(result));
        if (!std::filesystem::is_directory(native, error)) std::filesystem::create_directories(native, error);
    }
    return result;
}

bool CanOpenForReading(const std::wstring& path) {
    std::error_code error;
    const std::string native = vek::PathToNative(path);
    // Opening a folder as a stream can succeed on Linux, so folders are ruled out beforehand.
    if (native.empty() || std::filesystem::is_directory(native, error)) return false;
    std::ifstream in(native, std::ios::binary);
    return in.is_open();
}

bool IsShellShortcut(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    const std::wstring extension = path.substr(dot);
    if (extension != L".lnk" && extension != L".LNK") return false;
    // Shell links are a facility of the Windows shell; none loads here.
    return false;
}

std::wstring GetShortcutTarget(const std::wstring& path) {
    (void)path;
    return {};
}

std::wstring GetClsidFriendlyName(REFCLSID clsid) {
    const std::wstring key = L"CLSID\\" + GuidToString(clsid);
    std::wstring name;
    // An empty FriendlyName counts as missing, and the key's default value is tried next.
    if (ReadClassesRootString(key, L"FriendlyName", name) && !name.empty()) return name;
    if (ReadClassesRootString(key, L"", name)) return name;
    return {};
}

std::wstring FormatLocalTime(const char* format) {
    if (!format) return {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[256] = {};
    // When the text and its zero do not fit the 256 bytes, strftime returns 0 and the result is
    // empty, not cut off.
    const size_t length = std::strftime(buffer, sizeof buffer, format, &local);
    return vek::PathFromNative(std::string(buffer, length));
}

int OpenUrlInBrowser(const std::wstring& url) {
    return OpenUrlWithHttpHandler(url);
}

int OpenUrlWithHttpHandler(const std::wstring& url) {
    return OpenInInternetExplorer(url);
}

// The other two URL functions end here, so this check covers all three. Whatever the name says,
// the URL goes to the desktop's opener.
int OpenInInternetExplorer(const std::wstring& url) {
    if (!IsWebUrl(url)) return 0;
    return StartOpener(url);
}

int RunExplorer(const std::wstring& argument) {
    if (IsWebUrl(argument)) return StartOpener(argument);
    const std::wstring path = ExistingPath(argument);
    if (path.empty()) return 0;
    return StartOpener(path);
}

BOOL SetTrayIcon(HWND hwnd, DWORD operation, HICON icon, const wchar_t* tip) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = hwnd;
    // The window and this id together identify the icon, so modifying and deleting need the same
    // pair that added it.
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_TRAY_NOTIFY;
    data.hIcon = icon;
    if (tip) {
        // One place of the field stays free for the terminating zero.
        const size_t length = std::min<size_t>(std::wcslen(tip), 127);
        std::wmemcpy(data.szTip, tip, length);
        data.szTip[length] = 0;
    }
    const BOOL result = Shell_NotifyIconW(operation, &data);
    // Destroyed whether or not the call succeeded, so the caller must neither use the icon again
    // nor pass a shared one.
    if (icon) DestroyIcon(icon);
    return result;
}

// Works in two ways: it sends a simulated mouse move, then switches the screen saver and the
// display power-off to off and back to their former state. A setting that was off stays off.
BOOL ResetIdleTimers() {
    BOOL blockResets = FALSE;
    // True only when the old value was read and the block lifted, since only then is there
    // something to put back.
    const bool switched = SystemParametersInfoW(SPI_GETBLOCKSENDINPUTRESETS, 0, &blockResets, 0) &&
                          SystemParametersInfoW(SPI_SETBLOCKSENDINPUTRESETS, FALSE, nullptr, SPIF_SENDCHANGE);
    if (HMODULE user32 = LoadLibraryW(L"user32.dll")) {
        using SendInputProc = UINT (*)(UINT, LPINPUT, int);
        if (auto send = reinterpret_cast<SendInputProc>(GetProcAddress(user32, "SendInput"))) {
            // The zeroed structure means a move by 0, 0: it counts as input but leaves the pointer
            // where it is.
            INPUT input{};
            input.type = 0; // INPUT_MOUSE
            input.mi.dwFlags = MOUSEEVENTF_MOVE;
            send(1, &input, sizeof input);
        }
        FreeLibrary(user32);
    }
    if (switched)
        SystemParametersInfoW(SPI_SETBLOCKSENDINPUTRESETS, static_cast<UINT>(blockResets), nullptr,
                              SPIF_SENDCHANGE);
    BOOL active = FALSE;
    if (SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0)) {
        SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);
        SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, static_cast<UINT>(active), nullptr, SPIF_SENDCHANGE);
    }
    BOOL powerOff = FALSE;
    if (!SystemParametersInfoW(SPI_GETPOWEROFFACTIVE, 0, &powerOff, 0)) return 0;
    SystemParametersInfoW(SPI_SETPOWEROFFACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);
    return SystemParametersInfoW(SPI_SETPOWEROFFACTIVE, static_cast<UINT>(powerOff), nullptr,
                                 SPIF_SENDCHANGE);
}

int AllowCopyDataMessage() {
    return ChangeWindowMessageFilter(WM_COPYDATA, 1) ? 1 : 0;
}

// Windows may refuse the foreground to a thread that does not own it. Joining the input queues of
// the two threads for the moment gets round that; they must be parted again, or both windows would
// go on sharing input state.
void ForceForegroundWindow(HWND hwnd) {
    HWND foreground = GetForegroundWindow();
    if (foreground == hwnd) return;
    const DWORD foregroundThread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    const DWORD ownThread = GetWindowThreadProcessId(hwnd, nullptr);
    // Nothing is joined when no window is in front or when both windows belong to one thread.
    const bool attach = foregroundThread && ownThread && foregroundThread != ownThread;
    if (attach) AttachThreadInput(foregroundThread, ownThread, TRUE);
    SetForegroundWindow(hwnd);
    BringWindowToTop(hwnd);
    if (attach) AttachThreadInput(foregroundThread, ownThread, FALSE);
}

int SplitArgumentsToList(const std::wstring& text, std::list<std::wstring>& tokens) {
    tokens.clear();
    std::vector<std::wstring> split;
    const int count = SplitArguments(text, split);
    if (count < 0) return -1;
    tokens.assign(split.begin(), split.end());
    return static_cast<int>(tokens.size());
}

int GetTextWidth(HDC dc, const wchar_t* text) {
    if (!text) return 0;
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(std::wcslen(text)), &extent);
    return extent.cx;
}

int GetTextBlockHeight(HDC dc, const wchar_t* text) {
    // A trailing newline counts as one more line and null text as one line: "a\nb\n" at a text
    // height of 20 gives 60.
    const int lines = 1 + (text ? static_cast<int>(std::count(text, text + std::wcslen(text), L'\n')) : 0);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    return lines * metrics.tmHeight;
}

int GetWidestLineWidth(HDC dc, const wchar_t* text) {
    if (!text) return 0;
    const std::wstring all = text;
    int widest = 0;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(L'\n', start);
        // The last line has no newline. Taking the text's end instead puts start past it, and the
        // loop stops.
        if (end == std::wstring::npos) end = all.size();
        if (end > start) {
            const std::wstring line = all.substr(start, end - start);
            widest = std::max(widest, GetTextWidth(dc, line.c_str()));
        }
        start = end + 1;
    }
    return widest;
}

} // namespace Yul
