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
#include "tests/mainwnd/MainWndTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

namespace graphthread_engine_test {

// The open and close paths are not this window's part: a small stand-in opens
// the request's file in the file graph and plays it, on the thread it is
// called on, as the open path does for media opened on the graph thread.
class EngineMainWnd : public CBaseWnd {
public:
    std::atomic<int> openResult{-100};
    std::atomic<DWORD> openThread{0};
    std::atomic<DWORD> refreshThread{0};
    std::atomic<DWORD> layoutThread{0};
    std::atomic<int> layoutUpdates{0};
    HANDLE openDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    ~EngineMainWnd() override { CloseHandle(openDone); }

    void OpenMedia(COpenMediaSrc* request) override {
        std::unique_ptr<COpenMediaSrc> owned(request);
        openThread = GetCurrentThreadId();
        m_bOpenOnGraphThread = GetCurrentThreadId() != m_dwUiThreadId;
        m_iMediaLoadState = 1;
        bool network = false;
        const int code = CheckMediaFormat(request->m_strPath, &network);
        int result = -1;
        if (m_graphFile->CreateGraph(code, m_wndVideo, this)) {
            result = m_graphFile->OpenMedia(request->m_strPath.c_str(), 0);
            if (result == 0 && FAILED(m_graphFile->Play(true))) result = -2;
        }
        m_iMediaLoadState = result == 0 ? 2 : 3;
        openResult = result;
        SetEvent(openDone);
    }
    void CloseMedia(int) override {
        m_graphFile->CloseGraph();
        m_iMediaLoadState = 0;
        m_bOpenOnGraphThread = 0;
    }
    void RequestCloseMedia(BOOL) override {
        if (m_bOpenOnGraphThread && RunOnGraphThread(WM_GRAPHTHREAD_CLOSE, 1)) return;
        CloseMedia(1);
    }
    void RefreshVideoFilter() override {
        refreshThread = GetCurrentThreadId();
        CBaseWnd::RefreshVideoFilter();
    }
    void UpdateVideoLayout() override {
        layoutThread = GetCurrentThreadId();
        ++layoutUpdates;
        CBaseWnd::UpdateVideoLayout();
    }
};

// Serves this thread's messages until the event is set or the limit passes.
bool PumpUntil(HANDLE event, DWORD limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        MsgWaitForMultipleObjects(1, &event, FALSE, 20, QS_ALLINPUT);
    }
}

template <class Pred>
bool PumpUntilTrue(Pred pred, DWORD limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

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
        // Long enough to be still playing when the refresh comes, made a while
        // ago (a file written just now counts as still growing).
        path = mediatest::MakeMedia("mainwnd-graph-thread.mp4",
                                    {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=20", "-f", "lavfi",
                                     "-i", "sine=frequency=440:sample_rate=44100:duration=20", "-c:v", "libx264",
                                     "-preset", "ultrafast", "-g", "25", "-c:a", "aac", "-shortest"});
        if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        std::filesystem::last_write_time(path,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        wnd = std::make_unique<EngineMainWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        wnd->SetWindowPos(nullptr, 0, 0, 480, 360, SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 480, 360}));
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
    // Returns only when the graph thread has rebuilt the filter; the graph
    // thread's calls into the video window are served meanwhile.
    wnd->RefreshFilterWhereOpened(true);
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

} // namespace graphthread_engine_test

#endif // VEK_MAINWND_TEST_ENGINE
