// Keys a user presses on playing media, through the window's own key path
// (the keyboard input, the accelerators of the message loop), on media whose
// picture tells its own time: the A-B points set on one spot make no loop, a
// frame step after a pause moves the picture by one frame, and a step back
// after steps by one frame back; a saved frame is named by the time of the
// frame it holds, a snapshot or a bookmark of a paused picture holds that
// picture and leaves it where it is, and a message comes and goes on a paused
// picture. Built when the playback engine and the skin are in the tree.

#if defined(VEK_MAINWND_TEST_ENGINE) && defined(VEK_MAINWND_TEST_SKIN)

#include "app/GlobalSetting.h"
#include "common/DibImage.h"
#include "dialogs/BookMarkList.h"
#include "lang/ResourceIds.h"
#include "mainwnd/Bookmarks.h"
#include "engine/SuiteFilters.h"
#include "platform/text/TextConv.h"
#include "platform/ui/AfxWin.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"
#include "skin/YXWindowMain.h"
#include "tests/common/TestWaitScale.h"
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

// ------------------------------------------------------------------ key-frame steps

// With "Move by Keyframe" on, a step forward (the right arrow, five seconds
// here) lands on the first key frame at or after its target, never short of
// it, and a step back (the left arrow) on the last one at or before its
// target; paused or playing. Key frames every four seconds.
TEST_F(PlaybackKeys, KeyFrameStepsGoAtLeastTheirLength) {
    g_setting.bSeekKeyframe = 1;
    g_setting.dwSeekValue1 = 5;
    const std::string path = mainwndtest::MakeTimedMedia("keys-keyframes.mp4", 20, 100);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const struct {
        const char* name;
        double from; // seconds
        bool playing;
        UINT key;
        double lands;
    } cases[] = {
        {"forward, paused", 1.0, false, VK_RIGHT, 8.0},
        {"forward, playing", 1.0, true, VK_RIGHT, 8.0},
        {"back, paused", 10.0, false, VK_LEFT, 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Play(path);
        PauseAt(0.5);
        ASSERT_TRUE(wnd->SeekTo(c.from, 0));
        SettledPicture();
        if (c.playing) {
            Press(VK_SPACE, L" ");
            ASSERT_TRUE(Pump([&] { return Graph()->GetPlaybackState() == PlaybackPlaying; }, 10000));
        }
        Press(c.key, L"");
        ASSERT_TRUE(Pump([&] { return std::llabs(Graph()->GetCurrentPosition() - c.from * kSecond) > kSecond; },
                         10000))
            << "the step did not move";
        const LONGLONG landed = Graph()->GetCurrentPosition();
        EXPECT_GE(landed, c.lands * kSecond - kFrame);
        EXPECT_LT(landed, c.lands * kSecond + (c.playing ? kSecond / 2 : kFrame));
        if (!c.playing) EXPECT_EQ(SettledPicture(), c.lands * kSecond);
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

// After steps forward, each press of the previous-frame key (Ctrl+,) shows
// the frame before: the first press as well as the next.
TEST_F(PlaybackKeys, StepBackAfterStepsMovesOneFrame) {
    const std::string path = mainwndtest::MakeTimedMedia("keys-step-back.mp4", 8, 25);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Play(path);
        PauseAt(1.0 + round * 1.5);
        LONGLONG shown = SettledPicture();
        ASSERT_GE(shown, 0);
        for (int step = 0; step < 3; ++step) {
            Press('F', L"f");
            shown = SettledPicture(shown);
        }
        const LONGLONG stepped = shown;
        for (int back = 1; back <= 2; ++back) {
            Press(VK_OEM_COMMA, L",", true);
            EXPECT_EQ(wnd->m_strOsdLineShown, L"Previous frame");
            shown = SettledPicture(shown);
            EXPECT_EQ(shown, stepped - back * kFrame) << "press " << back;
        }
        wnd->RequestCloseMedia(TRUE);
        Wait(100);
    }
}

// ------------------------------------------------------------------ saved frame

// The frame a file of Ctrl+E holds, from its two halves (-1: unreadable).
LONGLONG SavedPictureTime(const std::filesystem::path& file) {
    const mediatest::RunResult r = mediatest::Run(
        {"ffmpeg", "-v", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (r.exitCode != 0 || r.out.size() != 160u * 120u * 3) return -1;
    // The green of a pixel of the middle row, as the window's picture is read.
    auto luma = [&](int x) {
        return 16.0 + static_cast<uint8_t>(r.out[(60 * 160 + x) * 3 + 1]) * 219.0 / 255.0;
    };
    return mainwndtest::TimedPictureTime(luma(40), luma(120));
}

// Ctrl+E while playing and while paused: the file's name carries the time of
// the frame in its picture.
TEST_F(PlaybackKeys, SavedFrameIsNamedByItsFrame) {
    const std::string path = mainwndtest::MakeTimedMedia("keys-save.mp4", 8, 25);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::filesystem::path folder = std::filesystem::path(mediatest::TempDir()) / "keys-save-frames";
    const struct {
        const char* name;
        int format; // 0 BMP, 1 JPEG
        bool paused;
    } cases[] = {
        {"bmp playing", 0, false},
        {"bmp paused", 0, true},
        {"jpeg paused", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        g_setting.sVCapFolder = vek::text::Utf8ToWide(folder.string() + "/");
        g_setting.iVCapFormat = c.format;
        g_setting.iVCapFileNameRule = 0;
        g_setting.dwVCapQuality = 255;
        Play(path);
        if (c.paused) {
            PauseAt(2.0);
            SettledPicture();
        } else {
            ASSERT_TRUE(Pump([&] { return Graph()->GetCurrentPosition() >= 2 * kSecond; }, 30000));
        }
        Press('E', L"", true);
        std::vector<std::filesystem::path> files;
        Pump(
            [&] {
                files.clear();
                std::error_code error;
                for (const auto& e : std::filesystem::directory_iterator(folder, error))
                    if (e.is_regular_file() && e.file_size() > 0) files.push_back(e.path());
                return !files.empty();
            },
            10000);
        Wait(300); // a second file would have come by now
        files.clear();
        for (const auto& e : std::filesystem::directory_iterator(folder))
            files.push_back(e.path());
        ASSERT_EQ(files.size(), 1u);
        std::smatch match;
        const std::string name = files[0].filename().string();
        ASSERT_TRUE(std::regex_match(name, match, std::regex(R"(keys-save\.mp4_(\d{9})\.(bmp|jpg))")))
            << name;
        EXPECT_EQ(match[2].str(), c.format == 0 ? "bmp" : "jpg");
        const LONGLONG picture = SavedPictureTime(files[0]);
        ASSERT_GE(picture, 0) << name;
        EXPECT_EQ(std::stoll(match[1].str()), picture / 10000) << name;
        wnd->RequestCloseMedia(TRUE);
        Wait(100);
    }
    std::filesystem::remove_all(folder);
}

// The picture of a bookmark's thumbnail (-1: unreadable): the 80 x 60
// picture holds the whole frame, read as the window's picture is.
LONGLONG ThumbnailPictureTime(const std::wstring& text) {
    std::vector<BYTE> bytes = mainwnd::bookmarks::HexToBytes(text);
    bytes.push_back(0xFF); // the text leaves the end-of-image marker out
    bytes.push_back(0xD9);
    CDibImage picture;
    if (bytes.size() < 4 || !picture.LoadJpeg(bytes.data(), static_cast<DWORD>(bytes.size())) ||
        picture.width != 80 || picture.height != 60)
        return -1;
    auto luma = [&](int x) { return 16.0 + GetGValue(picture.GetPixel(x, 30)) * 219.0 / 255.0; };
    return mainwndtest::TimedPictureTime(luma(20), luma(60));
}

// A snapshot (Ctrl+E) and a bookmark of a paused picture hold the picture on
// the screen, and the picture stays where the user paused it (it was moved
// on, or played, to get a frame). The bookmark's picture is taken while the
// window goes on: the command returns before the frame is in, and the
// bookmark follows with it.
TEST_F(PlaybackKeys, APausedPictureIsTakenWhereItIs) {
    const std::string path = mainwndtest::MakeTimedMedia("keys-paused-take.mp4", 8, 25);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::filesystem::path folder = std::filesystem::path(mediatest::TempDir()) / "keys-paused-frames";
    const std::wstring media = vek::text::Utf8ToWide(path);
    g_setting.iVCapFileNameRule = 0;
    g_setting.dwVCapQuality = 255;
    g_setting.bAutoBookmarkName = 1;
    g_setting.bAddBookmarkThumbnail = 1;
    CBookMarkList& store = wnd->BookmarkStore();
    const struct {
        const char* name;
        int format;    // snapshot format; -1: a bookmark
        double pauseAt; // seconds
    } cases[] = {
        {"bmp snapshot", 0, 2.0},
        {"jpeg snapshot", 1, 3.3},
        {"bookmark", -1, 2.5},
        {"bookmark again", -1, 4.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        store.RemoveMedia(media);
        Play(path);
        PauseAt(c.pauseAt);
        const LONGLONG paused = SettledPicture();
        ASSERT_GE(paused, 0);
        LONGLONG taken = -1;
        if (c.format >= 0) {
            g_setting.sVCapFolder = vek::text::Utf8ToWide(folder.string() + "/");
            g_setting.iVCapFormat = c.format;
            Press('E', L"", true);
            std::vector<std::filesystem::path> files;
            Pump(
                [&] {
                    files.clear();
                    std::error_code error;
                    for (const auto& e : std::filesystem::directory_iterator(folder, error))
                        if (e.is_regular_file() && e.file_size() > 0) files.push_back(e.path());
                    return !files.empty();
                },
                10000);
            ASSERT_EQ(files.size(), 1u);
            Wait(300); // a file still being written is finished by now
            taken = SavedPictureTime(files[0]);
        } else {
            wnd->SendMessage(WM_COMMAND, ID_BM_ADD, 0);
            CBookMark* set = store.FindMedia(media);
            EXPECT_TRUE(!set || set->GetCount() == 0) << "the command waited for the picture";
            ASSERT_TRUE(Pump(
                [&] {
                    CBookMark* added = store.FindMedia(media);
                    return added && added->GetCount() == 1;
                },
                10000));
            const BMPage& page = *store.FindMedia(media)->GetPages()[0];
            EXPECT_NEAR(page.position, paused / 1e7, 0.05);
            taken = ThumbnailPictureTime(page.thumbnail);
        }
        EXPECT_EQ(taken, paused) << "the picture taken is not the one on the screen";
        EXPECT_EQ(SettledPicture(), paused) << "the paused picture moved";
        EXPECT_EQ(Graph()->GetPlaybackState(), PlaybackPaused);
        wnd->RequestCloseMedia(TRUE);
        Wait(100);
    }
    store.RemoveMedia(media);
    std::filesystem::remove_all(folder);
}

// ------------------------------------------------------------------ messages

// Bright pixels in the top quarter of the left two fifths of the video
// window, where the message is drawn: that part of the timed picture is its
// dark left half (kept clear of the middle, where the bright right half of a
// late frame in the second may reach once scaled), so they are the message's
// text.
int MessagePixels(HWND videoWindow) {
    std::shared_ptr<vek::user::WindowSurface> surface = vek::user::GetWindowSurface(videoWindow);
    if (!surface) return 0;
    auto lock = vek::user::LockSurfaces();
    if (surface->pixels.size() < static_cast<size_t>(surface->width) * surface->height) return 0;
    int count = 0;
    for (int y = 0; y < surface->height / 4; ++y)
        for (int x = 0; x < surface->width * 2 / 5; ++x) {
            const uint32_t p = surface->pixels[static_cast<size_t>(y) * surface->width + x];
            count += std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}) > 200;
        }
    return count;
}

// On a paused picture a message shows when it is set, and goes when its time
// is up, as it does while the picture moves: "[" gives its A-B message at once.
TEST_F(PlaybackKeys, AMessageShowsAndGoesOnAPausedPicture) {
    const std::string path = mainwndtest::MakeTimedMedia("keys-message.mp4", 8, 25);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    g_setting.msgKeepTime = 1000;
    Play(path);
    PauseAt(1.0);
    SettledPicture();
    const HWND video = wnd->GetVideoWnd()->m_hWnd;
    const DWORD bound = static_cast<DWORD>(vektest::ScaledWaitMs(10000));
    EXPECT_TRUE(Pump([&] { return MessagePixels(video) == 0; }, bound)) << "the pause's message stayed";
    Press(VK_OEM_4, L"[");
    EXPECT_TRUE(wnd->m_strOsdLineShown.rfind(L"A-B Repeat: ", 0) == 0) << vek::text::WideToUtf8(wnd->m_strOsdLineShown);
    EXPECT_TRUE(Pump([&] { return MessagePixels(video) > 50; }, bound)) << "the message did not show";
    EXPECT_TRUE(Pump([&] { return MessagePixels(video) == 0; }, bound)) << "the message stayed";
    EXPECT_EQ(Graph()->GetPlaybackState(), PlaybackPaused);
}

// ------------------------------------------------------------------ play rate

// The rate keys change the speed and the skin's rate text with it.
TEST_F(PlaybackKeys, RateKeysWriteTheSkinsRateText) {
    const std::string path = mainwndtest::MakeTimedMedia("keys-rate.mp4", 8, 25);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    Play(path);
    YXConBase* text = wnd->SkinControl(CID_SHOW_PLAY_RATE);
    ASSERT_NE(text, nullptr) << "the skin shows no rate";
    const struct {
        UINT key;
        const wchar_t* typed;
        const wchar_t* shown;
    } steps[] = {{'C', L"c", L"(1.1x)"}, {'C', L"c", L"(1.2x)"}, {'X', L"x", L"(1.1x)"}};
    for (const auto& step : steps) {
        Press(step.key, step.typed);
        EXPECT_EQ(text->GetTextRef(), step.shown);
    }
}

} // namespace playback_keys_test

#endif
