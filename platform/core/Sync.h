#pragma once
// Synchronisation objects with Windows semantics: critical sections, events,
// mutexes and semaphores, the waits on any waitable handle, and the
// interlocked operations.
//
// Named events, mutexes and semaphores are shared by name within the process
// (names compare with case, as on Windows). Creating an object under a name
// that exists returns a new handle to the existing object with
// ERROR_ALREADY_EXISTS, or fails with ERROR_INVALID_HANDLE when the name
// belongs to an object of another type.

#include "platform/core/Waitable.h"
#include "platform/core/WinError.h"

#include <pthread.h>

// ------------------------------------------------------------ critical sections

// Recursive, like Windows. Not copyable once initialised.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
    ULONG_PTR SpinCount;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using PCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
// The spin count is honoured: Enter tries that many times before it blocks.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// ------------------------------------------------------------ events, mutexes, semaphores

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                          LPCWSTR name) {
    return CreateEventW(attributes, manualReset, initialState, name);
}
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Releases the threads waiting right now (manual reset: all; auto reset: one)
// and leaves the event reset.
BOOL PulseEvent(HANDLE event);

// Recursive; a mutex whose owner thread ends is abandoned: the next wait that
// gets it returns WAIT_ABANDONED_0 + index and owns it.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
    return CreateMutexW(attributes, initialOwner, name);
}
BOOL ReleaseMutex(HANDLE mutex); // ERROR_NOT_OWNER from another thread

// ERROR_INVALID_PARAMETER unless 0 <= initial <= maximum and maximum > 0.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name);
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                              LPCWSTR name) {
    return CreateSemaphoreW(attributes, initialCount, maximumCount, name);
}
// ERROR_TOO_MANY_POSTS (count unchanged) when the count would exceed the maximum.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

// ------------------------------------------------------------ waits

// Any waitable handle: events, mutexes, semaphores, threads, processes.
// WAIT_FAILED with ERROR_INVALID_HANDLE for a handle that is not live or not
// waitable; ERROR_INVALID_PARAMETER for a count of 0 or above 64.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

namespace vek {
// The thread ends: mutexes it still owns become abandoned. Called by the thread
// layer before a thread's handle is signaled; threads made elsewhere get it at
// their exit through a thread-local hook.
void AbandonMutexesOwnedBy(DWORD threadId);
} // namespace vek

// ------------------------------------------------------------ interlocked operations
// Full barriers. Each returns what Windows returns: the new value for
// Increment/Decrement, the previous value for the others.

inline LONG InterlockedIncrement(LONG volatile* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* p, LONG v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) {
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline ULONG InterlockedIncrement(ULONG volatile* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline ULONG InterlockedDecrement(ULONG volatile* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline ULONG InterlockedExchange(ULONG volatile* p, ULONG v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline ULONG InterlockedExchangeAdd(ULONG volatile* p, ULONG v) {
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline ULONG InterlockedCompareExchange(ULONG volatile* p, ULONG exchange, ULONG comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

inline LONG64 InterlockedIncrement64(LONG64 volatile* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedDecrement64(LONG64 volatile* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedExchange64(LONG64 volatile* p, LONG64 v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedExchangeAdd64(LONG64 volatile* p, LONG64 v) {
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedCompareExchange64(LONG64 volatile* p, LONG64 exchange, LONG64 comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
