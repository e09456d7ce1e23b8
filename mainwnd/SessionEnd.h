#pragma once
// The end of the desktop session reaches the main window as WM_QUERYENDSESSION:
// from the session manager's request to save (the Qt back end's commit
// request) and from SIGTERM, which is how a session (or a service manager)
// asks a program to end here. The signal only wakes a watcher thread, which
// posts the message to the window; a second SIGTERM ends the process the
// ordinary way, so a player whose window no longer answers still goes.

#include "platform/core/WinTypes.h"

namespace mainwnd {

// Starts telling `window` (a top-level window of the calling UI thread) about
// the end of the session; one window at a time. False when the signal
// cannot be watched (the commit request is still followed then).
bool WatchSessionEnd(HWND window);
// Stops it for `window` and puts the earlier SIGTERM handling back.
void StopWatchingSessionEnd(HWND window);

} // namespace mainwnd
