#pragma once
// The main window's graph thread: a user-interface thread with a message queue
// of its own, on which building, closing and rebuilding a graph runs while the
// UI thread keeps going. The UI thread posts it five thread messages; it
// waits a bounded time for a quit or a close, and not at all for an open or
// a refresh.
//
// A thread is never killed. The sender of a quit waits a bounded time and then
// abandons a thread that is stuck (it is left running and logged); what it
// would touch outlives it. The completion of a quit, close or refresh is a
// shared record rather than the address of a variable on the sender's stack,
// so that a thread which finishes after its sender stopped waiting writes into
// live memory.

#include "platform/core/WinTypes.h"
#include "platform/ui/AfxWin.h"

#include <atomic>
#include <memory>
#include <mutex>

class CBaseWnd;
class COpenMediaSrc;

// Thread messages of the graph thread.
inline constexpr UINT WM_GRAPHTHREAD_QUIT = 0x8000;          // WM_APP
inline constexpr UINT WM_GRAPHTHREAD_OPEN = 0x8001;          // wParam: the COpenMediaSrc; lParam: below
inline constexpr UINT WM_GRAPHTHREAD_CLOSE = 0x8002;         // wParam: the close argument
inline constexpr UINT WM_GRAPHTHREAD_REFRESH_VIDEO = 0x8003;
inline constexpr UINT WM_GRAPHTHREAD_REFRESH_AUDIO = 0x8004;
// The open message's lParam: 0 when the window keeps the request (it stays
// the window's whatever happens to the message), this when the message owns it.
inline constexpr LPARAM kGraphThreadOpenOwned = 1;

// What a sender waits for: an automatic-reset event, set by the graph thread
// when the work is done. Shared by the sender and the message. A sender that
// stops waiting may ask for a window message instead, posted when the work is
// done.
class CGraphThreadDone {
public:
    CGraphThreadDone();
    ~CGraphThreadDone();
    CGraphThreadDone(const CGraphThreadDone&) = delete;
    CGraphThreadDone& operator=(const CGraphThreadDone&) = delete;
    HANDLE Event() const { return event_; }
    void Set();
    // Whether the work is done (the event may have been taken by a wait).
    bool IsSet() const;
    // Posts the message to the window once the work is done. False, and
    // nothing posted, when it is done already.
    bool NotifyWhenSet(HWND hwnd, UINT message, WPARAM wParam);
    // The work's start: true for the first caller only. The graph thread
    // claims it before it runs the work; a sender that withdraws work still
    // queued claims it so that the work is skipped.
    bool Claim();

private:
    HANDLE event_;
    mutable std::mutex lock_;
    bool set_ = false;
    bool claimed_ = false;
    HWND notifyWindow_ = nullptr;
    UINT notifyMessage_ = 0;
    WPARAM notifyWParam_ = 0;
};

// What the window and its graph thread share: the window whose operations the
// messages run (null before the window sets it and after the window gave the
// thread up; work that arrives meanwhile is answered without being done), and
// the thread's life.
struct CGraphThreadState {
    CGraphThreadState();
    ~CGraphThreadState();
    std::atomic<CBaseWnd*> owner{nullptr};
    std::atomic<bool> running{false}; // the message queue exists and the loop runs
    std::atomic<bool> exited{false};  // the loop has ended (or never began)
    HANDLE started;                   // set once running or exited is known
};

class CGraphThread : public CWinThread {
public:
    CGraphThread();
    ~CGraphThread() override;

    // COM for the thread; the thread runs only when that works.
    BOOL InitInstance() override;
    int ExitInstance() override;

    std::shared_ptr<CGraphThreadState> m_state = std::make_shared<CGraphThreadState>();

    afx_msg void OnQuitMessage(WPARAM wParam, LPARAM lParam);
    afx_msg void OnOpenMessage(WPARAM wParam, LPARAM lParam);
    afx_msg void OnCloseMessage(WPARAM wParam, LPARAM lParam);
    afx_msg void OnRefreshVideoMessage(WPARAM wParam, LPARAM lParam);
    afx_msg void OnRefreshAudioMessage(WPARAM wParam, LPARAM lParam);

    DECLARE_DYNCREATE(CGraphThread)
    DECLARE_MESSAGE_MAP()
};
