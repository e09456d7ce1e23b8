#pragma once
// The hang watch: the GUI thread's message handling marks the start and end of
// each dispatch, and a watcher thread reports a dispatch that runs longer than
// a threshold, once, with the GUI thread's stack at that moment and the message
// being handled.
//
//   VEK_HANG_WATCH_MS       report threshold in milliseconds (0: off). Unset: 250 in
//                           test builds (sanitizers or Debug), off in optimised builds.
//   VEK_HANG_WATCH_FAIL_MS  a dispatch longer than this is reported and the process
//                           aborts (unset or 0: never); alone it also turns the watch on.
//
// The watched thread is the process's main thread. A nested wait for messages
// (a modal loop, a Qt dialog's loop, GetMessage inside a handler) pauses the
// clock of the dispatch around it; the dispatch's time starts again when the
// wait returns. Marks cost a thread-local test when the watch is off, and a few
// relaxed atomic stores when it is on; no lock.

#include "platform/user/WinUser.h"

#include <string>

namespace vek::user::detail {

void HangWatchBegin(HWND hwnd, UINT msg);
void HangWatchEnd();
// The watched thread waits for messages (true) or woke up (false): the
// layer's own waits nest and pair; a Qt loop's are a state.
void HangWatchIdle(bool waiting);
void HangWatchNativeIdle(bool waiting);
// The watched thread looked for any message: the dispatch it is in starts its clock again.
void HangWatchLook();
// Waits for a report being written to be out (for a program that ends right after a stall).
void HangWatchSettle();
// The message number shown for work another thread runs through the window's thread.
constexpr UINT kHangWatchWork = 0xFFFFFFFF;

struct HangWatchDispatch {
    HangWatchDispatch(HWND hwnd, UINT msg) { HangWatchBegin(hwnd, msg); }
    ~HangWatchDispatch() { HangWatchEnd(); }
    HangWatchDispatch(const HangWatchDispatch&) = delete;
    HangWatchDispatch& operator=(const HangWatchDispatch&) = delete;
};

struct HangWatchWait {
    HangWatchWait() { HangWatchIdle(true); }
    ~HangWatchWait() { HangWatchIdle(false); }
    HangWatchWait(const HangWatchWait&) = delete;
    HangWatchWait& operator=(const HangWatchWait&) = delete;
};

// "WM_PAINT", "WM_APP+3", a registered message's name, or empty.
std::string MessageName(UINT msg);

} // namespace vek::user::detail
