#pragma once
// The module's two thread wrappers. YThread runs a body with a request/reply
// handshake (the cache file's download: code 0 waits for the first 100 KiB,
// code 1 stops it); YThreadWork runs Prepare, Run and Finish (the AVI read
// cache). Threads are never killed: a stop asks, waits its time, then logs and
// leaves the thread running (what it uses must then stay alive).

#include "platform/core/Handles.h"
#include "platform/core/WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace vek::ynf {

// A thread of the platform layer running `body`; null when it cannot be made.
HANDLE StartWorkerThread(std::function<void()> body);
// Asks (requestStop), waits up to timeoutMs, logs and abandons a thread that
// has not ended, and closes the handle. True when the thread ended in time.
bool StopWorkerThread(HANDLE& thread, const std::function<void()>& requestStop, DWORD timeoutMs);
// Waits for the thread without limit and closes the handle.
void JoinWorkerThread(HANDLE& thread);

class YThread {
public:
    YThread() = default;
    ~YThread();
    YThread(const YThread&) = delete;
    YThread& operator=(const YThread&) = delete;

    // Creates the thread when none runs; TRUE when it was created. MarkGone
    // follows the body on the thread.
    BOOL Start(std::function<void()> body);
    // Stores the code and waits for the thread's reply; E_FAIL without a
    // thread. A thread that ends answers a pending request with 0.
    int Request(int code);
    // Thread side: TRUE and the code when a request waits.
    BOOL CheckRequest(int* code);
    void Reply(int value);
    // The thread counts as gone and a pending request gets 0.
    void MarkGone();
    bool Running() const { return m_running.load(); }
    HANDLE Handle() const { return m_thread; }
    // Forgets the handle of a thread that has gone (or been abandoned).
    void CloseHandleOf();

private:
    std::mutex m_startLock; // serialises Start and Request
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_requestPending = false;
    bool m_replied = false;
    int m_code = 0;
    int m_reply = 0;
    std::atomic<bool> m_running{false};
    HANDLE m_thread = nullptr;
};

class YThreadWork {
public:
    YThreadWork() = default;
    virtual ~YThreadWork();
    YThreadWork(const YThreadWork&) = delete;
    YThreadWork& operator=(const YThreadWork&) = delete;

    // Creates the thread (Prepare, Run, Finish) when none runs; TRUE when created.
    BOOL Start();
    // In place of terminating: asks with requestStop, waits up to timeoutMs,
    // logs and abandons. The object waits for an abandoned thread when it goes.
    bool StopThread(const std::function<void()>& requestStop, DWORD timeoutMs);
    bool ThreadExists() const { return m_thread != nullptr; }

protected:
    virtual BOOL Prepare() = 0;
    virtual DWORD Run() = 0;
    virtual BOOL Finish() { return FALSE; }
    // Subclasses call it from their destructor, before their own fields go.
    void WaitForThread();

private:
    HANDLE m_thread = nullptr;
    std::atomic<bool> m_abandoned{false};
};

} // namespace vek::ynf
