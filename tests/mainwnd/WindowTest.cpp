// The window itself: construction, creation and start-up placement, the
// command line at start, the no-sound notice, the caption commands, the title,
// the size limits, the graph thread's life and the context menu.

#include "tests/mainwnd/MainWndTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "common/MonitorFunctions.h"
#include "lang/ResourceIds.h"
#include "mainwnd/GraphThread.h"
#ifdef VEK_MAINWND_TEST_ENGINE
#include "engine/GraphMain.h"
#endif
#include "mainwnd/MainWndResources.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SessionEnd.h"
#include "skin/layered/DlgLayeredFullWnd.h"
#include "common/RegistryFunctions.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryControl.h"
#include "platform/core/Module.h"
#include "platform/core/Sync.h"
#include "platform/core/Time.h"
#include "platform/text/TextConv.h"
#include "skin/layered/DlgLayeredFullWnd.h"

#include <csignal>
#include <utility>
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"

#include "tests/platform/ui/UiTestSupport.h"

#include <QImage>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace window_test {

using namespace mainwndtest;

class Window : public MainWndFixture {};

RECT WindowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

TEST_F(Window, AFreshObjectPublishesItselfAndKindsWithoutObjectsStayEmpty) {
    EXPECT_EQ(g_pBaseWnd, static_cast<IBaseWndControl*>(wnd.get()));
    EXPECT_EQ(wnd->m_iMediaLoadState, MLS_CLOSED);
    for (int kind : {0, 4, 6}) EXPECT_EQ(wnd->m_pGraphs[kind], nullptr);
#ifdef VEK_MAINWND_TEST_ENGINE
    // The file graph is current from the start, and the video window exists as an object.
    constexpr int kFileKind = 1;
    ASSERT_NE(wnd->m_pGraphs[kFileKind], nullptr);
    EXPECT_EQ(wnd->GetGraph(), wnd->m_pGraphs[kFileKind]);
    // One object of each kind the open path switches to, each answering its kind.
    for (int kind : {1, 2, 3, 5, 7, 8, 9, 11}) {
        ASSERT_NE(wnd->m_pGraphs[kind], nullptr) << kind;
        EXPECT_EQ(wnd->m_pGraphs[kind]->GetGraphKind(), kind);
    }
    EXPECT_NE(wnd->GetVideoWnd(), nullptr);
#endif
    EXPECT_EQ(wnd->m_bCreated, 0);
    EXPECT_NE(wnd->GetCustomKeySet(), nullptr);
    EXPECT_FALSE(wnd->HasPlayRange());
}

TEST_F(Window, StartUpPlacesTheWindowOnTheWorkArea) {
    // Where the window goes for a size: centred, at a point, or against edges.
    enum Place { kCentred, kAtPoint, kRightBottom, kLeftTop };
    struct Case {
        const char* name;
        POINT pos;
        SIZE size;
        int change;
        int edges;
        SIZE shown; // before the minimum size (the skin's, when one is loaded) raises it
        Place place;
    };
    // The desktop the window layer reports (headless: one 1920 x 1080 monitor
    // with a 1920 x 1040 work area; another back end may have run before).
    RECT work{};
    const RECT probe{0, 0, 320, 240};
    Yul::GetMonitorWorkArea(probe, &work, nullptr);
    const Case cases[] = {
        {"first start is centred", {-128, -128}, {320, 240}, 0, 0, {320, 240}, kCentred},
        {"saved position and size", {40, 60}, {500, 400}, 0, 0, {500, 400}, kAtPoint},
        {"size raised to the minimum", {40, 60}, {50, 10}, 0, 0, {50, 10}, kAtPoint},
        {"docked to right and bottom", {100, 100}, {500, 400}, 1, 4 | 8, {320, 240}, kRightBottom},
        {"left and top win", {100, 100}, {500, 400}, 1, 1 | 2 | 4 | 8, {320, 240}, kLeftTop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wnd.reset();
        g_setting.posMainWnd2 = c.pos;
        g_setting.sizeMainWnd = c.size;
        g_setting.bChangeWindowSize2 = c.change;
        g_setting.nWDPMainWnd = c.edges;
        wnd = std::make_unique<TestMainWnd>();
        Create();
        const SIZE least = wnd->m_skinGeometry.minSize;
        const LONG w = std::max<LONG>(c.shown.cx, least.cx), h = std::max<LONG>(c.shown.cy, least.cy);
        POINT at{c.pos.x, c.pos.y};
        if (c.place == kCentred)
            at = POINT{work.left + ((work.right - work.left) - w) / 2, work.top + ((work.bottom - work.top) - h) / 2};
        if (c.place == kRightBottom) at = POINT{work.right - w, work.bottom - h};
        if (c.place == kLeftTop) at = POINT{work.left, work.top};
        const RECT expected{at.x, at.y, at.x + w, at.y + h};
        const RECT r = WindowRect(wnd->m_hWnd);
        EXPECT_EQ(r.left, expected.left);
        EXPECT_EQ(r.top, expected.top);
        EXPECT_EQ(r.right, expected.right);
        EXPECT_EQ(r.bottom, expected.bottom);
        if (c.change) {
            EXPECT_EQ(g_setting.posMainWnd2.x, expected.left);
        }
        wnd->DestroyWindow();
    }
}

TEST_F(Window, CreationTakesTheCommandLineAndStartsTheGraphThread) {
    g_setting.sSetOemSkin = L"oem";
    g_setting.bRecentPlayList = 1;
    wnd->commandLine = L"/films/a.mkv";
    Create();
    EXPECT_EQ(wnd->m_bCreated, 1);
    EXPECT_TRUE(wnd->Has(L"OpenCmdLine /films/a.mkv"));
    EXPECT_EQ(wnd->Count(L"AddUrlToPlaylist"), 0u); // no recent playlist with a command line
    EXPECT_EQ(g_setting.sSetOemSkin, L"");
    EXPECT_TRUE(wnd->HasGraphThread());
    const auto thread = wnd->m_graphThread;
    wnd->DestroyWindow();
    // It answered the quit and leaves its loop right after.
    for (int i = 0; i < 5000 && !thread->exited; ++i) Sleep(2); // bounded: ten seconds at least
    EXPECT_TRUE(thread->exited);
    EXPECT_EQ(thread->owner, nullptr);
}

// The window class, the tray and the program's message boxes all load the
// application icon by its number: creating the window registers it.
TEST_F(Window, CreationRegistersTheApplicationIcon) {
    Create();
    EXPECT_NE(GetClassLongPtrW(wnd->m_hWnd, GCLP_HICON), 0u);
    EXPECT_NE(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME)), nullptr);
    const std::vector<uint8_t> png = mainwnd::ApplicationIconPng();
    const QImage icon = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);                      // round corners
    EXPECT_EQ(icon.pixelColor(34, 32), QColor(0x4D, 0xA3, 0xFF)); // the play mark
    EXPECT_EQ(icon.pixelColor(10, 32), QColor(0x1B, 0x1F, 0x24)); // the panel
}

// The window's real command line: the first open asks about the similar
// file beside the one it opens.
class FirstOpenAsksWnd : public TestMainWnd {
public:
    int OpenCmdLine(const std::wstring& text) override {
        Record(L"OpenCmdLine " + text);
        return CBaseWnd::OpenCmdLine(text);
    }
};

// Closes the main window as a user would from the desktop once a box of it is
// up (a top-level window of this thread with an owner).
void CALLBACK CloseOwnerOfTheBox(HWND, UINT, UINT_PTR id, DWORD) {
    struct Search {
        HWND owner = nullptr;
    } search;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM p) -> BOOL {
            const HWND owner = GetWindow(h, GW_OWNER);
            if (!owner || !IsWindowVisible(h)) return TRUE;
            reinterpret_cast<Search*>(p)->owner = owner;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.owner) return;
    KillTimer(nullptr, id);
    PostMessageW(search.owner, WM_CLOSE, 0, 0);
}

// The window is closed while its first open asks something, inside its
// creation. The creation stops there: no graph thread, and no watch of the
// end of the session for a window that is gone (its thread was left running
// and ended the process with "terminate called" at exit).
TEST_F(Window, ClosedDuringTheFirstOpensBoxTheCreationStops) {
    wnd = std::make_unique<FirstOpenAsksWnd>();
    wnd->commandLine = L"\"/films/show 01.mkv\"";
    wnd->folderFiles = {L"/films/show 01.mkv", L"/films/show 02.mkv"};
    g_setting.bOpenNeighborFile = 0;
    g_setting.bOpenSimilarFile = 1;
    g_setting.bNotifySimilarFile = 1;
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseOwnerOfTheBox);
    EXPECT_FALSE(wnd->CreateMainWindow());
    KillTimer(nullptr, timer);
    EXPECT_TRUE(wnd->Has(L"OpenCmdLine \"/films/show 01.mkv\""));
    EXPECT_EQ(wnd->m_bCreated, 0);
    EXPECT_FALSE(wnd->HasGraphThread());
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler)
        << "the end of the session is watched for a window that is gone";
}

// The watch of the end of the session is for a live window only.
TEST(SessionEndWatch, AWindowThatIsGoneIsNotWatched) {
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    EXPECT_FALSE(mainwnd::WatchSessionEnd(nullptr));
    EXPECT_FALSE(mainwnd::WatchSessionEnd(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7ff0001))));
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(Window, NoSoundOutputIsToldUntilTheBoxIsTicked) {
    g_setting.bNoticeNoSoundCard = 1;
    wnd->soundOutput = false;
    QueueMessageDlgAnswer(IDOK, 1);
    Create();
    const auto shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, L"VEK Player");
    EXPECT_NE(shown[0].text.find(L"does not have sound devices"), std::wstring::npos);
    // A notice the user can close with the mouse: an OK button and the check box.
    EXPECT_EQ(shown[0].buttonSet, 0);
    EXPECT_TRUE(shown[0].flags & MESSAGEDLG_CHECKBOX);
    EXPECT_EQ(g_setting.bNoticeNoSoundCard, 0);
}

TEST_F(Window, TitleAndTheCaptionCommands) {
    Create();
    wnd->UpdateWindowTitle(L"Film.mkv");
    EXPECT_EQ(wnd->GetWindowText(), L"Film.mkv - VEK Player");
    wnd->UpdateWindowTitle(L"");
    EXPECT_EQ(wnd->GetWindowText(), L"VEK Player");
    g_setting.nSettingLanguage = 0;
    wnd->UpdateWindowTitle(L"영화");
    EXPECT_EQ(wnd->GetWindowText(), L"영화 - 벡플레이어");
    g_setting.nSettingLanguage = 1;

    const int before = g_setting.bUseRecentFilePosition;
    wnd->SendMessage(WM_COMMAND, ID_RECENTPLAYPOS);
    EXPECT_EQ(g_setting.bUseRecentFilePosition, 1 - before);

    MINMAXINFO info{};
    info.ptMaxTrackSize = POINT{5000, 5000};
    wnd->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, wnd->m_nMinTrackWidth); // the loaded skin's minimum, else 200
    EXPECT_GE(info.ptMinTrackSize.x, 200);
    EXPECT_EQ(info.ptMaxTrackSize.x, 5000);
    wnd->m_nMaxTrackWidth = 900;
    wnd->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMaxTrackSize.x, 900);
    EXPECT_EQ(info.ptMaxSize.x, 900);
    EXPECT_EQ(info.ptMaxTrackSize.y, 5000);

    // Maximise and back: the window returns to where it was.
    const RECT normal = WindowRect(wnd->m_hWnd);
    wnd->SendMessage(WM_COMMAND, ID_SYS_MAXIMIZE);
    EXPECT_TRUE(wnd->IsZoomed());
    EXPECT_EQ(wnd->videoText, L"Maximize");
    wnd->SendMessage(WM_COMMAND, ID_SYS_MAXIMIZE);
    EXPECT_FALSE(wnd->IsZoomed());
    EXPECT_EQ(wnd->videoText, L"Restore");
    const RECT back = WindowRect(wnd->m_hWnd);
    EXPECT_EQ(back.left, normal.left);
    EXPECT_EQ(back.right, normal.right);

    // Minimising pauses a playing video when asked to.
    g_setting.bEnableMinimizePause = 1;
    wnd->hasGraph = true;
    wnd->playbackState = 4;
    wnd->SendMessage(WM_COMMAND, ID_SYS_MINIMIZE);
    EXPECT_TRUE(wnd->Has(L"GraphPlay 0"));
    EXPECT_TRUE(wnd->IsIconic());
}

class OnTopWnd : public TestMainWnd {
public:
    void SetOnTopMode(int mode, BOOL showMessage) override {
        Record(L"SetOnTopMode " + std::to_wstring(mode) + L" " + std::to_wstring(showMessage));
    }
};

TEST_F(Window, OnTopButtonCycles) {
    wnd = std::make_unique<OnTopWnd>();
    Create();
    const struct {
        int from, to;
    } cases[] = {{-1, 0}, {0, 1}, {1, 2}, {2, 0}, {7, 0}};
    for (const auto& c : cases) {
        wnd->calls.clear();
        g_setting.nOnTopMode = c.from;
        wnd->SendMessage(WM_COMMAND, ID_BTN_ONTOPMODE);
        EXPECT_EQ(wnd->calls, (std::vector<std::wstring>{L"SetOnTopMode " + std::to_wstring(c.to) + L" 1"})) << c.from;
    }
}

// A drag's mouse, as the window reads it while the system moves it.
class SnapWnd : public TestMainWnd {
public:
    bool down = false;
    POINT cursor{0, 0};
    bool IsLeftButtonDown() override { return down; }
    POINT CurrentCursorPos() override { return cursor; }
};

TEST_F(Window, DraggingToTheTopShowsTheShadowWindowAndDroppingThereMaximises) {
    auto owned = std::make_unique<SnapWnd>();
    SnapWnd& snap = *owned;
    wnd = std::move(owned);
    g_setting.bUseAeroSnap = 1;
    Create();
    RECT work{};
    Yul::GetWorkAreaAtPoint(POINT{10, 10}, &work);
    auto dragTo = [&](int cursorY, int windowY) {
        snap.cursor = POINT{work.left + 100, cursorY};
        wnd->SetWindowPos(nullptr, work.left + 40, windowY, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };

    snap.down = true;
    dragTo(work.top + 2, work.top + 60);
    ASSERT_NE(wnd->m_pShadowWnd, nullptr) << "the drop-shadow window shows the preview";
    const HWND shadow = wnd->m_pShadowWnd->m_hWnd;
    EXPECT_TRUE(::IsWindowVisible(shadow));
    EXPECT_EQ(::GetParent(shadow), wnd->m_hWnd);
    const RECT shown = WindowRect(shadow);
    EXPECT_EQ(shown.left, work.left);
    EXPECT_EQ(shown.top, work.top);
    EXPECT_EQ(shown.right, work.right);
    EXPECT_EQ(shown.bottom, work.bottom);

    // Away from the top edge the preview goes; back there it comes again.
    dragTo(work.top + 5, work.top + 80);
    EXPECT_EQ(wnd->m_pShadowWnd, nullptr);
    EXPECT_FALSE(::IsWindow(shadow));
    dragTo(work.top, work.top + 70);
    ASSERT_NE(wnd->m_pShadowWnd, nullptr);

    // Released over the preview: it goes and the window is maximised where it was.
    snap.down = false;
    dragTo(work.top, work.top + 70);
    EXPECT_EQ(wnd->m_pShadowWnd, nullptr);
    EXPECT_EQ(wnd->m_ptSnapPreview.x, work.left);
    EXPECT_EQ(wnd->m_ptSnapPreview.y, work.top);
    Pump();
    EXPECT_TRUE(wnd->IsZoomed());

    // Without window snapping a drag to the top shows nothing.
    wnd->SendMessage(WM_COMMAND, ID_SYS_MAXIMIZE);
    EXPECT_FALSE(wnd->IsZoomed());
    g_setting.bUseAeroSnap = 0;
    snap.down = true;
    dragTo(work.top, work.top + 50);
    EXPECT_EQ(wnd->m_pShadowWnd, nullptr);
}

// A drag started by a click on the window, as a person makes it: the button
// goes up at the top edge without a further move, and the release alone ends
// the preview and maximises.
class ReleasingAtTheTopWnd : public TestMainWnd {
public:
    POINT release{0, 0};
    bool previewBeforeRelease = false;
    // The mouse goes to the top once the system's drag runs; after the move's
    // position change the button goes up where the mouse stands.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_ENTERSIZEMOVE && release.x) vek::user::SendMouseMove(release);
        const LRESULT result = TestMainWnd::WindowProc(message, wParam, lParam);
        if (message == WM_WINDOWPOSCHANGED && release.x) {
            previewBeforeRelease = IsSnapPreviewVisible();
            vek::user::SendMouseButton(release, 1, false);
            release = POINT{0, 0};
        }
        return result;
    }
};

TEST_F(Window, AClickDragReleasedAtTheTopWithoutMovingMaximises) {
    auto owned = std::make_unique<ReleasingAtTheTopWnd>();
    ReleasingAtTheTopWnd& dragged = *owned;
    wnd = std::move(owned);
    g_setting.bUseAeroSnap = 1;
    g_setting.nLCMClk = 0; // a left click drags the window
    Create();
    RECT work{};
    Yul::GetWorkAreaAtPoint(POINT{10, 10}, &work);
    wnd->MoveWindow(work.left + 100, work.top + 50, 400, 300);
    wnd->ShowWindow(SW_SHOW);
    Pump();
    const POINT grab{work.left + 300, work.top + 150};
    const POINT top{work.left + 300, work.top + 2};
    dragged.release = top;
    vek::user::SendMouseMove(grab);
    vek::user::SendMouseButton(grab, 1, true);
    Pump();
    EXPECT_TRUE(dragged.previewBeforeRelease) << "the drag reached the top and showed the preview";
    EXPECT_EQ(wnd->m_pShadowWnd, nullptr);
    EXPECT_EQ(wnd->m_ptSnapPreview.x, work.left);
    EXPECT_EQ(wnd->m_ptSnapPreview.y, work.top);
    Pump();
    EXPECT_TRUE(wnd->IsZoomed());
    g_setting.bUseAeroSnap = 0;
}

TEST_F(Window, DestroyingSavesThePositionWithTheEdgesItTouches) {
    Create();
    RECT work{};
    Yul::GetMonitorWorkArea(RECT{0, 0, 400, 300}, &work, nullptr);
    wnd->MoveWindow(work.right - 400, work.bottom - 300, 400, 300);
    wnd->DestroyWindow();
    EXPECT_EQ(g_setting.posMainWnd2.x, work.right - 400);
    EXPECT_EQ(g_setting.posMainWnd2.y, work.bottom - 300);
    EXPECT_EQ(g_setting.sizeMainWnd.cx, 400);
    EXPECT_EQ(g_setting.nWDPMainWnd, 4 | 8);
}

class ClosingWnd : public TestMainWnd {
public:
    HANDLE release = nullptr;
    std::atomic<int> sentDuringClose{0};
    void CloseMedia(int argument) override {
        if (release) {
            WaitForSingleObject(release, INFINITE);
            return;
        }
        // The graph thread hands window work to the UI thread by a send.
        ::SendMessageW(m_hWnd, WM_USER + 77, 0, 0);
        sentDuringClose = 1;
    }
    BOOL OnWndMsg(UINT message, WPARAM w, LPARAM l, LRESULT* r) override {
        if (message == WM_USER + 77) {
            Record(L"served during the wait");
            *r = 0;
            return TRUE;
        }
        return TestMainWnd::OnWndMsg(message, w, l, r);
    }
};

TEST_F(Window, WaitsForTheGraphThreadServeItsSends) {
    auto* w = new ClosingWnd;
    wnd.reset(w);
    Create();
    ASSERT_TRUE(wnd->HasGraphThread());
    const auto done = wnd->RunOnGraphThread(WM_GRAPHTHREAD_CLOSE, 1, 10000);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->IsSet());
    EXPECT_EQ(w->sentDuringClose, 1);
    EXPECT_TRUE(wnd->Has(L"served during the wait"));
}

TEST_F(Window, AStuckGraphThreadIsLeftRunningNotKilled) {
    auto* w = new ClosingWnd;
    wnd.reset(w);
    Create();
    w->release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const auto thread = wnd->m_graphThread;
    auto done = std::make_shared<CGraphThreadDone>();
    ASSERT_TRUE(wnd->PostToGraphThread(WM_GRAPHTHREAD_CLOSE, 1, done)); // sticks in the close
    wnd->QuitGraphThread(); // gives up after its bounded wait
    EXPECT_EQ(wnd->m_dwGraphThreadId, 0u);
    EXPECT_TRUE(thread->running);                // not killed
    EXPECT_EQ(thread->owner, nullptr);           // and given no more work of the window
    SetEvent(w->release);
    EXPECT_EQ(WaitForSingleObject(done->Event(), 10000), WAIT_OBJECT_0);
    // The quit still queued ends it once the close has returned.
    for (int i = 0; i < 1000 && !thread->exited; ++i) Sleep(10); // bounded: ten seconds at least
    EXPECT_TRUE(thread->exited);
    CloseHandle(w->release);
}

// SIGTERM is the session's (or a service manager's) request to end: the
// window takes it as the end of the session (exiting, media closed, closed),
// and the signal's usual handling is back once the window is gone.
TEST_F(Window, SigtermEndsTheSessionThroughTheWindow) {
    // The bound of the session's end (which would end this program) is only
    // recorded; it stays so for the program's other tests.
    auto reached = std::make_shared<std::atomic<bool>>(false);
    mainwnd::SetSessionEndLimitAction([reached] { *reached = true; });
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
    ASSERT_EQ(before.sa_handler, SIG_DFL);
    Create();
    struct sigaction watching {};
    sigaction(SIGTERM, nullptr, &watching);
    ASSERT_NE(watching.sa_handler, SIG_DFL) << "the window does not watch for the signal";
    const HWND hwnd = wnd->m_hWnd;
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(uitest::PumpUntil([&] { return !IsWindow(hwnd); }, 20000)) << "the window did not close";
    EXPECT_EQ(wnd->m_bExiting, 1);
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);

    // A window made afterwards watches again, and gives the signal back when destroyed.
    wnd = std::make_unique<TestMainWnd>();
    Create();
    sigaction(SIGTERM, nullptr, &watching);
    EXPECT_NE(watching.sa_handler, SIG_DFL);
    wnd->DestroyWindow();
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
}

// The end of the session stores everything first and leaves then, without
// closing the media: a close that hangs (a graph that does not stop) is never
// waited for. The leave action is recorded instead of ending this program.
class HangingCloseWnd : public TestMainWnd {
public:
    HANDLE release = nullptr; // owned by the test
    std::atomic<int> closes{0};
    void RequestCloseMedia(BOOL final) override {
        ++closes;
        WaitForSingleObject(release, 30000);
        TestMainWnd::RequestCloseMedia(final);
    }
};

// Shared with the recorders, which may run after the test has ended.
struct SessionEndSeen {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> left{false}, bounded{false};
    std::atomic<int> closesWhenLeaving{-1};
    std::atomic<int> savedVolume{-1};
    ~SessionEndSeen() { CloseHandle(release); }
};

TEST_F(Window, TheEndOfTheSessionSavesEverythingAndLeavesBeforeClosingTheMedia) {
    auto seen = std::make_shared<SessionEndSeen>();
    auto hanging = std::make_unique<HangingCloseWnd>();
    HangingCloseWnd* w = hanging.get();
    w->release = seen->release;
    wnd = std::move(hanging);
    Create();
    g_setting.nVolume = 37;
    mainwnd::SetSessionEndLimitAction([seen] { seen->bounded = true; });
    mainwnd::SetSessionLeaveAction([seen, w] {
        int volume = -1;
        Yul::RegReadDword(HKEY_CURRENT_USER, kOptionKey, L"nVolume", &volume, -1);
        seen->savedVolume = volume;
        seen->closesWhenLeaving = w->closes.load();
        seen->left = true;
        SetEvent(seen->release); // what follows in this test program may close
    });
    const HWND hwnd = wnd->m_hWnd;
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(uitest::PumpUntil([&] { return seen->left.load(); }, 60000)) << "the window never left";
    mainwnd::SetSessionLeaveAction({});
    EXPECT_EQ(seen->closesWhenLeaving.load(), 0) << "the media was closed before leaving";
    EXPECT_EQ(seen->savedVolume.load(), 37) << "the settings were not saved before leaving";
    EXPECT_EQ(wnd->m_bExiting, 1);
    // Without the program's leave action the window still closes itself.
    EXPECT_TRUE(uitest::PumpUntil([&] { return !IsWindow(hwnd); }, 60000)) << "the window did not close";
}

// Should the save itself be held up (another player holds the settings'
// lock and does not let go), the bound still ends the session.
TEST_F(Window, TheEndOfTheSessionKeepsItsBoundWhenTheSaveIsHeldUp) {
    const std::filesystem::path lockFile =
        vek::registry::HiveFile(HKEY_CURRENT_USER).replace_extension(".lock");
    g_setting.nVolume = 12;
    g_setting.Save(); // the hive and its lock file exist
    auto seen = std::make_shared<SessionEndSeen>();
    Create(); // (the window reads and writes settings as it starts)
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = open(lockFile.c_str(), O_RDWR);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        const char byte = 1;
        (void)!write(ready[1], &byte, 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    g_setting.nVolume = 58;
    mainwnd::SetSessionEndLimitAction([seen, holder] {
        seen->bounded = true;
        kill(holder, SIGKILL); // ends this test's hold-up, as the bound ends the player
    });
    mainwnd::SetSessionLeaveAction([seen] {
        int volume = -1;
        Yul::RegReadDword(HKEY_CURRENT_USER, kOptionKey, L"nVolume", &volume, -1);
        seen->savedVolume = volume;
        seen->left = true;
    });
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(uitest::PumpUntil([&] { return seen->left.load(); }, 60000)) << "the window never left";
    mainwnd::SetSessionLeaveAction({});
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(seen->bounded) << "the bound was not kept while the save was held up";
    EXPECT_EQ(seen->savedVolume.load(), 58);
}

// A settings file that does not read whole is set aside while the settings
// are read; the window tells the user once, at start, where it went, and the
// settings that read right are kept.
TEST_F(Window, ADamagedSettingsFileIsToldOnceWithWhereItWent) {
    ScratchFolder folder;
    const std::string config = vek::text::WideToUtf8(folder.Path()) + "/config";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string restore = oldConfig ? oldConfig : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    vek::registry::UseMemoryBackend(false);
    vek::registry::TakeSetAsideHives();
    g_setting.nVolume = 37;
    g_setting.bMute = 1;
    g_setting.Save();
    // A hand edit loses a digit of one setting.
    const std::filesystem::path hive = vek::registry::HiveFile(HKEY_CURRENT_USER);
    std::string text;
    {
        std::ifstream in(hive, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t mute = text.find("\"bMute\"=dword:");
    ASSERT_NE(mute, std::string::npos);
    text.erase(mute + 16, 1);
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << text;

    // The next start reads the settings, then makes its window.
    vek::registry::UseMemoryBackend(false);
    testing::internal::CaptureStderr();
    int volume = -1, muted = -1;
    Yul::RegReadDword(HKEY_CURRENT_USER, kOptionKey, L"nVolume", &volume, -1);
    Yul::RegReadDword(HKEY_CURRENT_USER, kOptionKey, L"bMute", &muted, -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(volume, 37);
    EXPECT_EQ(muted, -1);
    Create();
    const HWND box = wnd->m_hSettingsNotice;
    ASSERT_NE(box, nullptr) << "the user was not told";
    std::wstring shown;
    EXPECT_TRUE(uitest::PumpUntil([&] {
        wchar_t buffer[2048] = {};
        GetDlgItemTextW(box, MESSAGEDLG_ID_TEXT, buffer, 2048);
        shown = buffer;
        return !shown.empty();
    }));
    std::filesystem::path aside;
    for (const auto& e : std::filesystem::directory_iterator(hive.parent_path()))
        if (e.path().filename().string().find(".damaged-") != std::string::npos) aside = e.path();
    ASSERT_FALSE(aside.empty());
    EXPECT_NE(shown.find(vek::text::Utf8ToWide(aside.string())), std::wstring::npos) << shown;
    EXPECT_NE(shown.find(vek::text::Utf8ToWide(hive.string())), std::wstring::npos) << shown;
    if (const char* shots = std::getenv("VEK_SCREENSHOT_DIR"))
        uitest::SaveScreenshot(box, std::string(shots) + "/settings-set-aside.png");
    CloseModelessMessageDlg(box);
    wnd->m_hSettingsNotice = nullptr;
    // Told once: the next window has nothing to tell.
    wnd->DestroyWindow();
    wnd = std::make_unique<TestMainWnd>();
    Create();
    EXPECT_EQ(wnd->m_hSettingsNotice, nullptr);

    if (restore.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    vek::registry::UseMemoryBackend(false);
}

// Settings that cannot be saved (here: a disk that takes no byte more) are
// told in the window with the file and the reason; they stay in effect, and
// once a save succeeds again the notice goes.
TEST_F(Window, SettingsThatCannotBeSavedAreToldAndSavedLater) {
    ScratchFolder folder;
    const std::string config = vek::text::WideToUtf8(folder.Path()) + "/config";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string restore = oldConfig ? oldConfig : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    vek::registry::UseMemoryBackend(false);
    g_setting.nVolume = 20;
    g_setting.Save();
    Create();
    ASSERT_EQ(wnd->m_hUnsavedNotice, nullptr);
    const std::filesystem::path hive = vek::registry::HiveFile(HKEY_CURRENT_USER);

    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit full{0, before.rlim_max};
    setrlimit(RLIMIT_FSIZE, &full);
    g_setting.nVolume = 64; // the user's change, saved as the settings window's OK does
    testing::internal::CaptureStderr();
    g_setting.Save();
    testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, SIG_DFL);

    std::wstring shown;
    EXPECT_TRUE(uitest::PumpUntil([&] {
        const HWND box = wnd->m_hUnsavedNotice;
        if (!box) return false;
        wchar_t buffer[2048] = {};
        GetDlgItemTextW(box, MESSAGEDLG_ID_TEXT, buffer, 2048);
        shown = buffer;
        return !shown.empty();
    })) << "the user was not told";
    EXPECT_NE(shown.find(vek::text::Utf8ToWide(hive.string())), std::wstring::npos) << shown;
    EXPECT_NE(shown.find(vek::text::Utf8ToWide(std::strerror(EFBIG))), std::wstring::npos) << shown;
    if (const char* shots = std::getenv("VEK_SCREENSHOT_DIR"))
        uitest::SaveScreenshot(wnd->m_hUnsavedNotice, std::string(shots) + "/settings-unsaved.png");
    int volume = -1;
    Yul::RegReadDword(HKEY_CURRENT_USER, kOptionKey, L"nVolume", &volume, -1);
    EXPECT_EQ(volume, 64) << "the change was not kept";

    // Room again: the next save writes the change and the notice goes.
    g_setting.Save();
    EXPECT_TRUE(uitest::PumpUntil([&] { return wnd->m_hUnsavedNotice == nullptr; })) << "the notice stayed";
    vek::registry::UseMemoryBackend(false); // as the next start reads it
    volume = -1;
    Yul::RegReadDword(HKEY_CURRENT_USER, kOptionKey, L"nVolume", &volume, -1);
    EXPECT_EQ(volume, 64);

    if (restore.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    vek::registry::UseMemoryBackend(false);
}

std::vector<std::wstring> TopLevelTexts(const vek::ui::testing::MenuShown& menu) {
    std::vector<std::wstring> lines;
    for (const auto& line : menu.items) lines.push_back(line);
    return lines;
}

bool HasLine(const vek::ui::testing::MenuShown& menu, const std::wstring& start, const std::wstring& state) {
    for (const auto& item : menu.items) {
        const std::wstring line = item.substr(item.find_first_not_of(L' '));
        if (line.compare(0, start.size(), start) != 0) continue;
        const std::wstring flags = line.substr(line.rfind(L'|') + 1);
        if (std::all_of(state.begin(), state.end(), [&](wchar_t c) { return flags.find(c) != std::wstring::npos; }))
            return true;
    }
    return false;
}

TEST_F(Window, ContextMenuShowsThePlayersState) {
    Create();
    g_setting.bMute = 1;
    g_setting.nScreenMode = 0;
    g_setting.nKeepRatio = 0;
    vek::ui::testing::QueueMenuChoice(0);
    wnd->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(wnd->m_hWnd), MAKELPARAM(-1, -1));
    auto shown = vek::ui::testing::MenusShown();
    ASSERT_EQ(shown.size(), 1u);
    const RECT r = WindowRect(wnd->m_hWnd);
    EXPECT_EQ(shown[0].pt.x, (r.left + r.right) / 2); // from the keyboard: centred
    EXPECT_TRUE(HasLine(shown[0], L"Mute On/Off", L"C"));
    EXPECT_TRUE(HasLine(shown[0], L"Default Aspect Ratio", L"G")); // no ratio kept
    EXPECT_FALSE(HasLine(shown[0], L"DVD Control", L""));          // no DVD open
    EXPECT_FALSE(HasLine(shown[0], L"ID_SUB_LANG_00", L""));       // no subtitle: no languages
    EXPECT_TRUE(HasLine(shown[0], L"Second Subtitles", L""));      // the layered window holds it

    // A DVD open: its pop-up shows.
    wnd->formatCode = 47;
    vek::ui::testing::QueueMenuChoice(0);
    wnd->ShowContextMenu(-1, -1, -1, -1, 0);
    shown = vek::ui::testing::MenusShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(HasLine(shown[1], L"DVD Control", L"P"));

    // One submenu alone, and the command chosen in it reaches the window.
    vek::ui::testing::QueueMenuChoice(ID_RECENTPLAYPOS);
    const int before = g_setting.bUseRecentFilePosition;
    wnd->ShowContextMenu(-1, -1, 19, -1, 0);
    Pump();
    shown = vek::ui::testing::MenusShown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(HasLine(shown[2], L"Always on top", L""));
    EXPECT_FALSE(HasLine(shown[2], L"Mute On/Off", L""));
    EXPECT_EQ(g_setting.bUseRecentFilePosition, 1 - before);
    EXPECT_EQ(wnd->m_bContextMenuOpen, 0);

    // Without the layered window there is no second subtitle and no pop-up for it.
    CDlgLayeredWnd* layer = std::exchange(wnd->m_pLayeredWnd, nullptr);
    vek::ui::testing::QueueMenuChoice(0);
    wnd->ShowContextMenu(-1, -1, -1, -1, 0);
    shown = vek::ui::testing::MenusShown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_FALSE(HasLine(shown[3], L"Second Subtitles", L""));
    wnd->m_pLayeredWnd = layer;
}

// The optical drives are listed in the open submenu after a separator, the
// first with the F12 key, each with the disc item id of its place; while a
// file opens no drive is offered.
TEST_F(Window, ContextMenuListsTheOpticalDrives) {
    Create();
    wnd->opticalDrives = {L"/media/disc one", L"/dev/sr1"};
    vek::ui::testing::QueueMenuChoice(0);
    wnd->ShowContextMenu(-1, -1, 1, -1, 0);
    auto shown = vek::ui::testing::MenusShown();
    ASSERT_EQ(shown.size(), 1u);
    std::vector<std::wstring> lines;
    for (const auto& item : shown[0].items)
        lines.push_back(item.substr(item.find_first_not_of(L' ')));
    auto first = std::find_if(lines.begin(), lines.end(),
                              [](const std::wstring& l) { return l.find(L"|50500|") != std::wstring::npos; });
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(first->substr(0, first->find(L'|')), L"CD Drive (/media/disc one)  \tF12");
    ASSERT_NE(first, lines.begin());
    const std::wstring& before = *(first - 1);
    EXPECT_NE(before.substr(before.rfind(L'|')).find(L'S'), std::wstring::npos)
        << "no separator before the drives";
    ASSERT_NE(first + 1, lines.end());
    EXPECT_EQ((first + 1)->substr(0, (first + 1)->find(L'|')), L"CD Drive (/dev/sr1)");
    EXPECT_NE((first + 1)->find(L"|50501|"), std::wstring::npos);

    wnd->playbackState = 1;
    vek::ui::testing::QueueMenuChoice(0);
    wnd->ShowContextMenu(-1, -1, 1, -1, 0);
    shown = vek::ui::testing::MenusShown();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& item : shown[1].items)
        EXPECT_EQ(item.find(L"|50500|"), std::wstring::npos) << item;
}

} // namespace window_test
