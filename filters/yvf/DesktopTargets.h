#pragma once
// The desktop's capture targets: the clipboard of the dialog layer and the
// desktop wallpaper.

#include "filters/yvf/YvfSettings.h"

#include <string>
#include <vector>

namespace yvf {

class DesktopTargets : public IDesktopTargets {
public:
    // Opens the clipboard for the first top-level window, empties it and hands
    // it the DIB as CF_DIB.
    bool SetClipboardDib(std::vector<uint8_t> dib) override;
    bool FullScreenSize(int& cx, int& cy) override;
    // Writes "TileWallpaper" and "WallpaperStyle" under HKEY_CURRENT_USER
    // "Control Panel\Desktop" and sets the wallpaper (SPI_SETDESKWALLPAPER, which
    // takes the style from there); an empty path only removes it. `style` 0
    // centres, 1 tiles, anything else stretches.
    void SetWallpaper(const std::wstring& path, int style) override;
};

} // namespace yvf
