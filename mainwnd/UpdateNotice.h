#pragma once
// The update check's notice: when the launcher reports a newer version, the
// update-notice dialog shows the update-information page and asks what to do.

#include "platform/core/WinTypes.h"

#include <string>

namespace mainwnd {

// Shows the update notice for the page modally over `parent`: IDYES (update),
// IDNO (cancel) or IDCANCEL (update settings). The main window runs it as its
// other modal dialogs (tests answer for it).
int ShowUpdateNotice(HWND parent, const std::wstring& pageUrl, bool minorUpdate);

// Makes the update check show ShowUpdateNotice.
void InstallUpdateNotice();

} // namespace mainwnd
