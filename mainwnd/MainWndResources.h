#pragma once
// The main window's resources (accelerator tables and the context menu),
// registered in code with the program's other resources.

#include "platform/ui/WinMenus.h"

#include <vector>

namespace mainwnd {

inline constexpr UINT kAcceleratorsMain = 107;
inline constexpr UINT kAcceleratorsPlaylist = 106;
inline constexpr UINT kMainMenu = 107;
inline constexpr UINT kMainIcon = 107;
// The file navigator's row icons: folders, videos, other files.
inline constexpr UINT kNavigatorFolderIcon = 190;
inline constexpr UINT kNavigatorVideoIcon = 191;
inline constexpr UINT kNavigatorFileIcon = 192;
inline constexpr int kNavigatorIconSide = 32;
// The program's version text, which the About caption and title carry.
inline constexpr UINT kVersionString = 101;
inline constexpr const wchar_t* kVersionText = L"2, 2, 72, 5234";
// The application icon as PNG data (registered under kMainIcon).
std::vector<uint8_t> ApplicationIconPng();

// Registers the accelerator tables, the context menu, the skin buttons'
// menus, the icons and the version text (once is enough; registering again
// replaces them).
void RegisterMainWindowResources();
// The context menu and the pop-up menus of the skin's menu buttons.
void RegisterMainMenuResource();
// The entries of table 107.
const std::vector<ACCEL>& MainAcceleratorTable();

} // namespace mainwnd
