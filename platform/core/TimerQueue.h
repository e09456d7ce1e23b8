#pragma once
// Timer queues: callbacks at a due time and then periodically, on worker
// threads, with the Windows deletion semantics:
//   completion event INVALID_HANDLE_VALUE - wait until a running callback returns;
//   an event handle                       - return at once, set the event when it has returned;
//   null                                  - return at once (DeleteTimerQueueTimer then
//                                           fails with ERROR_IO_PENDING while one runs).
// No callback of a timer starts once its deletion has begun. A callback that
// deletes its own timer (or queue) with a waiting deletion does not wait for
// itself.
//
// One timer's callbacks never overlap: a period that elapses while its callback
// is still running is run once, right after it returns.
//
// Threads: one timer thread while any timer is due to fire (it ends when none
// is, and the next one starts it again), and workers that end when idle.

#include "platform/core/Handles.h"

using WAITORTIMERCALLBACK = void (*)(PVOID parameter, BOOLEAN timerOrWaitFired);

#define WT_EXECUTEDEFAULT 0x00000000u
#define WT_EXECUTEINIOTHREAD 0x00000001u
#define WT_EXECUTEINWAITTHREAD 0x00000004u
#define WT_EXECUTEONLYONCE 0x00000008u
#define WT_EXECUTELONGFUNCTION 0x00000010u
#define WT_EXECUTEINTIMERTHREAD 0x00000020u
#define WT_EXECUTEINPERSISTENTTHREAD 0x00000080u
#define WT_TRANSFER_IMPERSONATION 0x00000100u

HANDLE CreateTimerQueue();
// Deletes the queue and all its timers.
BOOL DeleteTimerQueueEx(HANDLE timerQueue, HANDLE completionEvent);
inline BOOL DeleteTimerQueue(HANDLE timerQueue) {
    return DeleteTimerQueueEx(timerQueue, nullptr);
}
// A null queue is the process's default queue. The first callback comes after
// dueTime ms, the next ones every period ms (0: once). WT_EXECUTEINTIMERTHREAD
// runs the callback on the timer thread itself; the other flags run it on a
// worker.
BOOL CreateTimerQueueTimer(HANDLE* newTimer, HANDLE timerQueue, WAITORTIMERCALLBACK callback, PVOID parameter,
                           DWORD dueTime, DWORD period, ULONG flags);
// A one-shot timer that has already fired is not changed.
BOOL ChangeTimerQueueTimer(HANDLE timerQueue, HANDLE timer, ULONG dueTime, ULONG period);
BOOL DeleteTimerQueueTimer(HANDLE timerQueue, HANDLE timer, HANDLE completionEvent);
