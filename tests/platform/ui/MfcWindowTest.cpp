// Class-library windows without a display: message maps and their chaining,
// notification reflection, handle maps, subclassing, the application object's
// loop and worker threads.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/core/Sync.h"
#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/ui/Afx.h"

#include <atomic>

using namespace uitest;

namespace {

constexpr UINT ID_PLAY = 32771, ID_STOP = 32772, ID_RATE_FIRST = 33000, ID_RATE_LAST = 33009, IDC_BUTTON = 10,
               IDC_LISTWnd = 11;
constexpr UINT WM_PLAYER_STATE = WM_APP + 40;
// The number is handed out at run time, so this is a const variable and not a constexpr, and the
// map needs ON_REGISTERED_MESSAGE, which reads it from the variable.
const UINT WM_TASKBAR_CREATED = RegisterWindowMessageW(L"VekTestTaskbarCreated");

class BaseWnd : public CWnd {
public:
    std::vector<std::string> log;
    int createResult = 0;

protected:
    // Returning -1 tells the system to destroy the window again, so CreateEx fails. The base is
    // asked first, and its refusal wins over createResult.
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        log.push_back("create");
        if (CWnd::OnCreate(cs) == -1) return -1;
        return createResult;
    }
    afx_msg void OnSize(UINT, int cx, int cy) { log.push_back("size " + std::to_string(cx) + "x" + std::to_string(cy)); }
    afx_msg void OnPlay() { log.push_back("base play"); }
    afx_msg void OnStop() { log.push_back("base stop"); }
    afx_msg LRESULT OnPlayerState(WPARAM w, LPARAM) {
        log.push_back("state " + std::to_string(w));
        return 77;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_COMMAND(ID_PLAY, OnPlay)
ON_COMMAND(ID_STOP, OnStop)
ON_MESSAGE(WM_PLAYER_STATE, OnPlayerState)
END_MESSAGE_MAP()

// The derived class's entries come first; the base's still apply.
class MainWnd : public BaseWnd {
public:
    CButton button;
    CListCtrl list;
    UINT lastRate = 0;
    int parentClicks = 0;
    int listClicks = 0;

protected:
    // Not a virtual override: both classes have a map entry for ID_PLAY, and the search starts in
    // the derived map, so this one runs and the base's does not.
    afx_msg void OnPlay() { log.push_back("main play"); }
    afx_msg void OnRate(UINT id) { lastRate = id; }
    afx_msg LRESULT OnTaskbarCreated(WPARAM, LPARAM) {
        log.push_back("taskbar");
        return 0;
    }
    afx_msg void OnButton() { ++parentClicks; }
    afx_msg void OnListClick(NMHDR*, LRESULT* r) {
        ++listClicks;
        *r = 0;
    }
    DECLARE_MESSAGE_MAP()
};

// ID_STOP and WM_PLAYER_STATE have no entry here, so the search goes on to BaseWnd's map, named in
// the first line.
BEGIN_MESSAGE_MAP(MainWnd, BaseWnd)
ON_COMMAND(ID_PLAY, OnPlay)
ON_COMMAND_RANGE(ID_RATE_FIRST, ID_RATE_LAST, OnRate)
ON_REGISTERED_MESSAGE(WM_TASKBAR_CREATED, OnTaskbarCreated)
ON_BN_CLICKED(IDC_BUTTON, OnButton)
ON_NOTIFY(NM_CLICK, IDC_LISTWnd, OnListClick)
END_MESSAGE_MAP()

// A button that handles its own clicks; with passOn the parent sees them too.
class SelfButton : public CButton {
public:
    bool passOn = false;
    int clicks = 0;

protected:
    afx_msg BOOL OnClicked() {
        ++clicks;
        return passOn ? FALSE : TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SelfButton, CButton)
ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
END_MESSAGE_MAP()

class SelfList : public CListCtrl {
public:
    int clicks = 0;

protected:
    // The handler for ON_NOTIFY_REFLECT returns nothing, so unlike OnClicked above it has no way
    // to pass the notification on.
    afx_msg void OnClick(NMHDR*, LRESULT* r) {
        ++clicks;
        *r = 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SelfList, CListCtrl)
ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
END_MESSAGE_MAP()

class MfcWindows : public HeadlessFixture {};

TEST_F(MfcWindows, MessageMapsDispatchAndChainToTheBase) {
    MainWnd w;
    LPCWSTR cls = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW));
    ASSERT_NE(cls, nullptr);
    // WS_POPUP has no border or caption, so the client area is the full 320 x 200 and OnSize logs
    // exactly that.
    ASSERT_TRUE(w.CreateEx(0, cls, L"main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 320, 200), nullptr, 0));
    EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
    ASSERT_GE(w.log.size(), 2u);
    EXPECT_EQ(w.log[0], "create");
    EXPECT_EQ(w.log[1], "size 320x200");
    w.log.clear();
    w.SendMessage(WM_COMMAND, ID_PLAY);
    w.SendMessage(WM_COMMAND, ID_STOP);
    // 33000 + 4 lies within the mapped range, which ends at 33009. OnRate gets the id itself, so
    // one handler can tell the commands apart.
    w.SendMessage(WM_COMMAND, ID_RATE_FIRST + 4);
    EXPECT_EQ(w.SendMessage(WM_PLAYER_STATE, 3), 77);
    w.SendMessage(WM_TASKBAR_CREATED);
    EXPECT_EQ(w.log, (std::vector<std::string>{"main play", "base stop", "state 3", "taskbar"}));
    EXPECT_EQ(w.lastRate, ID_RATE_FIRST + 4);
    // a message nobody maps gets the default handling
    w.SetWindowText(L"renamed");
    EXPECT_EQ(w.GetWindowText(), L"renamed");
    // Destroyed while w still exists, so the final messages reach a live object and m_hWnd is
    // cleared.
    w.DestroyWindow();
    EXPECT_EQ(w.m_hWnd, nullptr);
}

TEST_F(MfcWindows, CreationRefusedByOnCreateFails) {
    MainWnd w;
    w.createResult = -1;
    EXPECT_FALSE(w.CreateEx(0, AfxRegisterWndClass(0), L"x", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    EXPECT_EQ(w.m_hWnd, nullptr);
}

TEST_F(MfcWindows, ControlsHandleReflectedNotificationsFirst) {
    MainWnd w;
    ASSERT_TRUE(w.CreateEx(0, AfxRegisterWndClass(0), L"main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 320, 200), nullptr, 0));
    SelfButton b;
    ASSERT_TRUE(b.Create(L"Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(5, 5, 80, 30), &w, IDC_BUTTON));
    // BN_CLICKED goes to the parent window first, and the parent's class reflects it to the
    // button's map before searching its own.
    b.SendMessage(BM_CLICK);
    EXPECT_EQ(b.clicks, 1);
    EXPECT_EQ(w.parentClicks, 0) << "the control kept it";
    b.passOn = true;
    b.SendMessage(BM_CLICK);
    EXPECT_EQ(b.clicks, 2);
    EXPECT_EQ(w.parentClicks, 1) << "passed on to the parent's map";

    SelfList list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(5, 40, 200, 150), &w, IDC_LISTWnd));
    // Built by hand in place of a real click. hwndFrom is what leads the parent back to the list
    // object, and the id must match MainWnd's map entry for the listClicks check to mean anything.
    NMHDR n{list.m_hWnd, IDC_LISTWnd, static_cast<UINT>(NM_CLICK)};
    w.SendMessage(WM_NOTIFY, IDC_LISTWnd, reinterpret_cast<LPARAM>(&n));
    EXPECT_EQ(list.clicks, 1);
    EXPECT_EQ(w.listClicks, 0) << "ON_NOTIFY_REFLECT keeps the notification";
    b.DestroyWindow();
    list.DestroyWindow();
    w.DestroyWindow();
}

TEST_F(MfcWindows, HandleMapsGiveTemporaryObjectsOfTheControlsClass) {
    Host host;
    HWND edit = host.Child(WC_EDIT, 0, {0, 0, 50, 20}, 5);
    CWnd* temp = CWnd::FromHandle(edit);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->m_hWnd, edit);
    EXPECT_EQ(CWnd::FromHandle(edit), temp) << "the same temporary object until idle time";
    EXPECT_EQ(CWnd::FromHandlePermanent(edit), nullptr);
    EXPECT_TRUE(temp->IsKindOf(RUNTIME_CLASS(CEdit)));
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
    // Frees the temporary objects, so temp dangles from here on and must not be used again.
    CWnd::DeleteTempMap();
    // subclassing makes a permanent object that sees the messages
    CEdit e;
    ASSERT_TRUE(e.SubclassWindow(edit));
    EXPECT_EQ(CWnd::FromHandle(edit), &e);
    e.SetWindowText(L"abc");
    EXPECT_EQ(e.GetWindowTextLength(), 3);
    // Detaches the object and leaves the window alive with its text, so e can go out of scope
    // without taking the control along.
    EXPECT_EQ(e.UnsubclassWindow(), edit);
    EXPECT_EQ(e.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(edit), nullptr);
    EXPECT_EQ(TextOf(edit), L"abc");
}

// A modeless window that deletes itself when its window goes.
class SelfDeleting : public CWnd {
public:
    static int alive;
    SelfDeleting() { ++alive; }
    ~SelfDeleting() override { --alive; }
    // The last call made on the object when its window is destroyed. It must have been created
    // with new, and nothing may touch it afterwards.
    void PostNcDestroy() override { delete this; }
};
int SelfDeleting::alive = 0;

TEST_F(MfcWindows, PostNcDestroyEndsTheObjectWithItsWindow) {
    auto* w = new SelfDeleting;
    ASSERT_TRUE(w->CreateEx(0, AfxRegisterWndClass(0), L"tool", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    // Kept in a local because w is gone once DestroyWindow returns; the check afterwards uses the
    // static counter.
    HWND h = w->m_hWnd;
    EXPECT_EQ(SelfDeleting::alive, 1);
    ::DestroyWindow(h);
    EXPECT_EQ(SelfDeleting::alive, 0);
}

// ---- the application ----
class TestApp : public CWinApp {
public:
    TestApp() : CWinApp(L"VEK Test") {}
    MainWnd* main = nullptr;
    int idleCalls = 0;
    int exitCode = -1;
    bool sawKeyFirst = false;

    BOOL InitInstance() override {
        main = new MainWnd;
        if (!main->CreateEx(0, AfxRegisterWndClass(0), L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200),
                            nullptr, 0))
            return FALSE;
        m_pMainWnd = main;
        // Posted, not sent: both messages wait until the loop runs, so the key passes through
        // PreTranslateMessage and the command is handled before the first idle call.
        main->PostMessage(WM_COMMAND, ID_PLAY);
        main->PostMessage(WM_KEYDOWN, VK_F9);
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* m) override {
        if (m->message == WM_KEYDOWN && m->wParam == VK_F9) {
            sawKeyFirst = true;
            // TRUE marks the message as handled: it is neither translated nor dispatched.
            return TRUE;
        }
        return CWinApp::PreTranslateMessage(m);
    }
    // Idle time comes once the queue is empty: the first closes the main window.
    BOOL OnIdle(LONG count) override {
        if (++idleCalls == 1) {
            // back() needs a log that is not empty. "main play" as the last entry shows that the
            // posted command was handled before the queue ran dry.
            playedBeforeIdle = !main->log.empty() && main->log.back() == "main play";
            main->PostMessage(WM_CLOSE);
        }
        return CWinApp::OnIdle(count);
    }
    bool playedBeforeIdle = false;
    int ExitInstance() override {
        exitCode = CWinApp::ExitInstance();
        // MainWnd does not delete itself when its window goes, so the object made in InitInstance
        // is freed here, after the loop.
        delete main;
        main = nullptr;
        return exitCode;
    }
};

TEST_F(MfcWindows, TheApplicationRunsUntilItsMainWindowCloses) {
    TestApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    int result = AfxRunApplication(&app);
    EXPECT_EQ(result, 0) << "the main window's end posts WM_QUIT with 0";
    EXPECT_TRUE(app.sawKeyFirst);
    EXPECT_TRUE(app.playedBeforeIdle);
    EXPECT_GE(app.idleCalls, 1);
    EXPECT_EQ(app.exitCode, 0);
}

UINT Worker(LPVOID p) {
    auto* n = static_cast<std::atomic<int>*>(p);
    n->store(42);
    return 7;
}

TEST_F(MfcWindows, WorkerThreadsRunTheirFunction) {
    std::atomic<int> n{0};
    // Started suspended so that m_bAutoDelete can be cleared before the thread runs; otherwise the
    // object could delete itself and close its handle when the thread ends, before the wait and
    // the exit code read below.
    CWinThread* t = AfxBeginThread(Worker, &n, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    t->m_bAutoDelete = FALSE;
    t->ResumeThread();
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(n.load(), 42);
    DWORD code = 0;
    GetExitCodeThread(t->m_hThread, &code);
    EXPECT_EQ(code, 7u);
    delete t;
}

} // namespace

namespace {

constexpr UINT WM_GRAPH_REQUEST = WM_APP + 1;

// A user-interface thread made through its run-time class, serving requests
// posted to it through its own message map.
class GraphThread : public CWinThread {
public:
    // The framework makes the thread object through its run-time class, without arguments, so
    // results are passed in statics. The two values are atomic because the thread writes them and
    // the test reads them.
    static std::atomic<int> handled;
    static std::atomic<DWORD> servedOn;
    static HANDLE done;
    // TRUE lets the message loop start; FALSE would end the thread without serving a request.
    BOOL InitInstance() override { return TRUE; }
    int ExitInstance() override {
        CWinThread::ExitInstance();
        return 5;
    }

protected:
    afx_msg void OnRequest(WPARAM w, LPARAM) {
        handled += static_cast<int>(w);
        servedOn = GetCurrentThreadId();
        // Signalled last, so both values are stored by the time the waiting test goes on.
        SetEvent(done);
    }
    DECLARE_DYNCREATE(GraphThread)
    DECLARE_MESSAGE_MAP()
};
std::atomic<int> GraphThread::handled{0};
std::atomic<DWORD> GraphThread::servedOn{0};
HANDLE GraphThread::done = nullptr;

IMPLEMENT_DYNCREATE(GraphThread, CWinThread)
BEGIN_MESSAGE_MAP(GraphThread, CWinThread)
    ON_THREAD_MESSAGE(WM_GRAPH_REQUEST, OnRequest)
END_MESSAGE_MAP()

TEST_F(MfcWindows, UserInterfaceThreadsServeTheirOwnMessageMaps) {
    // Resets itself after one wait and starts unsignalled. It is made before the thread is, so
    // OnRequest finds a valid handle.
    GraphThread::done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    CWinThread* t = AfxBeginThread(RUNTIME_CLASS(GraphThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(dynamic_cast<GraphThread*>(t), nullptr) << "made through its run-time class";
    t->m_bAutoDelete = FALSE;
    t->ResumeThread();
    // the thread's queue may not exist yet: retry until the post lands
    bool posted = false;
    for (int i = 0; i < 5000 && !posted; ++i) { // bounded: ten seconds at least
        posted = t->PostThreadMessage(WM_GRAPH_REQUEST, 3, 0);
        if (!posted) Sleep(2);
    }
    ASSERT_TRUE(posted);
    ASSERT_EQ(WaitForSingleObject(GraphThread::done, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(GraphThread::handled.load(), 3);
    EXPECT_EQ(GraphThread::servedOn.load(), t->m_nThreadID) << "served on the thread itself";
    EXPECT_NE(GraphThread::servedOn.load(), GetCurrentThreadId());
    // Ends the thread's message loop; ExitInstance then supplies the 5 as the exit code.
    t->PostThreadMessage(WM_QUIT, 0, 0);
    ASSERT_EQ(WaitForSingleObject(t->m_hThread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t->m_hThread, &code);
    EXPECT_EQ(code, 5u) << "the loop ends with ExitInstance's code";
    delete t;
    // Closed after the thread has ended, so OnRequest can no longer signal it.
    CloseHandle(GraphThread::done);
}

} // namespace
