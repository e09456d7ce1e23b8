#pragma once
// The taskbar of the Linux desktops: the docks and panels that show a
// launcher's progress (KDE Plasma, Dash to Dock, Plank, ...) read it from the
// launcher-entry signal on the session bus. The player's taskbar object
// (CLSID_TaskbarList, through CWin7TaskbarControl) speaks that signal for the
// player's desktop entry. Of the taskbar's interface only the progress has an
// equivalent there: the other calls fail with E_NOTIMPL.

#include "platform/core/WinTypes.h"

#include <string>

namespace mainwnd {

// The launcher entry's application address ("application://" and the
// player's desktop file name).
std::string LauncherEntryAppUri();

// The bus the taskbar objects made from now on speak on: empty for the
// desktop session bus, otherwise the bus at that address.
void SetLauncherEntryBus(const std::string& address);

// Offers the taskbar class to CoCreateInstance (once per process; later calls
// do nothing).
void RegisterLauncherEntryTaskbar();

} // namespace mainwnd
