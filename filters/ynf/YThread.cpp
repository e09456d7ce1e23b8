// Thread wrappers of the network module.

#include "filters/ynf/YThread.h"

#include "platform/core/Sync.h"
#include "platform/core/Thread.h"

#include <cstdio>
#include <memory>

namespace vek::ynf {

namespace ythread_detail {

// Runs function objects on platform threads and stops them by request. StartWorkerThread hands a
// heap copy of the body to RunBody. YThread adds a handshake: Request posts a code and sleeps
// until the thread side calls Reply or MarkGone. Start and Request take m_startLock before m_lock,
// while the thread side takes only m_lock and so can answer a waiting caller. YThreadWork instead
// runs virtual steps and keeps the handle of an abandoned thread so that it can still be waited
// for.
DWORD RunBody(LPVOID parameter) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
    (*body)();
    return 0;
}

} // namespace ythread_detail

HANDLE StartWorkerThread(std::function<void()> body) {
    auto* copy = new std::function<void()>(std::move(body));
    HANDLE thread = CreateThread(nullptr, 0, ythread_detail::RunBody, copy, 0, nullptr);
    // RunBody owns the copy once the thread exists; without a thread nobody else would free it.
    if (!thread) delete copy;
    return thread;
}

bool StopWorkerThread(HANDLE& thread, const std::function<void()>& requestStop, DWORD timeoutMs) {
    if (!thread) {
        if (requestStop) requestStop();
        return true;
    }
    const bool ended = vek::StopThreadOrAbandon(thread, requestStop, timeoutMs);
    // Closed even when the thread still runs, so a later JoinWorkerThread returns at once and
    // cannot wait for it.
    CloseHandle(thread);
    thread = nullptr;
    return ended;
}

void JoinWorkerThread(HANDLE& thread) {
    if (!thread) return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
}

YThread::~YThread() {
    CloseHandleOf();
}

void YThread::CloseHandleOf() {
    if (m_thread) {
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
}

BOOL YThread::Start(std::function<void()> body) {
    std::lock_guard<std::mutex> serial(m_startLock);
    if (m_running) return FALSE;
    CloseHandleOf();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requestPending = false;
        m_replied = false;
    }
    // Set before the thread exists: a short body could otherwise reach MarkGone first, and the
    // flag would then stay true for a thread that has gone.
    m_running = true;
    // The closure keeps whatever the body holds alive until MarkGone has run.
    m_thread = StartWorkerThread([this, body = std::move(body)] {
        body();
        MarkGone();
    });
    if (!m_thread) {
        m_running = false;
        return FALSE;
    }
    return TRUE;
}

int YThread::Request(int code) {
    // Held through the wait, so requests are answered one at a time and Start cannot clear the
    // handshake under a waiting caller.
    std::lock_guard<std::mutex> serial(m_startLock);
    std::unique_lock<std::mutex> guard(m_lock);
    // MarkGone clears the flag under the same lock, so a request is either refused here or still
    // pending when MarkGone answers it.
    if (!m_running) return E_FAIL;
    m_code = code;
    m_requestPending = true;
    m_replied = false;
    m_changed.notify_all();
    m_changed.wait(guard, [this] { return m_replied; });
    return m_reply;
}

BOOL YThread::CheckRequest(int* code) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Looking does not consume the request; it stays pending until Reply or MarkGone.
    if (!m_requestPending) return FALSE;
    if (code) *code = m_code;
    return TRUE;
}

void YThread::Reply(int value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_reply = value;
    m_requestPending = false;
    m_replied = true;
    m_changed.notify_all();
}

void YThread::MarkGone() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
    if (m_requestPending) {
        m_reply = 0;
        m_requestPending = false;
        m_replied = true;
    }
    m_changed.notify_all();
}

YThreadWork::~YThreadWork() {
    // Subclasses wait in their own destructors; this only forgets the handle.
    if (m_thread) CloseHandle(m_thread);
}

BOOL YThreadWork::Start() {
    if (m_thread) {
        // A zero timeout only polls. A thread that still runs, abandoned or not, blocks a new
        // start.
        if (WaitForSingleObject(m_thread, 0) != WAIT_OBJECT_0) return FALSE;
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    m_abandoned = false;
    m_thread = StartWorkerThread([this] {
        // Finish runs even when Prepare fails and Run is skipped.
        if (Prepare()) Run();
        Finish();
    });
    return m_thread != nullptr;
}

bool YThreadWork::StopThread(const std::function<void()>& requestStop, DWORD timeoutMs) {
    if (!m_thread) {
        if (requestStop) requestStop();
        return true;
    }
    const bool ended = vek::StopThreadOrAbandon(m_thread, requestStop, timeoutMs);
    if (ended) {
        CloseHandle(m_thread);
        m_thread = nullptr;
    } else {
        m_abandoned = true;
    }
    return ended;
}

// The thread calls virtual methods, so a subclass must wait while its overrides still exist; the
// base destructor is too late.
void YThreadWork::WaitForThread() {
    if (!m_thread) return;
    if (m_abandoned) std::fprintf(stderr, "ynf: waiting for an abandoned worker before its owner goes\n");
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
}

} // namespace vek::ynf
