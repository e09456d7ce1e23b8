/*
 * Runs worker threads that take one request at a time over a pair of events. CallWorker holds
 * m_AccessLock, stores the parameter, sets the request event and blocks; the worker picks the
 * request up with GetRequest or CheckRequest and has to answer with Reply to release the caller. A
 * thread-local flag, set before ThreadProc runs, lets other code ask whether it is on such a
 * thread.
 */
#include "platform/dshow/WxUtil.h"

namespace {
thread_local bool t_filterThread = false;
}

namespace vek::dshow {

bool IsFilterThread() {
    return t_filterThread;
}

void SetFilterThread(bool filterThread) {
    t_filterThread = filterThread;
}

DWORD WaitDispatchingMessages(HANDLE hObject, DWORD dwWait) {
    return WaitForSingleObject(hObject, dwWait);
}

} // namespace vek::dshow

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr) {
    m_hEvent = CreateEventW(nullptr, fManualReset, FALSE, nullptr);
    // An error already in *phr is kept.
    if (!m_hEvent && phr && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent() {
    if (m_hEvent) CloseHandle(m_hEvent);
}

CAMThread::CAMThread(HRESULT* /*phr*/) {}

CAMThread::~CAMThread() {
    Close();
}

HRESULT CAMThread::CoInitializeHelper() {
    return S_FALSE;
}

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID pv) {
    vek::dshow::SetFilterThread(true);
    auto* self = static_cast<CAMThread*>(pv);
    return self->ThreadProc();
}

BOOL CAMThread::Create() {
    CAutoLock lock(&m_AccessLock);
    if (ThreadExists()) return FALSE;
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, &CAMThread::InitialThreadProc, this, 0, &threadId);
    if (!thread) return FALSE;
    __atomic_store_n(&m_hThread, thread, __ATOMIC_RELEASE);
    return TRUE;
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) return static_cast<DWORD>(E_FAIL);
    m_dwParam.store(dwParam);
    m_EventSend.Set();
    m_EventComplete.Wait();
    return m_dwReturnVal.load();
}

void CAMThread::Close() {
    // Taking the handle out atomically lets only one of several callers wait on it and close it.
    HANDLE thread = __atomic_exchange_n(&m_hThread, nullptr, __ATOMIC_ACQ_REL);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

DWORD CAMThread::GetRequest() {
    m_EventSend.Wait();
    return m_dwParam.load();
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
    if (!m_EventSend.Check()) return FALSE;
    if (pParam) *pParam = m_dwParam.load();
    return TRUE;
}

void CAMThread::Reply(DWORD dw) {
    m_dwReturnVal.store(dw);
    // The request event is manual-reset: it stays set until the worker has
    // answered, so a request seen by CheckRequest can be answered later by
    // GetRequest and Reply.
    m_EventSend.Reset();
    // Comes last: the released caller may send its next request at once, and a Reset after that
    // would wipe it out.
    m_EventComplete.Set();
}
