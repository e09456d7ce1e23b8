#pragma once
// Threading helpers of the base classes: the critical section and its scoped
// lock, events, and the worker thread with its request/reply handshake.
//
// Threads started by CAMThread are "filter threads" (streaming threads and the
// workers of filters). The filter graph manager hands state changes asked for
// on such a thread to its own worker, so that a source may pause or run the
// graph from its streaming thread without waiting for itself.

#include "platform/core/Sync.h"
#include "platform/core/Thread.h"
#include "platform/dshow/DShowTypes.h"

#include <atomic>
#include <mutex>

// Recursive, like the Windows critical section; knows its owner so that
// CritCheckIn can answer.
class CCritSec {
public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;
    virtual ~CCritSec() = default;

    void Lock() {
        m_mutex.lock();
        if (m_count++ == 0) m_owner.store(GetCurrentThreadId(), std::memory_order_relaxed);
    }
    void Unlock() {
        if (--m_count == 0) m_owner.store(0, std::memory_order_relaxed);
        m_mutex.unlock();
    }
    BOOL TryLock() {
        if (!m_mutex.try_lock()) return FALSE;
        if (m_count++ == 0) m_owner.store(GetCurrentThreadId(), std::memory_order_relaxed);
        return TRUE;
    }
    bool OwnedByCurrentThread() const { return m_owner.load(std::memory_order_relaxed) == GetCurrentThreadId(); }

private:
    std::recursive_mutex m_mutex;
    std::atomic<DWORD> m_owner{0};
    int m_count = 0; // guarded by m_mutex
};

inline BOOL CritCheckIn(const CCritSec* pcCrit) {
    return pcCrit && pcCrit->OwnedByCurrentThread();
}
inline BOOL CritCheckOut(const CCritSec* pcCrit) {
    return !CritCheckIn(pcCrit);
}

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

protected:
    CCritSec* m_pLock;
};

// A Win32 event owned by the object.
class CAMEvent {
public:
    explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = nullptr);
    ~CAMEvent();
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

    operator HANDLE() const { return m_hEvent; }
    void Set() { SetEvent(m_hEvent); }
    BOOL Wait(DWORD dwTimeout = INFINITE) { return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0; }
    void Reset() { ResetEvent(m_hEvent); }
    BOOL Check() { return Wait(0); }

protected:
    HANDLE m_hEvent = nullptr;
};

// A worker thread with a one-slot request channel: CallWorker sends a request
// and blocks until the worker's Reply.
class CAMThread {
public:
    explicit CAMThread(HRESULT* phr = nullptr);
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    CCritSec m_AccessLock; // serialises CallWorker and Create
    CCritSec m_WorkerLock; // for the worker's own use

    // FALSE when a thread exists already or cannot be started.
    BOOL Create();
    // E_FAIL when no thread exists; otherwise the worker's Reply value.
    DWORD CallWorker(DWORD dwParam);
    // Waits for the thread to end (it must be on its way out) and forgets it.
    void Close();
    BOOL ThreadExists() const { return __atomic_load_n(&m_hThread, __ATOMIC_ACQUIRE) != nullptr; }

    virtual DWORD ThreadProc() = 0;

    // For the worker.
    DWORD GetRequest();
    BOOL CheckRequest(DWORD* pParam);
    void Reply(DWORD dw);
    HANDLE GetRequestHandle() const { return m_EventSend; }
    DWORD GetRequestParam() const { return m_dwParam.load(); }

    // Threads here count as members of the multithreaded apartment without it.
    static HRESULT CoInitializeHelper();

protected:
    HANDLE m_hThread = nullptr; // read and replaced atomically

private:
    static DWORD WINAPI InitialThreadProc(LPVOID pv);

    CAMEvent m_EventSend{TRUE};
    CAMEvent m_EventComplete;
    std::atomic<DWORD> m_dwParam{0};
    std::atomic<DWORD> m_dwReturnVal{0};
};

namespace vek::dshow {

// True on a thread started by CAMThread (a streaming or filter worker thread).
bool IsFilterThread();
// Marks or unmarks the calling thread as a filter thread (tests, and threads
// that filters start by other means).
void SetFilterThread(bool filterThread);

// Waits for an object; the base classes' waits of state changes go through it.
DWORD WaitDispatchingMessages(HANDLE hObject, DWORD dwWait);

} // namespace vek::dshow
