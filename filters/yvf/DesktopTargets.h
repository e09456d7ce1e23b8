#pragma once
// The desktop's capture targets: the clipboard of the dialog layer and the
// desktop wallpaper.

#include "filters/yvf/YvfSettings.h"

#include <string>
#include <vector>

namespace yvf {

// Makes a picture file the desktop wallpaper, or with an empty path removes
// the wallpaper, the way SPI_SETDESKWALLPAPER does; `style` 0 centres, 1 tiles,
// anything else stretches. On Linux the desktop's own setting is changed
// through `gsettings` (org.gnome.desktop.background), run with an argument
// vector. FALSE with ERROR_NOT_SUPPORTED where the desktop has no such
// facility (no `gsettings`, no such schema, or the program fails), and with
// ERROR_INVALID_PARAMETER for a path that cannot name a file.
BOOL SetDesktopWallpaper(const std::wstring& path, int style);

// The file URI of a path, as the desktop's settings take it: absolute, every
// byte but the unreserved characters and '/' percent-encoded. Empty for an
// empty path or one holding a zero character.
std::string WallpaperUri(const std::wstring& path);

class DesktopTargets : public IDesktopTargets {
public:
    // Opens the clipboard for the first top-level window, empties it and hands
    // it the DIB as CF_DIB.
    bool SetClipboardDib(std::vector<uint8_t> dib) override;
    bool FullScreenSize(int& cx, int& cy) override;
    // Writes "TileWallpaper" and "WallpaperStyle" under HKEY_CURRENT_USER
    // "Control Panel\Desktop" and sets the wallpaper; an empty path only removes it.
    void SetWallpaper(const std::wstring& path, int style) override;
};

} // namespace yvf
