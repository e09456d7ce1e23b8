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

} // namespace
} // namespace commandstest
