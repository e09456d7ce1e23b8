// Playing a file with a styled (ASS) subtitle stream through the main window
// and the real engine, with the subtitles drawn over the video by the
// renderer's presenter and into the picture by the decoder filter: the
// picture keeps following the clock while the subtitles change, even when
// each subtitle picture takes long to draw, and each picture is drawn once
// per change of the subtitles, not once a frame. Built when the playback
// engine is in the tree.

#ifdef VEK_MAINWND_TEST_ENGINE

#include "app/GlobalSetting.h"
#include "engine/GraphMain.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "filters/yrf/IVMRAllocatorPresenter.h"
#include "mainwnd/OpenMediaSrc.h"
#include "mainwnd/SubtitleModule.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "subtitle/ISubtitle.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/ForwardingSubtitle.h"
#include "tests/mainwnd/MainWndTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace subtitle_playback_test {

using mainwndtest::EngineMainWnd;
using mainwndtest::PumpUntilTrue;

constexpr LONGLONG kSecond = 10'000'000;
constexpr int kChangeMs = 500; // the bottom line changes every half second

// The subtitle object the module made, as the window holds it: every call is
// passed on; pictures are counted, and each takes a while to draw, as a heavy
// script's would.
class SlowCountingSubtitle : public mainwndtest::ForwardingSubtitle {
public:
    using ForwardingSubtitle::ForwardingSubtitle;
    ~SlowCountingSubtitle() { mainwnd::DestroySubtitleInstance(inner_); }

    std::atomic<int> newPictures{0};
    std::atomic<int> renders{0};

    int Render(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop,
               float scale) override {
        ++renders;
        const int result = inner_->Render(time, header, bits, start, stop, scale);
        if (result == RenderNewPicture) {
            ++newPictures;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return result;
    }
};

// The window opens the file and loads its subtitle stream as the open path
// does, then plays; the subtitle object it is given is wrapped.
class SubtitleWnd : public EngineMainWnd {
public:
    std::unique_ptr<SlowCountingSubtitle> counted;

    void OpenMedia(COpenMediaSrc* request) override {
        std::unique_ptr<COpenMediaSrc> owned(request);
        m_iMediaLoadState = 1;
        int result = -1;
        if (m_graphFile->CreateGraph(33, m_wndVideo, this)) {
            result = m_graphFile->OpenMedia(request->m_strPath.c_str(), 0);
            if (result == 0) {
                LoadSubtitlesForOpen(request, 33);
                if (FAILED(m_graphFile->Play(true))) result = -2;
            }
        }
        m_iMediaLoadState = result == 0 ? 2 : 3;
        openResult = result;
        SetEvent(openDone);
    }
    int SetSubtitle(ISubtitle* subtitle) override {
        if (subtitle && !counted) {
            counted = std::make_unique<SlowCountingSubtitle>(subtitle);
            subtitle = counted.get();
        }
        return EngineMainWnd::SetSubtitle(subtitle);
    }
};

// Two styles with outlines and shadows: a line at the bottom that changes
// every half second and a caption at the top every second.
std::string MakeSubtitledClip() {
    const std::string script = mediatest::TempDir() + "/playback-busy.ass";
    std::ofstream out(script);
    out << "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n[V4+ Styles]\n"
           "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
           "Bold, "
           "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
           "Alignment, MarginL, MarginR, MarginV, Encoding\n"
           "Style: Default,DejaVu "
           "Sans,28,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,"
           "1,2,20,20,20,1\n"
           "Style: Top,DejaVu Serif,24,&H0000FFFF,&H000000FF,&H00400000,&H80000000,1,1,0,0,100,100,0,0,1,2,1,"
           "8,20,20,20,1\n\n[Events]\n"
           "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    auto at = [](int ms) {
        char text[32];
        std::snprintf(text, sizeof text, "0:00:%02d.%02d", ms / 1000, ms % 1000 / 10);
        return std::string(text);
    };
    for (int i = 0; i * kChangeMs < 12000; ++i) {
        const int a = i * kChangeMs;
        out << "Dialogue: 0," << at(a) << "," << at(a + kChangeMs) << ",Default,,0,0,0,,Line " << i
            << " {\\b1}bold{\\b0} and {\\i1}italic{\\i0}\n";
        if (i % 2 == 0)
            out << "Dialogue: 0," << at(a) << "," << at(a + 1000) << ",Top,,0,0,0,,Caption " << i << "\n";
    }
    out.close();
    const std::string path = mediatest::MakeMedia(
        "playback-subtitled.mkv",
        {"-f",       "lavfi",   "-i",      "testsrc2=size=640x360:rate=25:duration=12",
         "-f",       "lavfi",   "-i",      "sine=frequency=440:sample_rate=44100:duration=12",
         "-i",       script,    "-map",    "0",
         "-map",     "1",       "-map",    "2",
         "-c:v",     "libx264", "-preset", "ultrafast",
         "-pix_fmt", "yuv420p", "-g",      "25",
         "-c:a",     "aac",     "-c:s",    "ass",
         "-shortest"});
    // a file written just now counts as still growing
    if (!path.empty())
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
    return path;
}

struct Target {
    const char* name;
    int drawType; // 1 over the video (the presenter), 0 into the picture (the decoder filter)
};

class SubtitlePlayback : public ::testing::TestWithParam<Target> {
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
        g_setting.bActiveSub = 1;
        g_setting.subDrawType = GetParam().drawType;
        path = MakeSubtitledClip();
        if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        wnd = std::make_unique<SubtitleWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        // A large picture: every frame's subtitle work shows in its cost.
        wnd->SetWindowPos(nullptr, 0, 0, 960, 540, SWP_NOZORDER | SWP_NOACTIVATE);
        if (!wnd->GetVideoWnd()->m_hWnd) {
            ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 960, 540}));
        }
    }
    void TearDown() override {
        if (wnd) {
            // The subtitle is taken from the drawers before the object goes.
            if (wnd->m_hWnd) wnd->SetSubtitle(nullptr);
            wnd->RequestCloseMedia(TRUE);
            if (wnd->m_hWnd) wnd->DestroyWindow();
            wnd.reset();
        }
        FreeFilterModules();
    }

    std::string path;
    std::unique_ptr<SubtitleWnd> wnd;
};

TEST_P(SubtitlePlayback, PictureFollowsTheClockAndEachSubtitlePictureIsDrawnOncePerChange) {
    auto* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(path);
    wnd->OpenMedia(request);
    ASSERT_EQ(wnd->openResult.load(), 0);
    CGraphMain* graph = wnd->GetGraph();
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(wnd->counted) << "the file's subtitle stream was not loaded";
    PresenterPtr presenter = graph->GetPresenter();

    ASSERT_TRUE(presenter) << "no presenter shows the video";
    // The time of the picture the presenter showed last.
    auto shown = [&]() -> LONGLONG {
        LONGLONG t = -1;
        return SUCCEEDED(presenter->getPresentationTime(&t)) ? t : -1;
    };
    auto position = [&] { return graph->GetCurrentPosition(); };
    // Settled: the clock has passed its first second.
    ASSERT_TRUE(PumpUntilTrue([&] { return position() >= kSecond; }, 60000)) << "the clock never ran";
    const LONGLONG clock0 = position(), shown0 = shown();
    const int pictures0 = wnd->counted->newPictures.load();
    ASSERT_TRUE(PumpUntilTrue([&] { return position() >= clock0 + 3 * kSecond; }, 60000));
    const LONGLONG clock1 = position(), shown1 = shown();
    const int pictures = wnd->counted->newPictures.load() - pictures0;

    // The picture kept pace with the clock: while the subtitles changed it
    // did not fall behind by half of what the clock moved, or stay a second behind.
    ASSERT_GE(shown0, 0);
    EXPECT_GE(shown1 - shown0, (clock1 - clock0) / 2)
        << "shown " << shown0 << " .. " << shown1 << ", clock " << clock0 << " .. " << clock1;
    // A picture held behind stays behind; one late turn of a loaded machine
    // (a sanitizer build among parallel suites) catches up within seconds.
    LONGLONG lag = clock1 - shown1;
    EXPECT_TRUE(PumpUntilTrue([&] { return (lag = position() - shown()) < kSecond; }, 5000))
        << "the picture stayed " << lag << " behind the clock (first " << clock1 - shown1 << ")";
    // One picture a change (and a few more when a frame size changes), never one a frame.
    const int changes = static_cast<int>((clock1 - clock0) / (kChangeMs * 10'000LL)) + 1;
    EXPECT_GE(pictures, 2) << "the subtitles were not drawn";
    EXPECT_LE(pictures, changes + 3) << "over " << changes << " changes";
}

INSTANTIATE_TEST_SUITE_P(Targets, SubtitlePlayback,
                         ::testing::Values(Target{"presenter", 1}, Target{"decoder_filter", 0}),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

} // namespace subtitle_playback_test

#endif // VEK_MAINWND_TEST_ENGINE
