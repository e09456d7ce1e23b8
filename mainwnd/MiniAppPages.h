#pragma once
// Pieces of the mini-app and bridge notices that do not need the window.

#include "platform/core/WinTypes.h"

#include <string>
#include <vector>

namespace mainwnd {

// The bridge notice is shown only with the flag clear, the "vek2014" skin with
// "skin.xml" (letter case aside) and its notify page present.
bool BridgeNoticeCondition(DWORD notifyFlag, const std::wstring& skinName, const std::wstring& skinFile,
                           bool notifyPageExists);
// A page of a skin: the program's "SKINS/<skin>" (the user's copy first)
// followed by the page; for a packaged skin a path into the package.
std::wstring SkinPagePath(const std::wstring& skinName, const wchar_t* page);
// Starts a program with an argument vector (no shell); true when it started.
bool StartProgram(const std::wstring& program, const std::vector<std::wstring>& arguments);

} // namespace mainwnd
