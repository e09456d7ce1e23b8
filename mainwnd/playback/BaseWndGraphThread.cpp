// The window's side of the graph thread: starting it, handing it work and
// waiting a bounded time for that work while sent messages are served (the
// graph thread sends to this window during an open), ending it, and the two filter
// refreshes that run where the media was opened (handed to the graph thread
// without a wait).

#include "mainwnd/BaseWnd.h"

#include "app/RegisteredMessages.h"
#include "mainwnd/GraphThread.h"
#include "mainwnd/OsdTexts.h"
#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/user/UserLayer.h"

#include <chrono>
#include <cstdio>

namespace {

using DoneHolder = std::shared_ptr<CGraphThreadDone>;

// Slices of a wait, so that a thread that ended without answering does not
// hold the caller for ever.
constexpr DWORD kWaitSliceMs = 200;

} // namespace

void CBaseWnd::StartGraphThread() {
    if (HasGraphThread()) return;
    auto* thread = new CGraphThread;
    thread->m_bAutoDelete = TRUE;
    std::shared_ptr<CGraphThreadState> state = thread->m_state;
    state->owner = this;
    if (!thread->CreateThread()) {
        delete thread;
        m_graphThread.reset();
        m_pGraphThread = nullptr;
        m_dwGraphThreadId = 0;
        return;
    }
    // The object deletes itself when its thread ends: from here on the thread
    // is reached by its id and the shared state only.
    m_dwGraphThreadId = thread->m_nThreadID;
    m_pGraphThread = thread;
    m_graphThread = state;
    thread->SetThreadPriority(THREAD_PRIORITY_NORMAL);
    // Work may be posted as soon as this returns: wait until the thread has
    // its queue (or has given up).
    WaitForSingleObject(state->started, mainwnd::kGraphThreadQuitMs);
}

bool CBaseWnd::HasGraphThread() const {
    return m_graphThread && m_graphThread->running && !m_graphThread->exited;
}

bool CBaseWnd::PostToGraphThread(UINT message, WPARAM wParam, const std::shared_ptr<CGraphThreadDone>& done) {
    auto* holder = new DoneHolder(done);
    return vek::user::PostThreadMessageOwned(m_dwGraphThreadId, message, wParam, reinterpret_cast<LPARAM>(holder),
                                             [holder] { delete holder; }) != FALSE;
}

bool CBaseWnd::WaitForGraphThread(const std::shared_ptr<CGraphThreadDone>& done, DWORD timeoutMs) {
    // Real time: the window layer's clock may be a test's manual one.
    const auto start = std::chrono::steady_clock::now();
    HANDLE event = done->Event();
    for (;;) {
        DWORD slice = kWaitSliceMs;
        if (timeoutMs != INFINITE) {
            const auto spent = static_cast<DWORD>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
            if (spent >= timeoutMs) return false;
            slice = std::min(slice, timeoutMs - spent);
        }
        // Messages sent to this thread's windows are served inside the wait.
        const DWORD r = MsgWaitForMultipleObjects(1, &event, FALSE, slice, 0);
        if (r == WAIT_OBJECT_0) return true;
        if (r == WAIT_FAILED) return false;
        if (!HasGraphThread()) {
            // The thread ended without answering; its last answer may still be there.
            return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        }
    }
}

std::shared_ptr<CGraphThreadDone> CBaseWnd::RunOnGraphThread(UINT message, WPARAM wParam, DWORD timeoutMs) {
    if (!HasGraphThread()) return nullptr;
    auto done = std::make_shared<CGraphThreadDone>();
    if (!PostToGraphThread(message, wParam, done)) return nullptr;
    WaitForGraphThread(done, timeoutMs);
    return done;
}

bool CBaseWnd::PostOpenToGraphThread(COpenMediaSrc* request) {
    if (!HasGraphThread()) return false;
    // The request is the thread's from here on; one that is never delivered is deleted.
    return vek::user::PostThreadMessageOwned(m_dwGraphThreadId, WM_GRAPHTHREAD_OPEN,
                                             reinterpret_cast<WPARAM>(request), kGraphThreadOpenOwned,
                                             [request] { delete request; }) != FALSE;
}

void CBaseWnd::QuitGraphThread() {
    if (!m_graphThread) return;
    const DWORD id = m_dwGraphThreadId;
    if (HasGraphThread()) {
        auto done = std::make_shared<CGraphThreadDone>();
        const bool posted = PostToGraphThread(WM_GRAPHTHREAD_QUIT, 0, done);
        if (!posted || !WaitForGraphThread(done, mainwnd::kGraphThreadQuitMs)) {
            // A thread is never killed: this one is left to finish on its own
            // and gets no further work from this window.
            std::fprintf(stderr, "vek: the graph thread %u did not end in %u ms; left running\n",
                         static_cast<unsigned>(id), static_cast<unsigned>(mainwnd::kGraphThreadQuitMs));
        }
    }
    m_graphThread->owner = nullptr;
    m_graphThread.reset();
    m_pGraphThread = nullptr;
    m_dwGraphThreadId = 0;
    SettleGraphCloseAtExit();
}

void CBaseWnd::RefreshFilterWhereOpened(bool video) {
    // A close still running on the graph thread takes the filters down.
    if (m_graphCloseDone || !HasGraphObject() || GraphPlaybackState() < 2) return;
    if (HasGraphThread() && m_bOpenOnGraphThread) {
        // Not waited for: a rebuild may hang on a filter. Its end comes back
        // as the posted notice that updates the layout or the sound's info.
        PostToGraphThread(video ? WM_GRAPHTHREAD_REFRESH_VIDEO : WM_GRAPHTHREAD_REFRESH_AUDIO, 0,
                          std::make_shared<CGraphThreadDone>());
        return;
    }
    if (video)
        RefreshVideoFilter();
    else
        RefreshAudioFilter();
}

void CBaseWnd::RefreshVideoFilter() {
    GraphRefreshFilter(true);
    if (GetCurrentThreadId() == m_dwUiThreadId)
        UpdateVideoLayout();
    else
        PostMessage(WM_POST_REFRESHYVF, 0, 0);
}

void CBaseWnd::RefreshAudioFilter() {
    GraphRefreshFilter(false);
    if (GetCurrentThreadId() == m_dwUiThreadId)
        RefreshPlayInfoDialog();
    else
        PostMessage(WM_POST_REFRESHYAF, 0, 0);
}

LRESULT CBaseWnd::OnPostRefreshYvf(WPARAM, LPARAM) {
    UpdateVideoLayout();
    return 0;
}

LRESULT CBaseWnd::OnPostRefreshYaf(WPARAM, LPARAM) {
    RefreshPlayInfoDialog();
    return 0;
}
