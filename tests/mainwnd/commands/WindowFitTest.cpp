// Fitting the window to the video (not for a one-pixel difference, not with
// the ratio free), and minimising with a pause.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "lang/ResourceIds.h"

namespace commandstest {
namespace {

class WindowFitTest : public CommandsFixture {
protected:
    void Command(int id) { wnd->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
};

TEST_F(WindowFitTest, FitMovesOnlyForARealDifference) {
    HandlerWnd& w = Create();
    w.ShowWindow(SW_SHOWNORMAL);
    w.MoveWindow(100, 100, 400, 300, TRUE);
    CRect start;
    w.GetWindowRect(&start);
    struct Row {
        int keepRatio;
        bool fitOk;
        int width, height; // of the fitted rectangle
        bool moves;
    };
    const Row rows[] = {
        {1, true, start.Width() + 1, start.Height() + 40, false}, // one pixel wider: rounding
        {1, true, start.Width() + 40, start.Height() - 1, false},
        {1, false, start.Width() + 40, start.Height() + 40, false},
        {0, true, start.Width() + 40, start.Height() + 40, false}, // the ratio is not kept
        {1, true, start.Width() + 40, start.Height() + 30, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.keepRatio << " " << r.width << "x" << r.height);
        w.MoveWindow(start.left, start.top, start.Width(), start.Height(), TRUE);
        g_setting.nKeepRatio = r.keepRatio;
        w.fitResult = r.fitOk;
        w.fitted = RECT{start.left, start.top, start.left + r.width, start.top + r.height};
        w.osd.clear();
        Command(ID_SIZE_TOFIT);
        CRect now;
        w.GetWindowRect(&now);
        EXPECT_EQ(now.Width(), r.moves ? r.width : start.Width());
        EXPECT_EQ(now.Height(), r.moves ? r.height : start.Height());
        if (r.moves) {
            // A resized window first tells its new video size.
            ASSERT_EQ(w.osd.size(), 2u);
            EXPECT_EQ(w.osd[0].rfind(L"Playback Window Size: ", 0), 0u);
            EXPECT_EQ(w.osd[1], L"Fit to video input");
        } else {
            EXPECT_EQ(w.osd, std::vector<std::wstring>{L"Fit to video input"});
        }
    }
}

TEST_F(WindowFitTest, MinimiseAndPause) {
    HandlerWnd& w = Create();
    w.ShowWindow(SW_SHOWNORMAL);
    w.hasGraph = true;
    w.playbackState = 4;
    g_setting.bEnableMinimizePause = 0; // paused whatever this says
    Command(1301);
    EXPECT_TRUE(w.IsIconic());
    EXPECT_TRUE(w.Has(L"GraphPlay 0"));
    w.ShowWindow(SW_RESTORE);
    w.calls.clear();
    w.playbackState = 3;
    Command(1301);
    EXPECT_FALSE(w.Has(L"GraphPlay 0"));
}

// A step in size (the skin's resize command, the channel panel's width) never
// takes the window below the skin's smallest size or beyond the work area
// (1920 x 1040 here), and a window against the work area's right or bottom
// side keeps that side where it is.
TEST_F(WindowFitTest, GrowingByAStepKeepsTheSmallestSizeAndTheWorkAreasSides) {
    HandlerWnd& w = Create();
    w.ShowWindow(SW_SHOWNORMAL);
    g_setting.nScreenMode = 0;
    w.m_skinGeometry.minSize = SIZE{300, 200};
    struct Row {
        const char* name;
        RECT start;
        int dx, dy;
        RECT expected;
    };
    const Row rows[] = {
        {"larger", {100, 100, 500, 400}, 60, 40, {100, 100, 560, 440}},
        {"floor", {100, 100, 500, 400}, -500, -500, {100, 100, 400, 300}},
        {"on the right side", {1520, 100, 1920, 400}, -100, 0, {1620, 100, 1920, 400}},
        {"on the bottom side", {100, 740, 500, 1040}, 0, -100, {100, 840, 500, 1040}},
        {"beyond the work area", {100, 100, 500, 400}, 3000, 2000, {0, 0, 1920, 1040}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        w.MoveWindow(r.start.left, r.start.top, r.start.right - r.start.left, r.start.bottom - r.start.top,
                     TRUE);
        w.ResizeMainWindowBy(r.dx, r.dy);
        CRect now;
        w.GetWindowRect(&now);
        EXPECT_TRUE(now.left == r.expected.left && now.top == r.expected.top &&
                    now.right == r.expected.right && now.bottom == r.expected.bottom)
            << now.left << "," << now.top << "," << now.right << "," << now.bottom;
    }
}

// The window's own moves land where they are put: the edges its snapper knows
// from the user's last drag (another window here, 5 pixels away) do not pull
// a move by the pan-and-scan window commands onto them.
TEST_F(WindowFitTest, OwnMovesAreNotSnappedOntoTheEdgesOfTheLastDrag) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"VekTestSnapNeighbour";
    RegisterClassW(&wc);
    HWND neighbour = CreateWindowExW(0, wc.lpszClassName, L"neighbour", WS_POPUP | WS_VISIBLE, 100, 100, 300,
                                     300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(neighbour, nullptr);
    HandlerWnd& w = Create();
    w.ShowWindow(SW_SHOWNORMAL);
    g_setting.nScreenMode = 0;
    w.m_skinGeometry.minSize = SIZE{100, 100};
    w.MoveWindow(600, 100, 300, 200, TRUE);
    // A drag of the user's, which learns the edges around.
    w.SendMessage(WM_ENTERSIZEMOVE, 0, 0);
    w.SendMessage(WM_EXITSIZEMOVE, 0, 0);
    // Moved by a geometry record to 5 pixels right of the neighbour.
    SWindowGeometry record;
    ASSERT_EQ(w.CBaseWnd::GetWindowGeometry(&record), 1);
    record.x = 405;
    record.y = 150;
    ASSERT_EQ(w.CBaseWnd::MoveWindowByGeometry(&record), 1);
    CRect now;
    w.GetWindowRect(&now);
    EXPECT_EQ(now.left, 405);
    EXPECT_EQ(now.top, 150);
    // Moves by anything else still snap: the snapper is not left suspended.
    w.SetWindowPos(nullptr, 408, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    w.GetWindowRect(&now);
    EXPECT_EQ(now.left, 400) << "the snapper was left suspended";
    DestroyWindow(neighbour);
}

} // namespace
} // namespace commandstest
