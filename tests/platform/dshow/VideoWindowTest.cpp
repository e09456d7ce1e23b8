// The renderers' video window on its own, with a recording site and painter:
// what the site refuses, owner changes, styles, each edge of the position,
// visibility and AutoShow, full-screen mode, the message drain, notices from
// the owner, closing, destruction by the owner and by the renderer.

#if VEK_TEST_WITH_USER

#include "platform/dshow/VideoWindow.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace videowindowtest {

using vek::dshow::VideoWindow;

// Waits for a condition another thread makes true (the window's thread).
class Recorder {
public:
    // Runs the change with the lock held and wakes the waiters only after the lock is let go, so a
    // woken thread does not run straight into a mutex that is still taken. The mutex is not
    // recursive, so a change must not call back into the same recorder.
    void Touch(const std::function<void()>& change) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            change();
        }
        m_cv.notify_all();
    }
    // The condition is evaluated with the lock held, so it can read the recorded fields directly
    // but must not take this lock itself. It is tested before the first wait, so something that
    // has already happened counts. After ten seconds the result is whatever the condition then
    // gives, which turns a missing notice into a failed check and not a hang.
    bool WaitUntil(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cv.wait_for(lock, std::chrono::seconds(10), done);
    }
    // For reading the recorded fields at one moment, without waiting for a condition.
    std::mutex& Lock() { return m_lock; }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
};

class RecordingSite final : public vek::dshow::VideoWindowSite {
public:
    HRESULT PrepareVideoWindow() override { return answer; }
    // The two answers share no number, so a test can tell which size was asked for by looking at
    // just one dimension.
    HRESULT IdealImageSize(bool largest, LONG* width, LONG* height) override {
        *width = largest ? 640 : 16;
        *height = largest ? 480 : 9;
        return S_OK;
    }
    void VideoWindowEvent(LONG code) override {
        recorder.Touch([&] { events.push_back(code); });
    }
    // Searches everything recorded so far, so an event that arrived before this call is found too.
    bool WaitForEvent(LONG code) {
        return recorder.WaitUntil([&] { return std::find(events.begin(), events.end(), code) != events.end(); });
    }
    // Returns a copy made under the lock, so the caller can look through it while further events
    // are being added.
    std::vector<LONG> Events() {
        std::lock_guard<std::mutex> lock(recorder.Lock());
        return events;
    }

    HRESULT answer = S_OK;
    Recorder recorder;
    std::vector<LONG> events;
};

class RecordingPainter final : public vek::dshow::VideoWindowPainter {
public:
    void PaintVideoWindow(HWND hwnd) override {
        PAINTSTRUCT ps{};
        // BeginPaint validates the update region. Without this pair the window would stay invalid
        // and WM_PAINT would keep coming.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        recorder.Touch([&] { ++paints; });
    }
    void VideoWindowResized(HWND hwnd) override {
        RECT client{};
        // The size is read before the lock is taken, and only the latest one is kept. A test
        // therefore waits until it matches instead of expecting a certain number of calls.
        GetClientRect(hwnd, &client);
        recorder.Touch([&] { lastClient = client; });
    }
    void RedrawVideoWindow() override {
        recorder.Touch([&] { ++redraws; });
    }
    // Counted and not just flagged, so a test can require exactly one ending.
    void VideoWindowThreadEnding() override {
        recorder.Touch([&] { ++threadEnds; });
    }

    Recorder recorder;
    int paints = 0;
    int redraws = 0;
    int threadEnds = 0;
    RECT lastClient{};
};

LRESULT CALLBACK VideoWindowTestProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A plain window of the test's thread (owner or drain).
HWND MakeVideoWindowTestWindow() {
    // The static's initialiser runs once per process. Registering the same class name again would
    // fail, and each test that needs a window comes through here.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = VideoWindowTestProc;
        wc.lpszClassName = L"VekVideoWindowTest";
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    // The window belongs to the calling thread, so only that thread can take its messages from the
    // queue or destroy it.
    return CreateWindowExW(0, L"VekVideoWindowTest", L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                           nullptr, nullptr, nullptr, nullptr);
}

// The messages of one kind waiting for a window of this thread (removed).
int TakeMessages(HWND hwnd, UINT msg) {
    // Only messages posted to the queue are returned and counted here. One sent with SendMessage
    // would go straight to the window procedure and not show up. Messages of other kinds stay in
    // the queue for a later call.
    int count = 0;
    MSG m;
    while (PeekMessageW(&m, hwnd, msg, msg, PM_REMOVE)) ++count;
    return count;
}

class VideoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        vek::user::SelectBackend(vek::user::Backend::Headless);
        ASSERT_TRUE(window.Start(&painter, 240, 180));
        // Kept separately from the object, so a test can still ask about the old handle after
        // Window() has become null.
        hwnd = window.Window();
        ASSERT_TRUE(IsWindow(hwnd));
    }
    void TearDown() override {
        // The renderer's window goes before the owners. In the other order, destroying an owner
        // would take a child down with it and run the path for a destroyed owner. A test may
        // already have called Stop itself, so this can be a second call.
        window.Stop();
        for (HWND w : mine)
            if (IsWindow(w)) DestroyWindow(w);
    }
    HWND TestWindow() {
        HWND w = MakeVideoWindowTestWindow();
        // A failed creation is stored as null, which the IsWindow check in TearDown skips.
        mine.push_back(w);
        return w;
    }
    // Turns position and size into edges: 10, 20, 200, 100 becomes {10, 20, 210, 120}. If the
    // query fails the rectangle stays all zero, which matches none of the expected ones.
    RECT Placed() {
        RECT r{};
        LONG l = 0, t = 0, w = 0, h = 0;
        if (window.GetWindowPosition(&l, &t, &w, &h) == S_OK) r = {l, t, l + w, t + h};
        return r;
    }

    // The site and painter are declared before the window that holds pointers to them, so they are
    // destroyed after it.
    RecordingSite site;
    RecordingPainter painter;
    VideoWindow window{nullptr, &site};
    HWND hwnd = nullptr;
    std::vector<HWND> mine;
};

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// ---------------------------------------------------------------- the site's word

struct GateCase {
    const char* name;
    // Called twice on the same window, first with the site refusing and then with it agreeing.
    std::function<HRESULT(VideoWindow&)> call;
    HRESULT withoutWindow; // the site agrees, no window was made
};

TEST(VideoWindowGate, CallsAnswerWhatTheSiteSaysAndNeedTheirWindow) {
    vek::user::SelectBackend(vek::user::Backend::Headless);
    const GateCase cases[] = {
        {"caption", [](VideoWindow& w) { return w.put_Caption(const_cast<BSTR>(L"x")); }, E_FAIL},
        {"style", [](VideoWindow& w) { return w.put_WindowStyle(WS_CHILD); }, E_FAIL},
        {"visible", [](VideoWindow& w) { return w.put_Visible(OATRUE); }, E_FAIL},
        {"position", [](VideoWindow& w) { return w.SetWindowPosition(0, 0, 10, 10); }, E_FAIL},
        {"owner", [](VideoWindow& w) { return w.put_Owner(0); }, E_FAIL},
        {"foreground", [](VideoWindow& w) { return w.SetWindowForeground(OAFALSE); }, E_FAIL},
        // What is only kept needs no window.
        {"auto show", [](VideoWindow& w) { return w.put_AutoShow(OAFALSE); }, S_OK},
        {"drain", [](VideoWindow& w) { return w.put_MessageDrain(0); }, S_OK},
        {"border", [](VideoWindow& w) { return w.put_BorderColor(0x123456); }, S_OK},
        {"cursor", [](VideoWindow& w) { LONG hidden = 0; return w.IsCursorHidden(&hidden); }, S_OK},
    };
    RecordingSite site;
    // Start is never called here, so a call that gets past the site finds no window to work on.
    VideoWindow window(nullptr, &site);
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        site.answer = VFW_E_NOT_CONNECTED;
        // The site's own code has to come back unchanged. An E_FAIL here would mean that the
        // missing window was noticed before the site was asked.
        EXPECT_EQ(c.call(window), VFW_E_NOT_CONNECTED);
        site.answer = S_OK;
        EXPECT_EQ(c.call(window), c.withoutWindow);
    }
    // Arguments are checked before the site is asked.
    site.answer = VFW_E_NOT_CONNECTED;
    // The automation booleans are -1 and 0, so 5, 2 and -2 are all invalid. The site is still
    // refusing, so asking it first would give VFW_E_NOT_CONNECTED in place of E_INVALIDARG.
    EXPECT_EQ(window.put_Visible(5), E_INVALIDARG);
    EXPECT_EQ(window.put_AutoShow(2), E_INVALIDARG);
    EXPECT_EQ(window.HideCursor(-2), E_INVALIDARG);
    // The ideal sizes are the site's.
    LONG w = 0, h = 0;
    // These succeed although the site's answer is still VFW_E_NOT_CONNECTED, so the refusal that
    // stops the other calls does not apply to them.
    EXPECT_EQ(window.GetMaxIdealImageSize(&w, &h), S_OK);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(window.GetMinIdealImageSize(&w, &h), S_OK);
    EXPECT_EQ(h, 9);
}

// ---------------------------------------------------------------- placing and styling

TEST_F(VideoWindowTest, AnOwnerMakesItAChildAndNoOwnerTopLevelAgain) {
    HWND owner = TestWindow();
    ASSERT_TRUE(owner);
    ASSERT_EQ(window.put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
    EXPECT_EQ(GetParent(hwnd), owner);
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD);
    OAHWND got = 0;
    ASSERT_EQ(window.get_Owner(&got), S_OK);
    EXPECT_EQ(reinterpret_cast<HWND>(got), owner);
    // Positions are in the owner's client coordinates while it owns the window.
    ASSERT_EQ(window.SetWindowPosition(10, 20, 200, 100), S_OK);
    EXPECT_TRUE(SameRect(Placed(), RECT{10, 20, 210, 120}));

    ASSERT_EQ(window.put_Owner(0), S_OK);
    // For a popup window GetParent would return the owner, so null here rules out both a parent
    // and an owner.
    EXPECT_EQ(GetParent(hwnd), nullptr);
    EXPECT_FALSE(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD);
    ASSERT_EQ(window.get_Owner(&got), S_OK);
    EXPECT_EQ(got, 0);
    // A handle that names no window is refused, and the check below makes sure the refused call
    // left the window without a parent.
    EXPECT_EQ(window.put_Owner(reinterpret_cast<OAHWND>(reinterpret_cast<HWND>(0x7FFFFFF0))), E_INVALIDARG);
    EXPECT_EQ(GetParent(hwnd), nullptr);
}

TEST_F(VideoWindowTest, StylesLeaveVisibilityAsItIs) {
    const LONG refused[] = {WS_DISABLED, WS_ICONIC, WS_MAXIMIZE, WS_HSCROLL, WS_VSCROLL};
    // Each bit is joined with WS_POPUP, a style accepted further down, so the refusal can only
    // come from the added bit.
    for (LONG style : refused) EXPECT_EQ(window.put_WindowStyle(WS_POPUP | style), E_INVALIDARG) << style;
    LONG style = 0;
    ASSERT_EQ(window.get_WindowStyle(&style), S_OK);
    // WS_OVERLAPPEDWINDOW is several bits, so the masked value is compared with the whole set.
    // This also shows that none of the refused styles replaced the one the window started with.
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<LONG>(WS_OVERLAPPEDWINDOW));

    // Each round asks for the opposite of the current state: a shown window gets a style without
    // WS_VISIBLE, a hidden one gets a style with it.
    for (LONG visible : {OATRUE, OAFALSE}) {
        ASSERT_EQ(window.put_Visible(visible), S_OK);
        // Asking for WS_VISIBLE, or not, changes nothing of it.
        ASSERT_EQ(window.put_WindowStyle(visible == OATRUE ? WS_POPUP : WS_POPUP | WS_VISIBLE), S_OK);
        ASSERT_EQ(window.get_WindowStyle(&style), S_OK);
        EXPECT_EQ(style & ~static_cast<LONG>(WS_VISIBLE), static_cast<LONG>(WS_POPUP));
        EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, visible == OATRUE);
    }
    ASSERT_EQ(window.put_WindowStyleEx(WS_EX_TOOLWINDOW), S_OK);
    ASSERT_EQ(window.get_WindowStyleEx(&style), S_OK);
    EXPECT_TRUE(style & WS_EX_TOOLWINDOW);
}

TEST_F(VideoWindowTest, EachEdgeMovesAlone) {
    ASSERT_EQ(window.SetWindowPosition(30, 40, 320, 240), S_OK);
    ASSERT_TRUE(SameRect(Placed(), RECT{30, 40, 350, 280}));
    struct EdgeCase {
        const char* name;
        HRESULT (VideoWindow::*put)(LONG);
        HRESULT (VideoWindow::*get)(LONG*);
        LONG value;
        RECT expected;
    };
    // The rows build on each other, so their order matters. Left 50 moves {30, 40, 350, 280} to
    // {50, 40, 370, 280}, keeping the width of 320. Later, width 200 moves only the right edge, to
    // 50 + 200 = 250.
    const EdgeCase cases[] = {
        {"left", &VideoWindow::put_Left, &VideoWindow::get_Left, 50, {50, 40, 370, 280}},
        {"top", &VideoWindow::put_Top, &VideoWindow::get_Top, 60, {50, 60, 370, 300}},
        {"width", &VideoWindow::put_Width, &VideoWindow::get_Width, 200, {50, 60, 250, 300}},
        {"height", &VideoWindow::put_Height, &VideoWindow::get_Height, 150, {50, 60, 250, 210}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ((window.*c.put)(c.value), S_OK);
        EXPECT_TRUE(SameRect(Placed(), c.expected));
        LONG got = -1;
        ASSERT_EQ((window.*c.get)(&got), S_OK);
        EXPECT_EQ(got, c.value);
    }
    // The painter hears of the new client area.
    EXPECT_TRUE(painter.recorder.WaitUntil([&] {
        // Compared with the client area and not with the placed rectangle, because the window
        // still has its frame here. The notice may arrive after the position call returns, hence
        // the wait.
        RECT client{};
        GetClientRect(hwnd, &client);
        return SameRect(painter.lastClient, client);
    }));
    EXPECT_EQ(window.SetWindowPosition(0, 0, -1, 10), E_INVALIDARG);
    // A refused size must leave the last accepted position standing, not apply the valid part of
    // the request.
    EXPECT_TRUE(SameRect(Placed(), cases[3].expected));
    LONG l = 0, t = 0, w = 0, h = 0;
    ASSERT_EQ(window.GetRestorePosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ(w, 200);
}

// ---------------------------------------------------------------- showing

TEST_F(VideoWindowTest, VisibilityStateAndAutoShow) {
    // Starts at a value that is neither SW_HIDE (0) nor SW_SHOW (5), so the result has to come
    // from the call.
    LONG state = -1;
    ASSERT_EQ(window.get_WindowState(&state), S_OK);
    EXPECT_EQ(state, SW_HIDE);
    ASSERT_EQ(window.put_Visible(OATRUE), S_OK);
    ASSERT_EQ(window.get_WindowState(&state), S_OK);
    EXPECT_EQ(state, SW_SHOW);
    LONG visible = OAFALSE;
    ASSERT_EQ(window.get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, OATRUE);
    // The SW_ commands end at 11, so 12 is the first value past them.
    EXPECT_EQ(window.put_WindowState(12), E_INVALIDARG);
    ASSERT_EQ(window.put_WindowState(SW_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(hwnd));

    // AutoShow: the graph's start shows the hidden window only while it is on.
    ASSERT_EQ(window.put_AutoShow(OAFALSE), S_OK);
    // The window was hidden by put_WindowState above, so it would become visible if the setting
    // were ignored.
    window.ShowIfAutoShow();
    EXPECT_FALSE(IsWindowVisible(hwnd));
    ASSERT_EQ(window.put_AutoShow(OATRUE), S_OK);
    LONG autoShow = OAFALSE;
    ASSERT_EQ(window.get_AutoShow(&autoShow), S_OK);
    EXPECT_EQ(autoShow, OATRUE);
    window.ShowIfAutoShow();
    EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(VideoWindowTest, FullScreenIsTheOwnersBusiness) {
    // Starts as the opposite of the expected answer, so a call that wrote nothing would be
    // noticed.
    LONG mode = OATRUE;
    ASSERT_EQ(window.get_FullScreenMode(&mode), S_OK);
    EXPECT_EQ(mode, OAFALSE);
    // Turning the mode on is not implemented, while turning it off succeeds because it is off
    // already.
    EXPECT_EQ(window.put_FullScreenMode(OATRUE), E_NOTIMPL);
    EXPECT_EQ(window.put_FullScreenMode(OAFALSE), S_OK);
}

// ---------------------------------------------------------------- messages

TEST_F(VideoWindowTest, InputGoesToTheDrainWhileThereIsOne) {
    HWND drain = TestWindow();
    ASSERT_EQ(window.put_MessageDrain(reinterpret_cast<OAHWND>(drain)), S_OK);
    OAHWND got = 0;
    ASSERT_EQ(window.get_MessageDrain(&got), S_OK);
    EXPECT_EQ(reinterpret_cast<HWND>(got), drain);
    // Sent: the window has passed them on when the send returns.
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(hwnd, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageW(hwnd, WM_SIZE, 0, 0); // not input
    // The drain is a window of this thread, and its messages are found in the queue, so the window
    // posts them on and does not send them.
    EXPECT_EQ(TakeMessages(drain, WM_LBUTTONDOWN), 1);
    EXPECT_EQ(TakeMessages(drain, WM_KEYDOWN), 1);
    EXPECT_EQ(TakeMessages(drain, WM_SIZE), 0);

    ASSERT_EQ(window.put_MessageDrain(0), S_OK);
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // The handle is still a live window, so an empty queue means that clearing the drain stopped
    // the forwarding.
    EXPECT_EQ(TakeMessages(drain, WM_LBUTTONDOWN), 0);

    // A hidden cursor is taken away over the client area.
    ASSERT_EQ(window.HideCursor(OATRUE), S_OK);
    LONG hidden = OAFALSE;
    ASSERT_EQ(window.IsCursorHidden(&hidden), S_OK);
    EXPECT_EQ(hidden, OATRUE);
    // TRUE from WM_SETCURSOR ends its processing, so no default cursor is set afterwards. The low
    // word of lParam is the hit test, here the client area.
    EXPECT_EQ(SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              TRUE);
}

// The drain gets the mouse where it is in the drain's own client area: a
// right click on the picture opens the drain's menu under the cursor even
// when the picture does not start at the drain's corner.
TEST_F(VideoWindowTest, MouseInputReachesTheDrainInItsOwnCoordinates) {
    HWND owner = TestWindow();
    ASSERT_EQ(window.put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
    ASSERT_EQ(window.put_MessageDrain(reinterpret_cast<OAHWND>(owner)), S_OK);
    // A frameless child at (30, 40) of the drain, as a player places its picture.
    ASSERT_EQ(window.put_WindowStyle(static_cast<LONG>(WS_CHILD | WS_CLIPSIBLINGS)), S_OK);
    // Without a frame the picture's client area starts exactly at (30, 40) of the owner, so a
    // click sent at (5, 6) is expected at (35, 46). A frame would add its own thickness to the
    // offset.
    ASSERT_EQ(window.SetWindowPosition(30, 40, 200, 100), S_OK);
    struct Case {
        UINT msg;
        WPARAM wParam;
        LPARAM sent;
        LPARAM expected;
    };
    // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages here, so adding
    // the child's offset to it would be wrong.
    const LPARAM screen = MAKELPARAM(333, 222);
    const Case cases[] = {
        {WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 6), MAKELPARAM(35, 46)},
        {WM_RBUTTONUP, 0, MAKELPARAM(5, 6), MAKELPARAM(35, 46)},
        {WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(7, 8), MAKELPARAM(37, 48)},
        {WM_MOUSEMOVE, 0, MAKELPARAM(0, 0), MAKELPARAM(30, 40)},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), screen, screen}, // on the screen already
    };
    for (const Case& c : cases) {
        SendMessageW(hwnd, c.msg, c.wParam, c.sent);
        MSG got{};
        ASSERT_TRUE(PeekMessageW(&got, owner, c.msg, c.msg, PM_REMOVE)) << "message " << c.msg;
        EXPECT_EQ(got.wParam, c.wParam) << "message " << c.msg;
        EXPECT_EQ(got.lParam, c.expected) << "message " << c.msg;
    }
}

TEST_F(VideoWindowTest, TheOwnersDesktopNoticesRedrawTheWindowAndNothingElseIsPassedOn) {
    HWND drain = TestWindow();
    ASSERT_EQ(window.put_MessageDrain(reinterpret_cast<OAHWND>(drain)), S_OK);
    // The owner's input is not the window's: it would come back through the drain.
    ASSERT_EQ(window.NotifyOwnerMessage(reinterpret_cast<OAHWND>(drain), WM_LBUTTONDOWN, 0, 0), S_OK);
    ASSERT_EQ(window.NotifyOwnerMessage(reinterpret_cast<OAHWND>(drain), WM_DISPLAYCHANGE, 32, 0), S_OK);
    // Posted in order: once the redraw came, the input would have been handled.
    EXPECT_TRUE(painter.recorder.WaitUntil([&] { return painter.redraws >= 1; }));
    EXPECT_EQ(TakeMessages(drain, WM_LBUTTONDOWN), 0);

    // A new border colour is drawn at once.
    const int before = [&] {
        // Read under the lock and after the display change has been handled, so the wait below
        // needs a further redraw and cannot be met by the earlier one.
        std::lock_guard<std::mutex> lock(painter.recorder.Lock());
        return painter.redraws;
    }();
    ASSERT_EQ(window.put_BorderColor(0x00FF00), S_OK);
    EXPECT_TRUE(painter.recorder.WaitUntil([&] { return painter.redraws > before; }));
    LONG color = 0;
    ASSERT_EQ(window.get_BorderColor(&color), S_OK);
    EXPECT_EQ(color, 0x00FF00);
    EXPECT_EQ(window.BorderColor(), static_cast<COLORREF>(0x00FF00));
}

TEST_F(VideoWindowTest, PaintingIsThePainters) {
    ASSERT_EQ(window.put_Visible(OATRUE), S_OK);
    // UpdateWindow sends WM_PAINT only when the update region is not empty, so the window is
    // invalidated first. Showing it may already have painted once, hence at least one and not
    // exactly one.
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    EXPECT_TRUE(painter.recorder.WaitUntil([&] { return painter.paints >= 1; }));
}

// ---------------------------------------------------------------- the window's end

TEST_F(VideoWindowTest, ClosingHidesItAndAbortsPlayback) {
    ASSERT_EQ(window.put_Visible(OATRUE), S_OK);
    // DefWindowProc would destroy the window on WM_CLOSE, so the window has to handle this message
    // itself to survive it.
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(site.WaitForEvent(EC_USERABORT));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_TRUE(IsWindow(hwnd)); // it stays until its renderer goes
}

TEST_F(VideoWindowTest, DestroyedWithItsOwnerItTellsAndEndsItsThread) {
    HWND owner = TestWindow();
    ASSERT_EQ(window.put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
    // Destroying a parent destroys its children too, even one that belongs to another thread, as
    // the video window does.
    DestroyWindow(owner);
    EXPECT_TRUE(site.WaitForEvent(EC_WINDOW_DESTROYED));
    // The ending is reported from the window's own thread, so it is waited for before the handle
    // is checked. After that the object behaves as if it had never been started: no handle, and
    // E_FAIL from calls that need one.
    EXPECT_TRUE(painter.recorder.WaitUntil([&] { return painter.threadEnds == 1; }));
    EXPECT_EQ(window.Window(), nullptr);
    EXPECT_EQ(window.put_Visible(OATRUE), E_FAIL);
    window.Stop(); // joins the ended thread
}

TEST_F(VideoWindowTest, StopsWhileAChildOfThisThreadsWindowAndStartsAgain) {
    // The window's destruction notifies its owner, whose thread is the one waiting to join.
    HWND owner = TestWindow();
    ASSERT_EQ(window.put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
    // Stop has to let messages sent to this thread through while it waits. Otherwise the window's
    // thread would wait for the owner to answer while the owner's thread waits for that thread to
    // end.
    window.Stop();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(IsWindow(owner));
    EXPECT_EQ(window.Window(), nullptr);
    EXPECT_TRUE(site.Events().empty()); // its renderer ended it: no event
    {
        std::lock_guard<std::mutex> lock(painter.recorder.Lock());
        // Checked without waiting, because the thread must have finished by the time Stop returns.
        EXPECT_EQ(painter.threadEnds, 1);
    }

    ASSERT_TRUE(window.Start(&painter, 200, 150));
    ASSERT_TRUE(IsWindow(window.Window()));
    // A literal has no length prefix as a real BSTR does, so the text has to be read up to its
    // terminating null.
    ASSERT_EQ(window.put_Caption(const_cast<BSTR>(L"Again")), S_OK);
    BSTR caption = nullptr;
    ASSERT_EQ(window.get_Caption(&caption), S_OK);
    EXPECT_EQ(std::wstring(caption), L"Again");
    // The caption comes back as a newly allocated string that the caller must free.
    SysFreeString(caption);
}

TEST_F(VideoWindowTest, LongCaptionsComeBackWhole) {
    // Longer than the usual fixed buffers of 256 or 512 characters, so a caption read into one of
    // those would come back cut short.
    const std::wstring longCaption(600, L'c');
    ASSERT_EQ(window.put_Caption(const_cast<BSTR>(longCaption.c_str())), S_OK);
    BSTR caption = nullptr;
    ASSERT_EQ(window.get_Caption(&caption), S_OK);
    EXPECT_EQ(std::wstring(caption), longCaption);
    SysFreeString(caption);
}

} // namespace videowindowtest

#endif // VEK_TEST_WITH_USER
