#include "filters/yvf/DesktopTargets.h"

#include "platform/core/Files.h"
#include "platform/core/Memory.h"
#include "platform/core/Process.h"
#include "platform/core/Sync.h"
#include "platform/core/Waitable.h"
#include "platform/registry/Registry.h"
#include "platform/ui/WinClipboard.h"
#include "platform/user/WinUser.h"

#include <cstring>
#include <unistd.h>

namespace yvf {

namespace {

constexpr wchar_t kSchema[] = L"org.gnome.desktop.background";
// gsettings answers at once; a hung one (a desktop bus that never replies) is
// ended rather than holding up the streaming thread.
constexpr DWORD kSettingTimeoutMs = 10000;

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Runs `gsettings set <schema> <key> <value>`; ERROR_NOT_SUPPORTED when it
// cannot be run or fails.
bool SetDesktopSetting(const wchar_t* key, const std::wstring& value) {
    HANDLE process = vek::SpawnProcess(L"gsettings", {L"set", kSchema, key, value});
    if (!process) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    DWORD code = 1;
    if (WaitForSingleObject(process, kSettingTimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, kSettingTimeoutMs);
    } else if (!GetExitCodeProcess(process, &code)) {
        code = 1;
    }
    CloseHandle(process);
    if (code != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    return true;
}

// A GVariant string literal of an ASCII text without quotes or backslashes.
std::wstring Quoted(const std::string& text) {
    return L"'" + std::wstring(text.begin(), text.end()) + L"'";
}

} // namespace

std::string WallpaperUri(const std::wstring& path) {
    if (path.empty() || path.find(L'\0') != std::wstring::npos) return {};
    std::string native = vek::PathToNative(path);
    if (native.empty()) return {};
    if (native[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return {};
        std::string base = cwd;
        if (base.empty() || base.back() != '/') base += '/';
        native = base + native;
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : native) {
        if (IsUnreserved(c) || c == '/') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

BOOL SetDesktopWallpaper(const std::wstring& path, int style) {
    std::string uri;
    if (!path.empty()) {
        uri = WallpaperUri(path);
        if (uri.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const wchar_t* option = style == 0 ? L"'centered'" : style == 1 ? L"'wallpaper'" : L"'stretched'";
        if (!SetDesktopSetting(L"picture-options", option)) return FALSE;
    }
    // The URI holds only unreserved characters, '/', ':' and '%', so it needs no escaping
    // inside the quotes.
    if (!SetDesktopSetting(L"picture-uri", Quoted(uri))) return FALSE;
    // Desktops with a dark style show their own picture for it; older ones
    // have no such key, which is no failure.
    DWORD error = GetLastError();
    SetDesktopSetting(L"picture-uri-dark", Quoted(uri));
    SetLastError(error);
    return TRUE;
}

bool DesktopTargets::SetClipboardDib(std::vector<uint8_t> dib) {
    if (dib.empty()) return false;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, dib.size());
    if (!memory) return false;
    void* bytes = GlobalLock(memory);
    if (!bytes) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(bytes, dib.data(), dib.size());
    GlobalUnlock(memory);
    if (!OpenClipboard(FindWindowW(nullptr, nullptr))) {
        GlobalFree(memory);
        return false;
    }
    // Once accepted the memory is the clipboard's; until then it is ours to free.
    bool taken = EmptyClipboard() && SetClipboardData(CF_DIB, memory);
    if (!taken) GlobalFree(memory);
    CloseClipboard();
    return taken;
}

bool DesktopTargets::FullScreenSize(int& cx, int& cy) {
    cx = GetSystemMetrics(SM_CXFULLSCREEN);
    cy = GetSystemMetrics(SM_CYFULLSCREEN);
    return cx > 0 && cy > 0;
}

void DesktopTargets::SetWallpaper(const std::wstring& path, int style) {
    if (path.empty()) {
        SetDesktopWallpaper(L"", 0);
        return;
    }
    HKEY key = nullptr;
    // Windows always has this key; the emulated registry makes it on first use.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    const char* tile = style == 1 ? "1" : "0";
    const char* fit = style == 0 ? "0" : style == 1 ? "1" : "2";
    RegSetValueExA(key, "TileWallpaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(tile), 1);
    RegSetValueExA(key, "WallpaperStyle", 0, REG_SZ, reinterpret_cast<const BYTE*>(fit), 1);
    RegCloseKey(key);
    SetDesktopWallpaper(path, style);
}

} // namespace yvf
