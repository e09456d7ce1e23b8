// The desktop wallpaper (SPI_SETDESKWALLPAPER). The desktop's own setting is
// changed through `gsettings` (org.gnome.desktop.background), always run with
// an argument vector; the style comes from "Control Panel\Desktop" the way
// Windows reads it when the wallpaper is applied.

#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/core/Sync.h"
#include "platform/registry/Registry.h"
#include "platform/user/UserInternal.h"

#include <unistd.h>

namespace vek::user {

namespace {

constexpr wchar_t kSchema[] = L"org.gnome.desktop.background";
// gsettings answers at once; a hung one (a desktop bus that never replies) is
// ended rather than holding up the caller.
constexpr DWORD kSettingTimeoutMs = 10000;

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Runs `gsettings <arguments>`; ERROR_NOT_SUPPORTED when it cannot be run or fails.
bool RunSettings(const std::vector<std::wstring>& arguments) {
    HANDLE process = vek::SpawnProcess(L"gsettings", arguments);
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

bool SetSetting(const wchar_t* key, const std::wstring& value) {
    return RunSettings({L"set", kSchema, key, value});
}

// A GVariant string literal of an ASCII text without quotes or backslashes.
std::wstring Quoted(const std::string& text) {
    return L"'" + std::wstring(text.begin(), text.end()) + L"'";
}

std::wstring DesktopValue(HKEY key, const wchar_t* name) {
    wchar_t text[32] = {};
    DWORD type = 0, size = sizeof text - sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return text;
}

// The desktop's picture option for the style recorded under "Control Panel\Desktop";
// empty when none is recorded (the desktop keeps its own).
std::wstring PictureOption() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::wstring tile = DesktopValue(key, L"TileWallpaper");
    std::wstring style = DesktopValue(key, L"WallpaperStyle");
    RegCloseKey(key);
    if (tile == L"1") return L"'wallpaper'";
    if (style.empty()) return {};
    if (style == L"0") return L"'centered'";
    if (style == L"6") return L"'scaled'";
    if (style == L"10") return L"'zoom'";
    if (style == L"22") return L"'spanned'";
    return L"'stretched'";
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

namespace detail {

BOOL SetDeskWallpaper(const wchar_t* path) {
    if (!path) {
        // The desktop's default picture.
        if (!RunSettings({L"reset", kSchema, L"picture-uri"})) return FALSE;
        DWORD error = GetLastError();
        RunSettings({L"reset", kSchema, L"picture-uri-dark"});
        RunSettings({L"reset", kSchema, L"picture-options"});
        SetLastError(error);
        return TRUE;
    }
    std::string uri;
    if (*path) {
        uri = WallpaperUri(path);
        if (uri.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::wstring option = PictureOption();
        if (!option.empty() && !SetSetting(L"picture-options", option)) return FALSE;
    }
    // The URI holds only unreserved characters, '/', ':' and '%', so it needs
    // no escaping inside the quotes.
    if (!SetSetting(L"picture-uri", Quoted(uri))) return FALSE;
    // Desktops with a dark style show their own picture for it; older ones
    // have no such key, which is no failure.
    DWORD error = GetLastError();
    SetSetting(L"picture-uri-dark", Quoted(uri));
    SetLastError(error);
    return TRUE;
}

} // namespace detail
} // namespace vek::user
