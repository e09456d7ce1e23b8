// The graph thread with the real file graph and video window: media opened on
// the graph thread plays while the UI thread asks for a filter refresh there.
// The graph thread reaches the video window (a window of the UI thread) during
// the refresh, so the UI thread's wait must serve those calls. Built when the
// playback engine is in the tree.

#ifdef VEK_MAINWND_TEST_ENGINE

#include "app/GlobalSetting.h"
#include "engine/CheckMediaFormat.h"
#include "engine/GraphStandard.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "mainwnd/BaseWnd.h"
#include "mainwnd/GraphThread.h"
#include "mainwnd/OpenMediaSrc.h"
#include "platform/core/Thread.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "tests/common/TestWaitScale.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/MainWndTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace graphthread_engine_test {

using mainwndtest::EngineMainWnd;
using mainwndtest::PumpUntil;
using mainwndtest::PumpUntilTrue;


class GraphThreadEngine : public ::testing::Test {
protected:
    void SetUp() override {
        mainwndtest::UseEnglishTexts();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        g_setting.bSeekbarThumbnailImg = 0;
        // Long enough to be still playing when the refresh comes.
        path = mainwndtest::MakeBarsAndTone("mainwnd-graph-thread.mp4", 20);
        if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        wnd = std::make_unique<EngineMainWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        wnd->SetWindowPos(nullptr, 0, 0, 480, 360, SWP_NOZORDER | SWP_NOACTIVATE);
        // The skin makes the video window when it loads; without a skin the test does.
        if (!wnd->GetVideoWnd()->m_hWnd) {
            ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 480, 360}));
        }
        ASSERT_TRUE(wnd->HasGraphThread());
    }
    void TearDown() override {
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd.reset();
        // The filter modules stay loaded until the program's end.
        FreeFilterModules();
    }
    void OpenOnGraphThread() {
        auto* request = new COpenMediaSrc;
        request->m_strPath = vek::text::Utf8ToWide(path);
        ASSERT_TRUE(wnd->PostOpenToGraphThread(request));
        ASSERT_TRUE(PumpUntil(wnd->openDone, 60000)) << "the open on the graph thread did not end";
        ASSERT_EQ(wnd->openResult.load(), 0);
        ASSERT_EQ(wnd->openThread.load(), wnd->m_dwGraphThreadId);
    }

    std::string path;
    std::unique_ptr<EngineMainWnd> wnd;
};

TEST_F(GraphThreadEngine, RefreshWhileGraphThreadMediaPlaysRunsThereAndPlayingGoesOn) {
    OpenOnGraphThread();
    CGraphMain* graph = wnd->GetGraph();
    ASSERT_EQ(graph, static_cast<CGraphMain*>(wnd->m_graphFile));
    ASSERT_TRUE(PumpUntilTrue([&] { return graph->GetPlaybackState() == PlaybackPlaying; }, 30000));
    ASSERT_TRUE(graph->GetVideoFilter());

    const int layoutsBefore = wnd->layoutUpdates;
    // Handed to the graph thread, which rebuilds the filter there.
    wnd->RefreshFilterWhereOpened(true);
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->refreshThread.load() != 0; }, 10000));
    EXPECT_EQ(wnd->refreshThread.load(), wnd->m_dwGraphThreadId);
    // The layout follows on the UI thread, by the posted notice.
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->layoutUpdates > layoutsBefore; }, 10000));
    EXPECT_EQ(wnd->layoutThread.load(), wnd->m_dwUiThreadId);

    EXPECT_TRUE(graph->GetVideoFilter());
    EXPECT_EQ(graph->GetPlaybackState(), PlaybackPlaying);
    const LONGLONG at = graph->GetCurrentPosition();
    EXPECT_TRUE(PumpUntilTrue([&] { return graph->GetCurrentPosition() > at; }, 30000))
        << "playing did not go on after the refresh";
}

// A rebuild that hangs on the graph thread (a filter that does not stop):
// the window does not wait for it, and the layout follows once it ends
// (before, the window waited for it without a bound).
TEST_F(GraphThreadEngine, ARefreshThatHangsOnTheGraphThreadHoldsUpNothing) {
    OpenOnGraphThread();
    CGraphMain* graph = wnd->GetGraph();
    ASSERT_TRUE(PumpUntilTrue([&] { return graph->GetPlaybackState() == PlaybackPlaying; }, 30000));
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> entered{false};
    wnd->beforeRefresh = [&] {
        entered = true;
        WaitForSingleObject(release, vektest::ScaledWaitMs(10000));
    };
    const int layoutsBefore = wnd->layoutUpdates;
    const auto asked = std::chrono::steady_clock::now();
    wnd->RefreshFilterWhereOpened(true);
    EXPECT_LE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_TRUE(PumpUntilTrue([&] { return entered.load(); }, 10000));
    SetEvent(release);
    EXPECT_TRUE(PumpUntilTrue([&] { return wnd->layoutUpdates > layoutsBefore; }, 10000));
    wnd->beforeRefresh = nullptr;
    CloseHandle(release);
    EXPECT_EQ(graph->GetPlaybackState(), PlaybackPlaying);
}

TEST_F(GraphThreadEngine, MediaOpenedOnTheUiThreadRefreshesThereThoughTheGraphThreadRuns) {
    COpenMediaSrc* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(path);
    wnd->OpenMedia(request);
    ASSERT_EQ(wnd->openResult.load(), 0);
    CGraphMain* graph = wnd->GetGraph();
    ASSERT_TRUE(PumpUntilTrue([&] { return graph->GetPlaybackState() == PlaybackPlaying; }, 30000));
    const int layoutsBefore = wnd->layoutUpdates;
    wnd->RefreshFilterWhereOpened(true);
    EXPECT_EQ(wnd->refreshThread.load(), wnd->m_dwUiThreadId);
    // The layout was recomputed at once, with no notice to wait for.
    EXPECT_GT(wnd->layoutUpdates.load(), layoutsBefore);
    EXPECT_EQ(graph->GetPlaybackState(), PlaybackPlaying);
}

TEST_F(GraphThreadEngine, DestroyingWhilePlayingClosesOnTheGraphThreadAndEndsIt) {
    OpenOnGraphThread();
    CGraphMain* graph = wnd->GetGraph();
    ASSERT_TRUE(PumpUntilTrue([&] { return graph->GetPlaybackState() == PlaybackPlaying; }, 30000));
    ASSERT_TRUE(wnd->DestroyWindow());
    EXPECT_FALSE(wnd->HasGraphThread());
    EXPECT_EQ(wnd->GetGraph(), nullptr);
    EXPECT_FALSE(wnd->m_graphFile->HasGraph());
    EXPECT_EQ(wnd->m_graphFile->GetPlaybackState(), PlaybackClosed);
}

TEST_F(GraphThreadEngine, TheEndOfRealMediaRunsTheActionAfterPlayback) {
    const std::string shortPath = mainwndtest::MakeBarsAndTone("mainwnd-short.mp4", 2);
    ASSERT_FALSE(shortPath.empty());
    g_setting.nShutdownMode = 3; // close the player after this file
    auto* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(shortPath);
    wnd->OpenMedia(request);
    ASSERT_EQ(wnd->openResult.load(), 0);
    const HWND hwnd = wnd->m_hWnd;
    EXPECT_TRUE(PumpUntilTrue([&] { return !IsWindow(hwnd); }, 30000)) << "the end of the media did not close the window";
    EXPECT_EQ(g_setting.nShutdownMode, 0);
}

} // namespace graphthread_engine_test

#endif // VEK_MAINWND_TEST_ENGINE
