// Keys a user presses on playing media, through the window's own key path
// (the keyboard input, the accelerators of the message loop), on media whose
// picture tells its own time: the A-B points set on one spot make no loop,
// and a frame step after a pause moves the picture by one frame. Built when
// the playback engine and the skin are in the tree.

#if defined(VEK_MAINWND_TEST_ENGINE) && defined(VEK_MAINWND_TEST_SKIN)

#include "app/GlobalSetting.h"
#include "engine/SuiteFilters.h"
#include "platform/text/TextConv.h"
#include "platform/ui/AfxWin.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/MainWndTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace playback_keys_test {

using mainwndtest::PlayerMainWnd;
constexpr LONGLONG kSecond = 10000000;
constexpr LONGLONG kFrame = kSecond / 25;

class PlaybackKeys : public ::testing::Test {
protected:
    void SetUp() override {
        mainwndtest::UseEnglishTexts();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        vek::ui::testing::SetScriptedOnly(true);
        vek::ui::testing::ClearScript();
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        g_setting.bSeekbarThumbnailImg = 0;
        g_setting.bEnableThreadForOpening = 0;
        g_setting.bUseRecentFilePosition = 0;
        g_setting.bChangeWindowSize2 = 0;
        wnd = std::make_unique<PlayerMainWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        wnd->SetWindowPos(nullptr, 0, 0, 480, 360, SWP_NOZORDER | SWP_NOACTIVATE);
        wnd->ShowWindow(SW_SHOW);
        wnd->SetForegroundWindow();
        wnd->SetFocus();
    }
    void TearDown() override {
        if (wnd && wnd->m_hWnd) {
            wnd->RequestCloseMedia(TRUE);
            wnd->DestroyWindow();
        }
        wnd.reset();
        vek::ui::testing::ClearScript();
        FreeFilterModules();
    }

    // The program's message loop: what the accelerators take is not dispatched.
    template <class Pred> bool Pump(Pred done, DWORD limitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (AfxPreTranslateMessage(&msg)) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    void Wait(DWORD ms) {
        Pump([] { return false; }, ms);
    }
    // A key pressed and let go, with the text it types; `ctrl` held around it.
    void Press(UINT vk, const wchar_t* text, bool ctrl = false) {
        if (ctrl) vek::user::SendKey(VK_CONTROL, true);
        vek::user::SendKeyText(vk, true, text);
        vek::user::SendKeyText(vk, false, L"");
        if (ctrl) vek::user::SendKey(VK_CONTROL, false);
        Wait(50);
    }

    void Play(const std::string& path) {
        std::list<std::wstring> files{vek::text::Utf8ToWide(path)};
        wnd->ClearPlaylist();
        wnd->AddFileToPlaylist(files);
        ASSERT_TRUE(wnd->PlayPlaylistItemAt(0));
        ASSERT_TRUE(Pump([&] { return Graph() && Graph()->GetPlaybackState() == PlaybackPlaying; }, 60000))
            << "the media did not play";
        ASSERT_TRUE(wnd->errorBoxes.empty());
    }
    CGraphMain* Graph() { return wnd->Graph(); }
    LONGLONG Picture() { return mainwndtest::ShownPictureTime(wnd->GetVideoWnd()->m_hWnd); }
    // Waits (bounded) until the graph is paused and its picture, once it is
    // another than `before`, has stayed the same for a while; the picture then.
    LONGLONG SettledPicture(LONGLONG before = -2) {
        Pump([&] { return Picture() != before; }, 20000);
        LONGLONG last = -2;
        auto since = std::chrono::steady_clock::now();
        Pump(
            [&] {
                const LONGLONG now = Picture();
                if (now != last || Graph()->GetPlaybackState() != PlaybackPaused) {
                    last = now;
                    since = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(400);
            },
            20000);
        return last;
    }
    // Plays on until the position reaches `seconds`, and pauses with the space bar.
    void PauseAt(double seconds) {
        ASSERT_TRUE(Pump([&] { return Graph()->GetCurrentPosition() >= seconds * kSecond; }, 30000));
        Press(VK_SPACE, L" ");
        ASSERT_TRUE(Pump([&] { return Graph()->GetPlaybackState() == PlaybackPaused; }, 10000));
    }

    std::unique_ptr<PlayerMainWnd> wnd;
};

// ------------------------------------------------------------------ A-B points

// "[" and "]" on one paused spot (at the start of the file, or further on)
// give no stretch to repeat: the range runs to the end of the file and
// playback goes on, instead of the watch seeking back to A at every tick.
TEST_F(PlaybackKeys, RepeatPointsOnOneSpotMakeNoLoop) {
    const std::string path = mainwndtest::MakeTimedMedia("keys-repeat.mp4", 8, 25);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const struct {
        const char* name;
        double at; // seconds
        bool setA; // "[" before "]"
        std::wstring message;
    } cases[] = {
        {"A and B on one spot", 2.0, true, L"A-B Repeat: 00:00:02 ~ 00:00:08"},
        {"B alone at the start", 0.0, false, L"A-B Repeat: 00:00:00 ~ 00:00:08"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Play(path);
        PauseAt(0.5);
        ASSERT_TRUE(wnd->SeekTo(c.at, 0));
        SettledPicture();
        if (c.setA) Press(VK_OEM_4, L"[");
        Press(VK_OEM_6, L"]");
        EXPECT_EQ(wnd->m_strOsdLineShown, c.message);
        LONGLONG a = 0, b = 0;
        ASSERT_TRUE(wnd->GetRepeatRange(a, b));
        EXPECT_EQ(a, static_cast<LONGLONG>(c.at * kSecond));
        EXPECT_EQ(b, Graph()->GetDuration());
        // Played on, the position leaves the spot behind without a jump back.
        Press(VK_SPACE, L" ");
        LONGLONG furthest = 0;
        int jumpsBack = 0;
        Pump(
            [&] {
                const LONGLONG now = Graph()->GetCurrentPosition();
                if (now < furthest - kFrame) ++jumpsBack;
                furthest = std::max(furthest, now);
                return furthest >= (c.at + 2) * kSecond;
            },
            20000);
        EXPECT_GE(furthest, (c.at + 2) * kSecond) << "playback stayed at the spot";
        EXPECT_EQ(jumpsBack, 0);
        wnd->RequestCloseMedia(TRUE);
        Wait(100);
    }
}

// ------------------------------------------------------------------ frame step

// Paused while playing, each press of the frame-step key shows the next
// frame: the first press after the pause as well as the ones after it.
TEST_F(PlaybackKeys, FrameStepAfterPauseMovesOneFrame) {
    const std::string path = mainwndtest::MakeTimedMedia("keys-step.mp4", 8, 25);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Play(path);
        PauseAt(1.0 + round * 1.5);
        const LONGLONG paused = SettledPicture();
        ASSERT_GE(paused, 0);
        LONGLONG shown = paused;
        for (int step = 1; step <= 3; ++step) {
            Press('F', L"f");
            shown = SettledPicture(shown);
            EXPECT_EQ(shown, paused + step * kFrame) << "step " << step;
        }
        wnd->RequestCloseMedia(TRUE);
        Wait(100);
    }
}

} // namespace playback_keys_test

#endif
