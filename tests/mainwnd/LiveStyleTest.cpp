// The subtitle and message settings a user changes while a file plays (the
// position keys, the preference pages) move what the renderer's presenter
// draws over the picture at once, not only from the next file: read on the
// picture the presenter puts into the video window. Built when the playback
// engine is in the tree.

#ifdef VEK_MAINWND_TEST_ENGINE

#include "app/GlobalSetting.h"
#include "engine/GraphMain.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "filters/yrf/IVMRAllocatorPresenter.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "tests/common/TestWaitScale.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/MainWndTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace live_style_test {

using mainwndtest::PlayerMainWnd;
using mainwndtest::PumpUntilTrue;

// Where pixels of one colour lie in the video window: their count and the
// mean row as a share of the height.
struct Ink {
    int count = 0;
    double row = 0;
    int height = 0; // rows from the first to the last
};

enum class Colour { White, Red };

Ink InkOf(HWND window, Colour colour) {
    Ink ink;
    std::shared_ptr<vek::user::WindowSurface> surface = vek::user::GetWindowSurface(window);
    if (!surface) return ink;
    auto lock = vek::user::LockSurfaces();
    if (surface->height < 1 || surface->pixels.size() < static_cast<size_t>(surface->width) * surface->height)
        return ink;
    long long rows = 0;
    int top = surface->height, bottom = -1;
    for (int y = 0; y < surface->height; ++y)
        for (int x = 0; x < surface->width; ++x) {
            const uint32_t p = surface->pixels[static_cast<size_t>(y) * surface->width + x];
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            const bool hit =
                colour == Colour::White ? r > 200 && g > 200 && b > 200 : r > 200 && g < 60 && b < 60;
            if (!hit) continue;
            ++ink.count;
            rows += y;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    // No ink is nowhere.
    ink.height = bottom - top + 1;
    ink.row = ink.count ? static_cast<double>(rows) / ink.count / surface->height : -1;
    return ink;
}

class LiveStyle : public ::testing::Test {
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
        g_setting.bEnableThreadForOpening = 0;
        g_setting.bUseRecentFilePosition = 0;
        g_setting.bChangeWindowSize2 = 0;
        g_setting.bSubAutoSize = 0;
        g_setting.bMsgAutoSize = 0;
        g_setting.msgKeepTime = 600000;
        // Subtitles white at the bottom, messages red at the top.
        g_setting.subDrawType = 1;
        g_setting.msgDrawType = 1;
        g_setting.msgFontStyle.Color[0] = RGB(255, 0, 0);
        g_setting.msgFontStyle.Size = 14;
        wnd = std::make_unique<PlayerMainWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        wnd->SetWindowPos(nullptr, 0, 0, 480, 360, SWP_NOZORDER | SWP_NOACTIVATE);
        wnd->ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        if (wnd && wnd->m_hWnd) {
            wnd->RequestCloseMedia(TRUE);
            wnd->DestroyWindow();
        }
        wnd.reset();
        FreeFilterModules();
    }

    std::unique_ptr<PlayerMainWnd> wnd;
};

// A black clip with a subtitle file of the same name, one line all along.
std::string MakeSubtitledBlackClip() {
    const std::string path = mediatest::MakeMedia(
        "live-style.mp4", {"-f", "lavfi", "-i", "color=c=black:size=320x240:rate=25:duration=120", "-c:v",
                           "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25"});
    if (path.empty()) return path;
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    std::ofstream(std::filesystem::path(path).replace_extension(".srt"))
        << "1\n00:00:00,000 --> 00:05:00,000\nWWWWWW MMMMMM\n\n";
    return path;
}

TEST_F(LiveStyle, PositionsAndFontReachThePresentersPictureWhilePlaying) {
    const std::string path = MakeSubtitledBlackClip();
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    std::list<std::wstring> files{vek::text::Utf8ToWide(path)};
    wnd->AddFileToPlaylist(files);
    ASSERT_TRUE(wnd->PlayPlaylistItemAt(0));
    const DWORD bound = 10000;
    ASSERT_TRUE(PumpUntilTrue(
        [&] { return wnd->Graph() && wnd->Graph()->GetPlaybackState() == PlaybackPlaying; }, 60000))
        << "the media did not play";
    CGraphMain* graph = wnd->Graph();
    PresenterPtr presenter = graph->GetPresenter();
    ASSERT_TRUE(presenter) << "no presenter shows the video";
    const HWND video = wnd->GetVideoWnd()->m_hWnd;

    // The subtitle starts at the bottom; the position key's setter moves it up.
    ASSERT_TRUE(PumpUntilTrue([&] { return InkOf(video, Colour::White).count > 50; }, bound))
        << "the subtitle does not show";
    EXPECT_GT(InkOf(video, Colour::White).row, 0.6);
    wnd->SetSubtitlePosition(-1, 15, TRUE);
    EXPECT_TRUE(PumpUntilTrue(
        [&] {
            const Ink ink = InkOf(video, Colour::White);
            return ink.count > 50 && ink.row < 0.4;
        },
        bound))
        << "the subtitle stayed where it was, at " << InkOf(video, Colour::White).row;

    // The message starts at the top; its position and a larger font show at once.
    wnd->SetSubtitlePosition(-1, 90, FALSE);
    wnd->ShowOsdMessage(0, L"%s", L"MMMM");
    ASSERT_TRUE(PumpUntilTrue([&] { return InkOf(video, Colour::Red).count > 20; }, bound))
        << "the message does not show";
    const Ink before = InkOf(video, Colour::Red);
    EXPECT_LT(before.row, 0.4);
    wnd->SetMessagePosXY(-1, 85);
    EXPECT_TRUE(PumpUntilTrue(
        [&] {
            const Ink ink = InkOf(video, Colour::Red);
            return ink.count > 20 && ink.row > 0.6;
        },
        bound))
        << "the message stayed where it was, at " << InkOf(video, Colour::Red).row;
    SFontStyle larger = g_setting.msgFontStyle;
    larger.Size = 40;
    EXPECT_TRUE(wnd->SetMessageFont(&larger));
    EXPECT_TRUE(PumpUntilTrue([&] { return InkOf(video, Colour::Red).height > before.height * 2; }, bound))
        << "the message kept its size: " << InkOf(video, Colour::Red).height << " rows against "
        << before.height;

    // Margins and spacing reach the presenter too.
    wnd->SetSubtitleMargins(7, 9);
    wnd->SetMessageMarginXY(5, -1);
    wnd->SetMessageSpacing(3, 4);
    int value[5] = {-1, -1, -1, -1, -1};
    presenter->getSubMarginX(&value[0]);
    presenter->getSubMarginY(&value[1]);
    presenter->getMsgMarginX(&value[2]);
    presenter->getMsgSpaceChar(&value[3]);
    presenter->getMsgSpaceLine(&value[4]);
    EXPECT_EQ(std::vector<int>(value, value + 5), (std::vector<int>{7, 9, 5, 3, 4}));

    // A change of render mode hands the 3D pair to whichever draws the subtitles.
    g_setting.n3DSubMode = 0;
    g_setting.b3DSubSideBySide = 0;
    presenter->set3DSubtitleMode(TRUE, TRUE);
    wnd->SetSubtitleRenderMode(1);
    BOOL on = TRUE, sideBySide = TRUE;
    ASSERT_EQ(presenter->get3DSubtitleMode(&on, &sideBySide), S_OK);
    EXPECT_FALSE(on);
    EXPECT_FALSE(sideBySide);
}

} // namespace live_style_test

#endif // VEK_MAINWND_TEST_ENGINE
