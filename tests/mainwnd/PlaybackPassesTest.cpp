// The window playing media whose picture tells its own time, as a user meets
// it: a click on the seek bar shows the frame at the spot clicked (ffmpeg's
// own frame there) with key-frame seeking off, and the key frame before it
// with key-frame seeking on, and the position, the seek bar and the time text
// say the same; every repeat mode starts the next pass at its start with its
// picture; and the time text turns with the picture's whole second. Built
// when the playback engine and the skin are in the tree.

#if defined(VEK_MAINWND_TEST_ENGINE) && defined(VEK_MAINWND_TEST_SKIN)

#include "app/GlobalSetting.h"
#include "engine/SuiteFilters.h"
#include "lang/ResourceIds.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"
#include "skin/YXConSlider.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/MainWndTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace playback_passes_test {

using mainwndtest::PlayerMainWnd;
using mainwndtest::PumpUntilTrue;
constexpr LONGLONG kSecond = 10000000;
constexpr LONGLONG kFrame = kSecond / 25;

class PlaybackPasses : public ::testing::Test {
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
        if (!wnd->GetVideoWnd()->m_hWnd) {
            ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 480, 360}));
        }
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

    // Puts the files in the playlist and plays the first, as a user dropping them would.
    void Play(const std::vector<std::string>& paths) {
        std::list<std::wstring> files;
        for (const std::string& p : paths)
            files.push_back(vek::text::Utf8ToWide(p));
        wnd->ClearPlaylist();
        wnd->AddFileToPlaylist(files);
        ASSERT_TRUE(wnd->PlayPlaylistItemAt(0));
        ASSERT_TRUE(PumpUntilTrue(
            [&] { return wnd->Graph() && wnd->Graph()->GetPlaybackState() == PlaybackPlaying; }, 60000))
            << "the media did not play";
        ASSERT_TRUE(wnd->errorBoxes.empty());
        // The main tick has given the seek bar its range.
        auto* seekBar = wnd->SkinControlAs<YXConSlider>(mainwnd::kSkinSeekSlider);
        ASSERT_NE(seekBar, nullptr);
        ASSERT_TRUE(PumpUntilTrue([&] { return seekBar->maximum > 0; }, 30000));
    }
    CGraphMain* Graph() { return wnd->Graph(); }
    HWND VideoWindow() { return wnd->GetVideoWnd()->m_hWnd; }
    // Waits (bounded) until every renderer holds a picture of the current segment.
    bool Settled() {
        vek::ComPtr<IMediaControl> control;
        if (!Graph() || FAILED(Graph()->GetGraph()->QueryInterface(
                            IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()))))
            return false;
        for (int i = 0; i < 400; ++i) {
            OAFilterState state = State_Stopped;
            if (control->GetState(50, &state) == S_OK) return true;
            PumpUntilTrue([] { return false; }, 1);
        }
        return false;
    }
    // The whole seconds of the position text ("hh:mm:ss"); -1 when unreadable.
    int TextSeconds() {
        std::wstring text = wnd->SkinText(305);
        if (text.size() < 8) text = wnd->SkinText(304);
        int h = 0, m = 0, s = 0;
        if (text.size() < 8 || std::swscanf(text.c_str(), L"%d:%d:%d", &h, &m, &s) != 3) return -1;
        return h * 3600 + m * 60 + s;
    }
    // A click of the left button on the seek bar where it stands for `seconds`.
    void ClickSeekBar(int seconds) {
        auto* seekBar = wnd->SkinControlAs<YXConSlider>(mainwnd::kSkinSeekSlider);
        ASSERT_NE(seekBar, nullptr);
        RECT r{};
        seekBar->GetScreenRect(&r);
        const int middle = (r.bottom - r.top) / 2;
        int x = -1;
        for (int i = 0; i < r.right - r.left && x < 0; ++i)
            if (seekBar->PosFromPoint(i, middle) == seconds) x = i;
        ASSERT_GE(x, 0) << "no point of the seek bar stands for " << seconds << " s";
        const POINT at{r.left + x, r.top + middle};
        vek::user::SendMouseMove(at);
        vek::user::SendMouseButton(at, 1, true);
        vek::user::SendMouseButton(at, 1, false);
        PumpUntilTrue([] { return false; }, 50);
    }

    std::unique_ptr<PlayerMainWnd> wnd;
};

// ------------------------------------------------------------------ seek bar

struct SeekCase {
    const char* name;
    int keyFrameSetting; // "Move by Keyframe"
    bool playing;
};

class SeekBarClick : public PlaybackPasses, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(SeekBarClick, ShowsTheFrameAtTheSpotOrTheKeyFrameBefore) {
    const SeekCase& c = GetParam();
    // Key frames at 0 and 10 s only.
    const std::string path = mainwndtest::MakeTimedMedia("passes-sparse.mp4", 16, 250);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    g_setting.bSeekKeyframe = c.keyFrameSetting;
    Play({path});
    if (!c.playing) {
        ASSERT_TRUE(wnd->GraphPlay(false));
        ASSERT_TRUE(Settled());
    }
    constexpr int kTarget = 13;
    ClickSeekBar(kTarget);
    ASSERT_TRUE(Settled());
    if (c.playing) {
        ASSERT_TRUE(wnd->GraphPlay(false));
        ASSERT_TRUE(Settled());
    }
    const LONGLONG shown = mainwndtest::ShownPictureTime(VideoWindow());
    ASSERT_GE(shown, 0);
    if (c.keyFrameSetting) {
        // The key frame before the spot, and on from there.
        EXPECT_GE(shown, 10 * kSecond);
        EXPECT_LT(shown, (c.playing ? 12 : 10) * kSecond + kFrame) << shown;
    } else if (!c.playing) {
        // The very frame ffmpeg decodes at the spot.
        const LONGLONG expected = mainwndtest::FfmpegFrameTime(path, kTarget);
        ASSERT_GE(expected, 0);
        EXPECT_EQ(expected, kTarget * kSecond);
        EXPECT_EQ(shown, expected);
    } else {
        EXPECT_GE(shown, kTarget * kSecond) << shown;
        EXPECT_LT(shown, (kTarget + 2) * kSecond) << shown;
    }
    // Position, seek bar and time text say where the picture is.
    const LONGLONG position = Graph()->GetCurrentPosition();
    EXPECT_NEAR(static_cast<double>(position), static_cast<double>(shown), c.playing ? kSecond / 2 : kFrame);
    ASSERT_TRUE(PumpUntilTrue([&] { return TextSeconds() == static_cast<int>(position / kSecond); }, 5000))
        << "the time text says " << TextSeconds() << " s";
    auto* seekBar = wnd->SkinControlAs<YXConSlider>(mainwnd::kSkinSeekSlider);
    EXPECT_EQ(seekBar->GetPos(), static_cast<int>(position / kSecond));
}

INSTANTIATE_TEST_SUITE_P(Seeks, SeekBarClick,
                         ::testing::Values(SeekCase{"exact_paused", 0, false},
                                           SeekCase{"exact_playing", 0, true},
                                           SeekCase{"keyframe_paused", 1, false}),
                         [](const ::testing::TestParamInfo<SeekCase>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------------------ repeat

struct PassSample {
    LONGLONG position;
    LONGLONG picture;
    std::wstring path;
};

struct RepeatCase {
    const char* name;
    int files; // in the playlist
    bool playlistRepeat;
    double pointA; // seconds into the first pass; < 0: none
    double pointB; // the same for B
};

class Repeat : public PlaybackPasses, public ::testing::WithParamInterface<RepeatCase> {
protected:
    // Position and picture every few milliseconds until `enough` says so (bounded).
    std::vector<PassSample> Record(const std::function<bool(const std::vector<PassSample>&)>& enough) {
        std::vector<PassSample> samples;
        PumpUntilTrue(
            [&] {
                if (Graph() && Graph()->GetPlaybackState() == PlaybackPlaying)
                    samples.push_back({Graph()->GetCurrentPosition(),
                                       mainwndtest::ShownPictureTime(VideoWindow()),
                                       wnd->GetCurrentMediaPath()});
                return enough(samples);
            },
            90000);
        return samples;
    }
};

TEST_P(Repeat, TheNextPassStartsAtItsStartWithItsPicture) {
    const RepeatCase& c = GetParam();
    // Key frames every second: a pass that went on from the last one before
    // the end would show the end.
    std::vector<std::string> paths;
    for (int i = 0; i < c.files; ++i) {
        paths.push_back(mainwndtest::MakeTimedMedia("passes-" + std::to_string(i) + ".mp4", 4, 25));
        if (paths.back().empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    }
    g_setting.bRepeat = c.playlistRepeat ? 1 : 0;
    Play(paths);
    const std::wstring first = wnd->GetCurrentMediaPath();
    LONGLONG a = 0;
    if (c.pointA >= 0 || c.pointB >= 0) {
        // The A-B commands at the position reached.
        auto at = [&](double seconds, UINT command) {
            ASSERT_TRUE(
                PumpUntilTrue([&] { return Graph()->GetCurrentPosition() >= seconds * kSecond; }, 30000));
            wnd->SendMessage(WM_COMMAND, command, 0);
        };
        if (c.pointA >= 0) at(c.pointA, ID_SECTIONRPT_SET_S);
        if (c.pointB >= 0) at(c.pointB, ID_SECTIONRPT_SET_E);
        LONGLONG b = 0;
        ASSERT_TRUE(wnd->GetRepeatRange(a, b));
    }
    // From the first pass into the second and on for a second and a half.
    size_t wrap = 0;
    const std::vector<PassSample> samples = Record([&](const std::vector<PassSample>& s) {
        if (wrap == 0)
            for (size_t i = 1; i < s.size() && wrap == 0; ++i)
                if (s[i].path == first &&
                    (s[i].position + kSecond / 2 < s[i - 1].position || s[i - 1].path != first))
                    wrap = i;
        return wrap > 0 && s.back().position >= s[wrap].position + 3 * kSecond / 2;
    });
    ASSERT_GT(wrap, 0u) << "no second pass came";
    const LONGLONG start = std::max<LONGLONG>(a, 0);
    // The pass begins at its start...
    EXPECT_LT(samples[wrap].position, start + kSecond) << samples[wrap].position;
    // ...and its picture is that of the position, moving on with it (once the
    // first picture of the pass has had a moment to come).
    bool pictureSeenAtStart = false;
    LONGLONG firstPicture = -1;
    size_t apart = 0;
    std::string firstApart;
    for (size_t i = wrap; i < samples.size(); ++i) {
        const PassSample& s = samples[i];
        if (s.picture < 0) continue;
        if (s.picture < start + kSecond) pictureSeenAtStart = true;
        if (s.position < samples[wrap].position + kSecond / 4) continue;
        if (firstPicture < 0) firstPicture = s.picture;
        if (std::llabs(s.picture - s.position) > kSecond / 2 && apart++ == 0)
            firstApart =
                "picture " + std::to_string(s.picture) + " at position " + std::to_string(s.position);
    }
    EXPECT_EQ(apart, 0u) << "the picture is not that of the position, first: " << firstApart;
    EXPECT_TRUE(pictureSeenAtStart);
    EXPECT_GT(samples.back().picture, firstPicture + kSecond / 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, Repeat,
                         ::testing::Values(RepeatCase{"playlist_one_file", 1, true, -1, -1},
                                           RepeatCase{"playlist_two_files", 2, true, -1, -1},
                                           RepeatCase{"point_a_only", 1, false, 1.0, -1},
                                           RepeatCase{"a_to_b", 1, false, 1.0, 3.0},
                                           RepeatCase{"a_to_the_end", 1, false, 2.0, 3.9}),
                         [](const ::testing::TestParamInfo<RepeatCase>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------------------ time text

// Each time the position text turns to the next second, the picture has just
// reached that second. The measurements start at fractions of a second spread
// over half a second, so that a text refreshed only by the half-second tick
// shows its lag in some of them.
TEST_F(PlaybackPasses, TheTimeTextTurnsWithThePicture) {
    const std::string path = mainwndtest::MakeTimedMedia("passes-text.mp4", 14, 25);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    Play({path});
    std::vector<double> lags;
    for (int i = 0; i < 8; ++i) {
        // Started right after the text has turned.
        const int before = TextSeconds();
        ASSERT_TRUE(PumpUntilTrue([&] { return TextSeconds() != before; }, 10000));
        const double target = 1 + i + i / 16.0;
        ASSERT_TRUE(wnd->SeekTo(target, 0));
        ASSERT_TRUE(PumpUntilTrue([&] { return TextSeconds() == static_cast<int>(target); }, 10000));
        const int next = static_cast<int>(target) + 1;
        LONGLONG picture = -1;
        ASSERT_TRUE(PumpUntilTrue(
            [&] {
                if (TextSeconds() < next) return false;
                picture = mainwndtest::ShownPictureTime(VideoWindow());
                return true;
            },
            10000));
        EXPECT_EQ(TextSeconds(), next);
        lags.push_back(static_cast<double>(picture - next * kSecond) / kSecond);
    }
    // Not before the picture (a frame or so aside), nor long after it. A text
    // that waits for the half-second tick lags in about half the measurements;
    // one slow turn on a loaded machine is not that.
    int late = 0;
    for (size_t i = 0; i < lags.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(lags[i], -0.2);
        EXPECT_LT(lags[i], 0.75);
        if (lags[i] >= 0.3) ++late;
    }
    EXPECT_LE(late, 1);
}

} // namespace playback_passes_test

#endif
