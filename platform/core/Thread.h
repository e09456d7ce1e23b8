#pragma once
// Threads with Windows handles and ids. A thread handle is waitable and becomes
// signaled when the thread's function has returned; its exit code is
// STILL_ACTIVE until then.
//
// Priorities: the Windows priority a thread is given is kept and reported by
// GetThreadPriority, and applied as the thread's nice value relative to the
// process's (IDLE 19, LOWEST +10, BELOW_NORMAL +5, NORMAL 0, ABOVE_NORMAL -5,
// HIGHEST -10, TIME_CRITICAL -20, clamped to -20..19). Without the privilege to
// raise a thread's priority the kernel keeps the nice value it has, and the call
// still succeeds: a priority is a hint to the scheduler, and no caller depends
// on it for correctness.
//
// Threads are never killed. Where Windows code would terminate a thread after a
// time-out, it asks the thread to stop, waits the same time and, when the thread
// has not ended, logs it and leaves it running (StopThreadOrAbandon). The
// caller must then keep everything the thread uses alive.

#include "platform/core/Handles.h"

#include <atomic>
#include <cstdint>
#include <functional>

#define STILL_ACTIVE 259u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define IDLE_PRIORITY_CLASS 0x00000040u
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000u
#ifndef NORMAL_PRIORITY_CLASS
#define NORMAL_PRIORITY_CLASS 0x00000020u
#endif
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define REALTIME_PRIORITY_CLASS 0x00000100u

#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

// The stack size is ignored: threads get the system's default stack, which is
// larger than the Windows default. CREATE_SUSPENDED holds the thread before its
// function until ResumeThread.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
// 0 on failure. The handle is the caller's to close.
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* argument,
                         unsigned initFlags, unsigned* threadId);
// (uintptr_t)-1 on failure. The handle closes itself when the thread ends.
uintptr_t _beginthread(void (*start)(void*), unsigned stackSize, void* argument);
// The previous suspend count; (DWORD)-1 with ERROR_INVALID_HANDLE.
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
HANDLE GetCurrentThread();  // pseudo handle, valid for the calling thread only
HANDLE GetCurrentProcess(); // pseudo handle

// The priority class of the calling process (its own pseudo handle or its
// id), applied to every thread of it as a nice value: IDLE 19, BELOW_NORMAL 10,
// NORMAL 0, ABOVE_NORMAL -5, HIGH -10, REALTIME -20 (a nice value, never a
// real-time scheduling class). Unlike a thread priority, a class the system
// refuses (raising without the privilege, or going back up after lowering)
// fails with ERROR_ACCESS_DENIED and leaves the threads as they were, so that
// the caller can tell the user. GetPriorityClass answers the class in effect,
// the nearest to the process's nice value, 0 for another process.
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
DWORD GetPriorityClass(HANDLE process);

BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread); // THREAD_PRIORITY_ERROR_RETURN for a bad handle
BOOL SwitchToThread();
inline void YieldProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

namespace vek {

// Asks the thread to stop (requestStop, may be empty), waits up to timeoutMs
// for it to end and, when it has not, logs it and leaves it running. True when
// the thread ended in time. Called on the thread itself it only asks.
bool StopThreadOrAbandon(HANDLE thread, const std::function<void()>& requestStop, DWORD timeoutMs);
// The same, asking with an event the thread watches...
bool StopThreadOrAbandon(HANDLE thread, HANDLE stopEvent, DWORD timeoutMs);
// ... or with a flag it polls.
bool StopThreadOrAbandon(HANDLE thread, std::atomic<bool>& stopFlag, DWORD timeoutMs);
// The step that replaces TerminateThread after the caller's own bounded wait:
// logs and leaves the thread running. FALSE with ERROR_INVALID_HANDLE for a bad
// handle.
BOOL AbandonThread(HANDLE thread);

} // namespace vek
