// CWinThread and CWinApp: the thread objects of the class library, their
// message loop with pre-translation and idle time, thread messages through
// the message map, and the application's globals.

#include "platform/ui/AfxFrame.h"
#include "platform/ui/Afx.h"
#include "platform/ui/UiInternal.h"

#include <atomic>

namespace vek::ui::detail {
void SetThreadObject(CWinThread* t);
CWinThread* ThreadObject();
} // namespace vek::ui::detail

namespace {
// Atomic because other threads read it through AfxGetApp and AfxGetMainWnd while a CWinApp
// constructor or destructor may be writing it.
std::atomic<CWinApp*> g_app{nullptr};

// Start routine of the threads that CreateThread makes. A worker function wins when one is set;
// otherwise InitInstance decides between Run and ExitInstance. A worker that returns 7 gives the
// thread the exit code 7.
DWORD ThreadEntry(LPVOID param) {
    auto* t = static_cast<CWinThread*>(param);
    // Set first, so that AfxGetThread already finds this object inside the worker function or
    // InitInstance.
    vek::ui::detail::SetThreadObject(t);
    int result;
    if (t->m_pfnThreadProc) {
        result = static_cast<int>(t->m_pfnThreadProc(t->m_pThreadParams));
    } else if (t->InitInstance()) {
        result = t->Run();
    } else {
        result = t->ExitInstance();
    }
    CWnd::DeleteTempMap();
    vek::ui::detail::SetThreadObject(nullptr);
    // The thread's slot is cleared above, before the object goes, and the result sits in a local
    // because t may be gone after this.
    if (t->m_bAutoDelete) delete t;
    return static_cast<DWORD>(result);
}
} // namespace

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinThread, CCmdTarget)
END_MESSAGE_MAP()

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}

CWinThread::~CWinThread() {
    if (m_hThread) CloseHandle(m_hThread);
    // The destructor can run on a different thread, such as the creator's after a failed start,
    // and that thread's own entry must then stay.
    if (vek::ui::detail::ThreadObject() == this) vek::ui::detail::SetThreadObject(nullptr);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    // The thread starts held until its id is recorded: from then on every
    // thread reads the id the creator wrote, and the new thread never writes it.
    DWORD id = 0;
    m_hThread = ::CreateThread(lpSecurityAttrs, nStackSize, &ThreadEntry, this, dwCreateFlags | CREATE_SUSPENDED,
                               &id);
    if (!m_hThread) return FALSE;
    m_nThreadID = id;
    // Nothing touches the object after this call: an auto-deleting thread may already have
    // finished and freed it.
    if (!(dwCreateFlags & CREATE_SUSPENDED)) ::ResumeThread(m_hThread);
    return TRUE;
}

BOOL CWinThread::InitInstance() {
    return FALSE;
}

int CWinThread::ExitInstance() {
    // When Run ends, m_msgCur holds WM_QUIT, so PostQuitMessage(3) makes Run return 3. Before any
    // message the zeroed struct gives 0.
    return static_cast<int>(m_msgCur.wParam);
}

CWnd* CWinThread::GetMainWnd() {
    return m_pMainWnd;
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg) {
    // mouse moves at the same place and the blink of the caret are no reason to idle again
    static thread_local POINT last{-1, -1};
    if (pMsg->message == WM_MOUSEMOVE || pMsg->message == WM_NCMOUSEMOVE) {
        // A move at (10,10) is recorded and answers TRUE; a second one at (10,10) answers FALSE,
        // so a resting mouse does not restart idle work.
        if (pMsg->pt.x == last.x && pMsg->pt.y == last.y) return FALSE;
        last = pMsg->pt;
        return TRUE;
    }
    return pMsg->message != WM_PAINT && pMsg->message != 0x0118;
}

BOOL CWinThread::OnIdle(LONG lCount) {
    if (lCount <= 0) {
        // toolbar buttons follow their commands' state
        for (CFrameWnd* frame : CFrameWnd::ThreadFrames())
            if (frame->m_hWnd) frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    }
    // Handlers further down the stack of a modal loop may still hold temporary objects, so the
    // maps are emptied only at depth 0.
    if (lCount <= 0 && vek::ui::detail::ModalDepth() == 0) {
        CWnd::DeleteTempMap();
        CMenu::DeleteTempMap();
    }
    // One pass is enough here. An override that returns TRUE is called again with 1, 2 and so on
    // while the queue stays empty.
    return FALSE;
}

BOOL CWinThread::DispatchThreadMessageEx(MSG* pMsg) {
    const AFX_MSGMAP* map = GetMessageMap();
    const AFX_MSGMAP_ENTRY* e = FindEntry(map, pMsg->message, 0, 0);
    if (!e) return FALSE;
    LRESULT r = 0;
    return e->pfn(this, 0, pMsg->wParam, pMsg->lParam, &r);
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
    // Thread messages carry no window, so DispatchMessageW would have nowhere to deliver them.
    if (!pMsg->hwnd && DispatchThreadMessageEx(pMsg)) return TRUE;
    return AfxPreTranslateMessage(pMsg);
}

BOOL CWinThread::PumpMessage() {
    if (!::GetMessageW(&m_msgCur, nullptr, 0, 0)) return FALSE;
    if (!PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageW(&m_msgCur);
    }
    return TRUE;
}

int CWinThread::Run() {
    bool idle = true;
    LONG idleCount = 0;
    MSG peek;
    for (;;) {
        // PM_NOREMOVE leaves the message for PumpMessage. Once OnIdle answers FALSE the loop falls
        // through to PumpMessage, which blocks until something arrives.
        while (idle && !::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++)) idle = false;
        }
        do {
            if (!PumpMessage()) return ExitInstance();
            if (IsIdleMessage(&m_msgCur)) {
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL AfxPreTranslateMessage(MSG* pMsg) {
    CWnd* main = AfxGetMainWnd();
    HWND stop = main ? main->m_hWnd : nullptr;
    if (CWnd::WalkPreTranslateTree(stop, pMsg)) return TRUE;
    // a message of a modeless window outside the main window: the main window's accelerators
    if (main && main->m_hWnd && pMsg->hwnd) {
        HWND top = pMsg->hwnd;
        while (top && (::GetWindowLongW(top, GWL_STYLE) & WS_CHILD)) top = ::GetParent(top);
        if (top != main->m_hWnd) return main->PreTranslateMessage(pMsg);
    }
    return FALSE;
}

// ---- CWinApp ----
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

CWinApp::CWinApp(LPCWSTR lpszAppName) : m_pszAppName(lpszAppName) {
    m_bAutoDelete = FALSE;
    g_app.store(this);
    // The constructor has to run on the thread that will pump messages, since its id and slot make
    // AfxGetThread answer with this object there.
    m_nThreadID = GetCurrentThreadId();
    vek::ui::detail::SetThreadObject(this);
}

CWinApp::~CWinApp() {
    CWinApp* self = this;
    // Clears the pointer only while it still names this object, so an application object
    // constructed later stays registered.
    g_app.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitApplication() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return CWinThread::ExitInstance();
}

CWinApp* AfxGetApp() {
    return g_app.load();
}

CWinThread* AfxGetThread() {
    if (CWinThread* t = vek::ui::detail::ThreadObject()) return t;
    CWinApp* app = g_app.load();
    return app && app->m_nThreadID == GetCurrentThreadId() ? app : nullptr;
}

CWnd* AfxGetMainWnd() {
    if (CWinThread* t = AfxGetThread(); t && t->m_pMainWnd) return t->m_pMainWnd;
    CWinApp* app = g_app.load();
    return app ? app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
    CWinApp* app = g_app.load();
    return app ? app->m_hInstance : nullptr;
}

HINSTANCE AfxGetResourceHandle() {
    return AfxGetInstanceHandle();
}

CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority, UINT nStackSize, DWORD dwCreateFlags,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    if (!pThreadClass) return nullptr;
    auto* t = dynamic_cast<CWinThread*>(pThreadClass->CreateObject());
    if (!t) return nullptr;
    // Suspension is forced so that the priority is in place before the thread runs its first
    // instruction.
    if (!t->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
        delete t;
        return nullptr;
    }
    if (nPriority != THREAD_PRIORITY_NORMAL) t->SetThreadPriority(nPriority);
    if (!(dwCreateFlags & CREATE_SUSPENDED)) t->ResumeThread();
    // A caller that wants to keep this pointer passes CREATE_SUSPENDED, clears m_bAutoDelete and
    // only then resumes; otherwise the thread may delete the object at any moment.
    return t;
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    auto* t = new CWinThread(pfnThreadProc, pParam);
    if (!t->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
        // No thread started, so ThreadEntry will not delete the object.
        delete t;
        return nullptr;
    }
    if (nPriority != THREAD_PRIORITY_NORMAL) t->SetThreadPriority(nPriority);
    if (!(dwCreateFlags & CREATE_SUSPENDED)) t->ResumeThread();
    return t;
}

int AfxRunApplication(CWinApp* app) {
    if (!app) return -1;
    // The base InitInstance answers FALSE, so a class that does not override it ends here without
    // a message loop.
    if (!app->InitApplication() || !app->InitInstance()) return app->ExitInstance();
    return app->Run();
}
