#include "mainwnd/GraphThread.h"

#include "mainwnd/BaseWnd.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Sync.h"
#include "platform/user/WinUser.h"

#include <memory>

namespace {

using DoneHolder = std::shared_ptr<CGraphThreadDone>;

// Takes the completion record a message carries (the message owns one reference).
std::unique_ptr<DoneHolder> TakeDone(LPARAM lParam) {
    return std::unique_ptr<DoneHolder>(reinterpret_cast<DoneHolder*>(lParam));
}

} // namespace

CGraphThreadState::CGraphThreadState() : started(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CGraphThreadState::~CGraphThreadState() {
    if (started) CloseHandle(started);
}

CGraphThreadDone::CGraphThreadDone() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CGraphThreadDone::~CGraphThreadDone() {
    if (event_) CloseHandle(event_);
}

void CGraphThreadDone::Set() {
    HWND window = nullptr;
    {
        std::lock_guard guard(lock_);
        set_ = true;
        window = notifyWindow_;
    }
    if (event_) SetEvent(event_);
    if (window) PostMessageW(window, notifyMessage_, notifyWParam_, 0);
}

bool CGraphThreadDone::IsSet() const {
    std::lock_guard guard(lock_);
    return set_;
}

bool CGraphThreadDone::NotifyWhenSet(HWND hwnd, UINT message, WPARAM wParam) {
    std::lock_guard guard(lock_);
    if (set_) return false;
    notifyWindow_ = hwnd;
    notifyMessage_ = message;
    notifyWParam_ = wParam;
    return true;
}

bool CGraphThreadDone::Claim() {
    std::lock_guard guard(lock_);
    if (claimed_) return false;
    claimed_ = true;
    return true;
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

BOOL CGraphThread::InitInstance() {
    const HRESULT hr = CoInitialize(nullptr);
    if (hr != S_OK && hr != S_FALSE) {
        m_state->exited = true;
        SetEvent(m_state->started);
        return FALSE;
    }
    // The queue exists before the thread counts as running, so that work
    // posted at once is not lost.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    m_state->running = true;
    SetEvent(m_state->started);
    return TRUE;
}

int CGraphThread::ExitInstance() {
    if (m_state->running) CoUninitialize();
    m_state->running = false;
    m_state->exited = true;
    SetEvent(m_state->started);
    return CWinThread::ExitInstance();
}

void CGraphThread::OnQuitMessage(WPARAM, LPARAM lParam) {
    auto done = TakeDone(lParam);
    PostQuitMessage(0);
    if (done && *done) (*done)->Set();
}

void CGraphThread::OnOpenMessage(WPARAM wParam, LPARAM lParam) {
    auto* request = reinterpret_cast<COpenMediaSrc*>(wParam);
    // A request the window keeps stays the window's even when the window has
    // gone or given this thread up: it may still hold it (as its open, or
    // among the requests of given-up opens) and let it go itself.
    std::unique_ptr<COpenMediaSrc> owned(lParam == kGraphThreadOpenOwned ? request : nullptr);
    if (CBaseWnd* owner = m_state->owner.load()) {
        owned.release();
        owner->OpenMedia(request);
    }
}

void CGraphThread::OnCloseMessage(WPARAM wParam, LPARAM lParam) {
    auto done = TakeDone(lParam);
    // A close the window withdrew (it gave this thread up meanwhile) is skipped.
    const bool claimed = !done || !*done || (*done)->Claim();
    if (CBaseWnd* owner = m_state->owner.load(); owner && claimed)
        owner->CloseMedia(static_cast<int>(wParam));
    if (done && *done) (*done)->Set();
}

void CGraphThread::OnRefreshVideoMessage(WPARAM, LPARAM lParam) {
    auto done = TakeDone(lParam);
    if (CBaseWnd* owner = m_state->owner.load()) owner->RefreshVideoFilter();
    if (done && *done) (*done)->Set();
}

void CGraphThread::OnRefreshAudioMessage(WPARAM, LPARAM lParam) {
    auto done = TakeDone(lParam);
    if (CBaseWnd* owner = m_state->owner.load()) owner->RefreshAudioFilter();
    if (done && *done) (*done)->Set();
}
