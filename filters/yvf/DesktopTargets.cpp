#include "filters/yvf/DesktopTargets.h"

#include "platform/core/Memory.h"
#include "platform/registry/Registry.h"
#include "platform/ui/WinClipboard.h"
#include "platform/user/WinUser.h"

#include <cstring>

namespace yvf {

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
        SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(L""), SPIF_SENDCHANGE);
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
    // The desktop takes the style recorded above, as Windows does.
    SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(path.c_str()),
                          SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
}

} // namespace yvf
