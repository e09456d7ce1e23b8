/*
 * Runs graph work for a CBaseWnd on a thread with its own COM initialisation and message loop.
 * Quit, close and refresh messages carry a heap-allocated reference to a completion record; the
 * handler takes that reference, does its work and then signals the record. The ids of threads that
 * got through InitInstance stay in a mutex-guarded set until ExitInstance, and IsRunning answers
 * from that set.
 */
#include "mainwnd/GraphThread.h"

#include "mainwnd/BaseWnd.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Sync.h"

#include <memory>
#include <mutex>
#include <set>

namespace {

std::mutex g_runningLock;
std::set<DWORD> g_running;

using DoneHolder = std::shared_ptr<CGraphThreadDone>;

// Takes the completion record a message carries (the message owns one reference).
std::unique_ptr<DoneHolder> TakeDone(LPARAM lParam) {
    // Null when the message carries no record. Otherwise the holder is deleted as the handler
    // returns, which drops the message's reference and leaves any other holder's intact.
    return std::unique_ptr<DoneHolder>(reinterpret_cast<DoneHolder*>(lParam));
}

} // namespace

CGraphThreadDone::CGraphThreadDone() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CGraphThreadDone::~CGraphThreadDone() {
    if (event_) CloseHandle(event_);
}

void CGraphThreadDone::Set() {
    if (event_) SetEvent(event_);
}

IMPLEMENT_DYNCREATE(CGraphThread, CWinThread)

BEGIN_MESSAGE_MAP(CGraphThread, CWinThread)
ON_THREAD_MESSAGE(WM_GRAPHTHREAD_QUIT, OnQuitMessage)
ON_THREAD_MESSAGE(WM_GRAPHTHREAD_OPEN, OnOpenMessage)
ON_THREAD_MESSAGE(WM_GRAPHTHREAD_CLOSE, OnCloseMessage)
ON_THREAD_MESSAGE(WM_GRAPHTHREAD_REFRESH_VIDEO, OnRefreshVideoMessage)
ON_THREAD_MESSAGE(WM_GRAPHTHREAD_REFRESH_AUDIO, OnRefreshAudioMessage)
END_MESSAGE_MAP()

CGraphThread::CGraphThread() = default;

CGraphThread::~CGraphThread() = default;

bool CGraphThread::IsRunning(DWORD threadId) {
    std::lock_guard<std::mutex> guard(g_runningLock);
    return g_running.count(threadId) != 0;
}

BOOL CGraphThread::InitInstance() {
    const HRESULT hr = CoInitialize(nullptr);
    // S_FALSE means COM was already initialised on this thread; it counts as success and needs its
    // own CoUninitialize as well.
    if (hr != S_OK && hr != S_FALSE) return FALSE;
    std::lock_guard<std::mutex> guard(g_runningLock);
    g_running.insert(GetCurrentThreadId());
    return TRUE;
}

int CGraphThread::ExitInstance() {
    {
        std::lock_guard<std::mutex> guard(g_runningLock);
        // The system can reuse a thread id, so one left here could make IsRunning answer true for
        // an unrelated thread.
        g_running.erase(GetCurrentThreadId());
    }
    CoUninitialize();
    return CWinThread::ExitInstance();
}

void CGraphThread::OnQuitMessage(WPARAM, LPARAM lParam) {
    auto done = TakeDone(lParam);
    // This only ends the loop later: a waiter woken below can still find IsRunning true until
    // ExitInstance has run.
    PostQuitMessage(0);
    if (done && *done) (*done)->Set();
}

void CGraphThread::OnOpenMessage(WPARAM wParam, LPARAM) {
    std::unique_ptr<COpenMediaSrc> request(reinterpret_cast<COpenMediaSrc*>(wParam));
    if (CBaseWnd* owner = m_pOwner->load()) owner->OpenMedia(request.release());
}

void CGraphThread::OnCloseMessage(WPARAM wParam, LPARAM lParam) {
    auto done = TakeDone(lParam);
    if (CBaseWnd* owner = m_pOwner->load()) owner->CloseMedia(static_cast<int>(wParam));
    // Signalled after CloseMedia returns, and also when there is no owner, so a waiter is not held
    // up for work that nobody does.
    if (done && *done) (*done)->Set();
}

void CGraphThread::OnRefreshVideoMessage(WPARAM, LPARAM lParam) {
    auto done = TakeDone(lParam);
    if (CBaseWnd* owner = m_pOwner->load()) owner->RefreshVideoFilter();
    if (done && *done) (*done)->Set();
}

void CGraphThread::OnRefreshAudioMessage(WPARAM, LPARAM lParam) {
    auto done = TakeDone(lParam);
    if (CBaseWnd* owner = m_pOwner->load()) owner->RefreshAudioFilter();
    if (done && *done) (*done)->Set();
}
