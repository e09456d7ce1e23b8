#pragma once
// The end of the desktop session reaches the main window as WM_QUERYENDSESSION:
// from the session manager's request to save (the Qt back end's commit
// request) and from SIGTERM, which is how a session (or a service manager)
// asks a program to end here. The signal only wakes a watcher thread, which
// posts the message to the window; a second SIGTERM ends the process the
// ordinary way, so a player whose window no longer answers still goes.
//
// Once the end has been asked for, the process leaves within a bound
// whatever the media is doing: the window first stores what its close would
// store (its place, where the media was, the session's playlist) and saves
// every setting with the bookmarks in one step; then nothing is left that
// needs the media closed, the graph torn down or a thread joined, and the
// process leaves at once (exit code 0) by the leave action. Should the save
// itself be held up, the bound cuts the end short by the default action of
// SIGTERM.

#include "platform/core/WinTypes.h"

#include <functional>

namespace mainwnd {

// From the request to end the session to the end of the process. The
// address-sanitizer build does the same work two to three times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kSessionEndLimitMs = 4000;
#else
constexpr unsigned kSessionEndLimitMs = 1500;
#endif

// Starts telling `window` (a top-level window of the calling UI thread) about
// the end of the session; one window at a time. False when the signal
// cannot be watched (the commit request is still followed then).
bool WatchSessionEnd(HWND window);
// Stops it for `window` and puts the earlier SIGTERM handling back.
void StopWatchingSessionEnd(HWND window);
// Starts the bound of the end of the session (once; later calls change
// nothing). The signal watcher and the commit request call it.
void StartSessionEndLimit();
// What happens when the bound is reached (tests put a recorder here; empty
// puts the default back: the process ends by SIGTERM's default action).
void SetSessionEndLimitAction(std::function<void()> action);

// What the window does once it has saved everything at the end of the
// session. Without an action (the default, which test programs keep) the
// window goes on to close the ordinary way; the program sets
// LeaveProcessNow, and tests a recorder.
void SetSessionLeaveAction(std::function<void()> action);
// Runs the leave action (which in the program does not return); false when
// there is none.
bool LeaveAfterSessionSave();
// Ends the process with exit code 0 without tearing anything down: the
// registry's other pending changes are saved and the private temporary folder
// removed first, as at any exit.
[[noreturn]] void LeaveProcessNow();

} // namespace mainwnd
