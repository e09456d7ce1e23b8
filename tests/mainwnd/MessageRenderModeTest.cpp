// Where the on-screen message is drawn, switched by the message-mode command
// while a file plays through the real engine: into the picture by the decoder
// filter, over the video by the renderer's presenter and the video window, or
// by the layered window (every layer of the graph off). Built when the
// playback engine is in the tree.

#ifdef VEK_MAINWND_TEST_ENGINE

#include "app/GlobalSetting.h"
#include "engine/GraphMain.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "filters/yrf/IVMRAllocatorPresenter.h"
#include "filters/yvf/IYvf.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OpenMediaSrc.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/MainWndTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace message_render_mode_test {

using mainwndtest::EngineMainWnd;

class MessageRenderMode : public ::testing::Test {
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
        g_setting.bActiveMsg = 1;
        g_setting.msgDrawType = 0;
        g_setting.n3DSubMode = 1;
        g_setting.b3DSubSideBySide = 1;
        path = mainwndtest::MakeBarsAndTone("message-mode.mkv", 4);
        if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        wnd = std::make_unique<EngineMainWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        if (!wnd->GetVideoWnd()->m_hWnd)
            ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 640, 360}));
    }
    void TearDown() override {
        if (wnd) {
            wnd->RequestCloseMedia(TRUE);
            if (wnd->m_hWnd) wnd->DestroyWindow();
            wnd.reset();
        }
        FreeFilterModules();
    }

    std::string path;
    std::unique_ptr<EngineMainWnd> wnd;
};

TEST_F(MessageRenderMode, TheCommandMovesTheMessageBetweenFilterPresenterAndLayeredWindow) {
    auto* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(path);
    wnd->OpenMedia(request);
    ASSERT_EQ(wnd->openResult.load(), 0);
    CGraphMain* graph = wnd->GetGraph();
    ASSERT_NE(graph, nullptr);
    PresenterPtr presenter = graph->GetPresenter();
    ASSERT_TRUE(presenter) << "no presenter shows the video";
    vek::ComPtr<IBaseFilter> filter = graph->GetVideoFilter();
    vek::ComPtr<IYvf> yvf;
    ASSERT_TRUE(filter);
    filter->QueryInterface(IID_IYvf, reinterpret_cast<void**>(yvf.GetAddressOf()));
    ASSERT_TRUE(yvf);
    CVideoWnd* video = wnd->GetVideoWnd();
    struct Layers {
        int filter, presenter, window;
        bool operator==(const Layers&) const = default;
    };
    auto layers = [&] {
        int inFilter = -1;
        BOOL inPresenter = -1;
        yvf->getMsgActive(&inFilter);
        presenter->getMsgActive(&inPresenter);
        return Layers{inFilter, inPresenter, video->IsMessageActive() ? 1 : 0};
    };
    auto command = [&] { wnd->SendMessage(WM_COMMAND, IDC_TOGGLE_MESSAGE_TYPE, 0); };

    command(); // over the video
    EXPECT_EQ(g_setting.msgDrawType, 1);
    EXPECT_EQ(layers(), (Layers{0, 1, 1}));
    BOOL on = FALSE, sideBySide = FALSE;
    ASSERT_EQ(presenter->get3DSubtitleMode(&on, &sideBySide), S_OK);
    EXPECT_TRUE(on);
    EXPECT_TRUE(sideBySide);
    command(); // the layered window
    EXPECT_EQ(g_setting.msgDrawType, 2);
    EXPECT_EQ(layers(), (Layers{0, 0, 0}));
    command(); // into the picture
    EXPECT_EQ(g_setting.msgDrawType, 0);
    EXPECT_EQ(layers(), (Layers{1, 0, 0}));
    // Messages switched off stay off in every mode.
    g_setting.bActiveMsg = 0;
    command();
    EXPECT_EQ(layers(), (Layers{0, 0, 0}));
}

} // namespace message_render_mode_test

#endif // VEK_MAINWND_TEST_ENGINE
