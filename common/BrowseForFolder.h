#pragma once
// The shell's folder browser, for the pages that let the user pick a folder.

#include "platform/core/WinTypes.h"

#include <string>

namespace Yul {

// The folder dialog in its new style, with a status text showing the selected
// path and file-system folders only, opened at `initialFolder` (nothing is
// selected first when it is empty). Returns the chosen path, or an empty text
// when the user cancels or the dialog cannot be shown.
std::wstring BrowseForFolder(HWND owner, const std::wstring& initialFolder, const std::wstring& title);

} // namespace Yul
