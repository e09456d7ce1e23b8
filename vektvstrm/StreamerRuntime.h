#pragma once
// What the helper takes from its surroundings: its own folder, the clocks and
// waits of the client start and the launcher check, and the dialogs that ask
// the user. Tests replace the clocks and the dialogs.

#include "platform/core/WinTypes.h"

#include <functional>
#include <string>

namespace vektvstrm {

// The folder of the module's own file, with a trailing '/'; found once.
std::wstring GetModuleFolder();

// Update kinds, which also pick the dialog.
inline constexpr int kUpdateNone = 0;
inline constexpr int kUpdateInstall = 1;
inline constexpr int kUpdateMajor = 2;
inline constexpr int kUpdateMinor = 3;

struct StreamerSeams {
    // Monotonic milliseconds.
    std::function<ULONGLONG()> tickMs;
    // Sleeps between looks for the client's window.
    std::function<void(DWORD)> sleepMs;
    // Waits at most `ms` for a process; true when it has ended.
    std::function<bool(HANDLE process, DWORD ms)> waitProcess;
    // Seconds since 1970-01-01 UTC.
    std::function<long long()> unixNow;
    // Shows the dialog of an update kind modally; its result (IDOK, IDCANCEL, -1).
    std::function<INT_PTR(int kind, HWND owner, int exitOnCancel)> runDialog;
    // Told of each message box (kind 0) and dialog (its template number)
    // once it is shown, with its window.
    std::function<void(HWND window, int kind)> shown;
    // Not empty: used in place of the module's folder.
    std::wstring moduleFolder;
};

// The seams in use (the real ones unless a test replaced them).
StreamerSeams& Seams();
// Back to the real clocks, waits, dialogs and folder.
void ResetSeams();

} // namespace vektvstrm
