// Playing a file with a styled (ASS) subtitle stream through the main window
// and the real engine, with the subtitles drawn over the video by the
// renderer's presenter and into the picture by the decoder filter: the
// picture keeps following the clock while the subtitles change, even when
// each subtitle picture takes long to draw, and each picture is drawn once
// per change of the subtitles, not once a frame. Built when the playback
// engine is in the tree.

#ifdef VEK_MAINWND_TEST_ENGINE

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "engine/GraphMain.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "filters/yrf/IVMRAllocatorPresenter.h"
#include "mainwnd/OpenMediaSrc.h"
#include "mainwnd/SessionEnd.h"
#include "mainwnd/SubtitleModule.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "tests/common/StuckConverter.h"
#include "subtitle/ISubtitle.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/ForwardingSubtitle.h"
#include "tests/mainwnd/MainWndTestSupport.h"
#include "tests/common/TestWaitScale.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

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

// ---- which frames carry a cue ----

// 30 frames a second, 6 s, whose picture tells its frame: the luma of the
// left half is 40 + 20 a second, of the right half 40 + 5 a frame within the
// second; nothing in it comes near white, which the subtitles are.
std::string MakeFrameCountedClip() {
    const std::string path =
        mediatest::MakeMedia("subtitle-frames30.mp4", {"-f",
                                                       "lavfi",
                                                       "-i",
                                                       "color=c=black:size=640x360:rate=30:duration=6,geq="
                                                       "lum='if(lt(X,W/2),40+20*floor(N/30),40+5*mod(N,30))':"
                                                       "cb=128:cr=128",
                                                       "-f",
                                                       "lavfi",
                                                       "-i",
                                                       "sine=frequency=440:sample_rate=44100:duration=6",
                                                       "-c:v",
                                                       "libx264",
                                                       "-preset",
                                                       "ultrafast",
                                                       "-g",
                                                       "30",
                                                       "-keyint_min",
                                                       "30",
                                                       "-sc_threshold",
                                                       "0",
                                                       "-pix_fmt",
                                                       "yuv420p",
                                                       "-c:a",
                                                       "aac",
                                                       "-shortest"});
    if (!path.empty())
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
    return path;
}

// The clip under a name of its own, with the subtitle beside it where the open
// path looks for it.
std::string ClipWithSubtitle(const std::string& clip, const std::string& name, const std::string& extension,
                             const std::string& subtitle) {
    const std::filesystem::path dir = std::filesystem::path(mediatest::TempDir()) / "subtitle-beside";
    std::filesystem::create_directories(dir);
    const std::filesystem::path media = dir / (name + ".mp4");
    std::error_code error;
    std::filesystem::copy_file(clip, media, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return std::string();
    std::ofstream(dir / (name + extension), std::ios::binary | std::ios::trunc) << subtitle;
    std::filesystem::last_write_time(media,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    return media.string();
}

// What the video window shows: the frame of the clip (-1 when there is none)
// and whether a subtitle is drawn over it or into it (white in its lower half).
struct ShownFrame {
    int frame = -1;
    bool subtitle = false;
};

ShownFrame ReadShownFrame(HWND videoWindow) {
    ShownFrame shown;
    std::shared_ptr<vek::user::WindowSurface> surface = vek::user::GetWindowSurface(videoWindow);
    if (!surface) return shown;
    auto lock = vek::user::LockSurfaces();
    const int w = surface->width, h = surface->height;
    if (w < 16 || h < 16 || surface->pixels.size() < static_cast<size_t>(w) * h) return shown;
    auto at = [&](int x, int y) { return surface->pixels[static_cast<size_t>(y) * w + x]; };
    auto green = [&](int x, int y) { return static_cast<int>((at(x, y) >> 8) & 0xFF); };
    // The picture is what is not black on the middle row and column (the bars are).
    int left = 0, right = w - 1, top = 0, bottom = h - 1;
    while (left < w && green(left, h / 2) < 12)
        ++left;
    while (right > left && green(right, h / 2) < 12)
        --right;
    if (right - left < 16) return shown;
    const int column = left + (right - left) / 4;
    while (top < h && green(column, top) < 12)
        ++top;
    while (bottom > top && green(column, bottom) < 12)
        --bottom;
    if (bottom - top < 16) return shown;
    auto luma = [&](int x) {
        double sum = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                sum += green(x + dx, top + (bottom - top) / 3 + dy);
        return 16.0 + sum / 25.0 * 219.0 / 255.0;
    };
    const long seconds = std::lround((luma(left + (right - left) / 4) - 40.0) / 20.0);
    const long frames = std::lround((luma(left + (right - left) * 3 / 4) - 40.0) / 5.0);
    shown.frame = static_cast<int>(seconds * 30 + frames);
    int white = 0;
    for (int y = top + (bottom - top) / 2; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const uint32_t p = at(x, y);
            white += ((p >> 16) & 0xFF) >= 240 && ((p >> 8) & 0xFF) >= 240 && (p & 0xFF) >= 240;
        }
    shown.subtitle = white >= 20;
    return shown;
}

// The window opens the file and the subtitle beside it as the open path does,
// then plays; a close lets the subtitle go after the graph, as the close path
// does.
class CueWnd : public EngineMainWnd {
public:
    void OpenMedia(COpenMediaSrc* request) override {
        delete m_pOpenMediaSrc;
        m_pOpenMediaSrc = request;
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
    void CloseMedia(int final) override {
        EngineMainWnd::CloseMedia(final);
        LoadSubtitleFile(L"");
    }
};

// The settings of a window that plays with subtitles, drawn over the video by
// the renderer's presenter (1) or into the picture by the decoder filter (0).
void SubtitleSettings(int drawType) {
    mainwndtest::UseEnglishTexts();
    g_setting.Reset(false);
    g_setting.bNoticeNoSoundCard = 0;
    g_setting.bRecentPlayList = 0;
    g_setting.bSkinRandom = 0;
    g_setting.bLogoRandom = 0;
    g_setting.bSeekbarThumbnailImg = 0;
    g_setting.bActiveSub = 1;
    g_setting.subDrawType = drawType;
}

template <class Wnd> std::unique_ptr<Wnd> MakePlayingWindow() {
    auto wnd = std::make_unique<Wnd>();
    if (!wnd->CreateMainWindow()) return nullptr;
    wnd->SetWindowPos(nullptr, 0, 0, 960, 540, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!wnd->GetVideoWnd()->m_hWnd &&
        !wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 960, 540}))
        return nullptr;
    return wnd;
}

template <class Wnd> void CloseWindow(std::unique_ptr<Wnd>& wnd) {
    if (!wnd) return;
    if (wnd->m_hWnd) wnd->SetSubtitle(nullptr);
    wnd->RequestCloseMedia(TRUE);
    if (wnd->m_hWnd) wnd->DestroyWindow();
    wnd.reset();
}

struct CueCase {
    const char* name;
    int drawType;
    const char* extension;
};

const char kCueSubRip[] = "1\n00:00:01,000 --> 00:00:04,000\nWHITE CUE\n\n";
const char kCueScript[] =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
    "Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu "
    "Sans,40,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,1,0,0,0,100,100,0,0,1,2,1,2,20,"
    "20,20,1\n\n[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:01.00,0:00:04.00,Default,,0,0,0,,WHITE CUE\n";

class SubtitleCueFrames : public ::testing::TestWithParam<CueCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        SubtitleSettings(GetParam().drawType);
        const std::string clip = MakeFrameCountedClip();
        if (clip.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        const bool script = std::string(GetParam().extension) == ".ass";
        path = ClipWithSubtitle(clip, std::string("cue-") + GetParam().name, GetParam().extension,
                                script ? kCueScript : kCueSubRip);
        ASSERT_FALSE(path.empty());
        wnd = MakePlayingWindow<CueWnd>();
        ASSERT_TRUE(wnd);
    }
    void TearDown() override {
        CloseWindow(wnd);
        FreeFilterModules();
    }
    ShownFrame Shown() { return ReadShownFrame(wnd->GetVideoWnd()->m_hWnd); }
    // Waits for the window to show the frame, then for its subtitle to settle
    // (it may come a little after the frame, from the presenter's worker) and
    // to stay as it is for a while.
    bool ShowsFrame(int frame, bool* subtitle) {
        ShownFrame now;
        if (!PumpUntilTrue([&] { return (now = Shown()).frame == frame; }, 20000)) {
            ADD_FAILURE() << "frame " << frame << " never shown (shows " << now.frame << ")";
            return false;
        }
        const bool expected = frame >= 30 && frame < 120;
        PumpUntilTrue([&] { return Shown().subtitle == expected; }, 3000);
        *subtitle = Shown().subtitle;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
            PumpUntilTrue([] { return false; }, 20);
            const ShownFrame later = Shown();
            if (later.frame != frame || later.subtitle != *subtitle) {
                ADD_FAILURE() << "frame " << frame << " changed to " << later.frame << " / "
                              << later.subtitle;
                return false;
            }
        }
        return true;
    }

    std::string path;
    std::unique_ptr<CueWnd> wnd;
};

// A cue from 1 s to 4 s, at 30 frames a second: stepping frame by frame, and
// playing, the frames from 1.000 (frame 30) to 3.967 (frame 119) carry it,
// the frames up to 0.967 (29) and from 4.000 (120) do not.
TEST_P(SubtitleCueFrames, ACueShowsOnTheFramesOfItsTimeOnly) {
    auto* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(path);
    wnd->OpenMedia(request);
    ASSERT_EQ(wnd->openResult.load(), 0);
    CGraphMain* graph = wnd->GetGraph();
    ASSERT_NE(graph, nullptr);
    // A SubRip file is converted on a thread of its own and set when that ends.
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->GetSubtitle() != nullptr; }, 30000))
        << "the subtitle beside the clip was not loaded";
    ASSERT_TRUE(PumpUntilTrue([&] { return Shown().frame >= 0; }, 60000)) << "no picture";

    // Stepping across both ends of the cue, from a pause a few frames before
    // each (an exact seek; the frame paused on before it lies outside).
    ASSERT_EQ(graph->Play(false), 0);
    for (const int first : {27, 117}) {
        graph->SetPosition(static_cast<LONGLONG>(first - 3) * kSecond / 30, false, 0);
        // The paused picture after the seek, once it stays.
        int frame = -1, stable = 0;
        ASSERT_TRUE(PumpUntilTrue(
            [&] {
                const int now = Shown().frame;
                stable = now == frame ? stable + 1 : 0;
                frame = now;
                return frame >= first - 6 && frame <= first && graph->GetPlaybackState() == PlaybackPaused &&
                       stable >= 10;
            },
            20000))
            << "the seek before frame " << first << " shows " << frame;
        while (frame < first) {
            wnd->StepFrame();
            const int before = frame;
            ASSERT_TRUE(PumpUntilTrue([&] { return (frame = Shown().frame) > before; }, 20000)) << before;
            ASSERT_EQ(frame, before + 1);
        }
        bool subtitle = false;
        ASSERT_TRUE(ShowsFrame(first, &subtitle));
        for (frame = first + 1; frame <= first + 4; ++frame) {
            wnd->StepFrame();
            ASSERT_TRUE(ShowsFrame(frame, &subtitle));
            EXPECT_EQ(subtitle, frame >= 30 && frame < 120) << "stepped to frame " << frame;
        }
    }

    // Playing through both ends: every frame seen with the cue lies in its time.
    graph->SetPosition(kSecond / 2, false, 0);
    ASSERT_EQ(graph->Play(true), 0);
    int seenWith = 0, seenAfter = 0, outside = 0, last = -1;
    std::string outsideFrames;
    ASSERT_TRUE(PumpUntilTrue(
        [&] {
            const ShownFrame now = Shown();
            if (now.frame < 0) return false;
            last = now.frame;
            seenWith += now.subtitle;
            seenAfter += now.frame >= 120;
            if (now.subtitle && (now.frame < 30 || now.frame >= 120)) {
                ++outside;
                if (outsideFrames.size() < 200) outsideFrames += " " + std::to_string(now.frame);
            }
            return now.frame >= 140;
        },
        60000))
        << "the clip did not play to 4.7 s: frame " << last << " shown, playback state "
        << graph->GetPlaybackState();
    EXPECT_EQ(outside, 0) << "frames outside the cue shown with it:" << outsideFrames;
    EXPECT_GT(seenWith, 0);
    EXPECT_GT(seenAfter, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SubtitleCueFrames,
    ::testing::Values(CueCase{"presenter_srt", 1, ".srt"}, CueCase{"presenter_ass", 1, ".ass"},
                      CueCase{"decoder_filter_srt", 0, ".srt"}, CueCase{"decoder_filter_ass", 0, ".ass"}),
    [](const ::testing::TestParamInfo<CueCase>& info) { return std::string(info.param.name); });

// ---- a window larger than the screen ----

// The desktop's monitors as they are, to put back.
std::vector<vek::user::MonitorDesc> CurrentMonitors() {
    std::vector<vek::user::MonitorDesc> monitors;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            MONITORINFO info{};
            info.cbSize = sizeof info;
            if (GetMonitorInfoW(monitor, &info))
                reinterpret_cast<std::vector<vek::user::MonitorDesc>*>(data)->push_back(
                    {info.rcMonitor, info.rcWork, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

// The only screen is 800 by 600 and the 960 by 540 window is wider: the
// presenter's pictures are made at most the screen's size and scaled up into
// the window.
class SubtitleCueOnASmallScreen : public SubtitleCueFrames {
protected:
    void SetUp() override {
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        monitors = CurrentMonitors();
        vek::user::SetHeadlessMonitors({{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 560}, true}});
        SubtitleCueFrames::SetUp();
    }
    void TearDown() override {
        SubtitleCueFrames::TearDown();
        vek::user::SetHeadlessMonitors(monitors);
    }

    std::vector<vek::user::MonitorDesc> monitors;
};

// Paused inside the cue's time, the frame shows with the cue (a styled cue's
// picture, as high as the frame, was left out before).
TEST_P(SubtitleCueOnASmallScreen, ACueShowsOverAWindowWiderThanTheScreen) {
    auto* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(path);
    wnd->OpenMedia(request);
    ASSERT_EQ(wnd->openResult.load(), 0);
    CGraphMain* graph = wnd->GetGraph();
    ASSERT_NE(graph, nullptr);
    // A SubRip file is converted on a thread of its own and set when that ends.
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->GetSubtitle() != nullptr; }, 30000))
        << "the subtitle beside the clip was not loaded";
    ASSERT_TRUE(PumpUntilTrue([&] { return Shown().frame >= 0; }, 60000)) << "no picture";
    ASSERT_EQ(graph->Play(false), 0);
    graph->SetPosition(2 * kSecond, false, 0);
    ShownFrame now;
    EXPECT_TRUE(PumpUntilTrue([&] { return (now = Shown()).frame == 60 && now.subtitle; }, 20000))
        << "frame " << now.frame << " shown, with the cue: " << now.subtitle;
}

INSTANTIATE_TEST_SUITE_P(Targets, SubtitleCueOnASmallScreen,
                         ::testing::Values(CueCase{"presenter_srt", 1, ".srt"},
                                           CueCase{"presenter_ass", 1, ".ass"}),
                         [](const ::testing::TestParamInfo<CueCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- hostile subtitles ----

// The subtitle object of the module as the window holds it, noting the
// pictures asked for while a cue shows.
class WatchedSubtitle : public mainwndtest::ForwardingSubtitle {
public:
    using ForwardingSubtitle::ForwardingSubtitle;
    ~WatchedSubtitle() { mainwnd::DestroySubtitleInstance(inner_); }

    std::atomic<int> cueRenders{0};

    int Render(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop,
               float scale) override {
        if (time >= kSecond / 2) ++cueRenders;
        return inner_->Render(time, header, bits, start, stop, scale);
    }
};

class HostileWnd : public CueWnd {
public:
    std::unique_ptr<WatchedSubtitle> watched;
    std::chrono::steady_clock::time_point closeTaken{};

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CLOSE && closeTaken == std::chrono::steady_clock::time_point{})
            closeTaken = std::chrono::steady_clock::now();
        return CueWnd::WindowProc(message, wParam, lParam);
    }

    int SetSubtitle(ISubtitle* subtitle) override {
        if (subtitle && !watched) {
            watched = std::make_unique<WatchedSubtitle>(subtitle);
            subtitle = watched.get();
        }
        return CueWnd::SetSubtitle(subtitle);
    }
};

// Runs `action` on this thread (the window's) and answers how long it took.
// A watch on another thread ends the program when it has not returned within
// `bound`: a window that does not answer cannot be given up from here.
template <class Action>
std::chrono::milliseconds ReturnsWithin(std::chrono::milliseconds bound, const char* what, Action action) {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::thread watch([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_for(guard, bound, [&] { return done; })) {
            std::fprintf(stderr, "the window did not answer (%s) within %lld ms\n", what,
                         static_cast<long long>(bound.count()));
            std::fflush(nullptr);
            std::_Exit(1);
        }
    });
    const auto begin = std::chrono::steady_clock::now();
    action();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    changed.notify_all();
    watch.join();
    return took;
}

std::string Repeated(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::string HostileSubRip(const std::string& text) {
    return "1\n00:00:00,500 --> 00:01:00,000\n" + text + "\n\n";
}

struct HostileCase {
    const char* name;
    const char* extension;
    std::string (*bytes)();
};

const HostileCase kHostileCases[] = {
    {"cue_of_3000_characters", ".srt", [] { return HostileSubRip(std::string(3000, 'x')); }},
    {"cue_of_10000_characters", ".srt", [] { return HostileSubRip(std::string(10000, 'x')); }},
    {"line_of_5_megabytes", ".srt", [] { return HostileSubRip(std::string(5 << 20, 'y')); }},
    {"words_200000", ".srt", [] { return HostileSubRip(Repeated("word ", 200000)); }},
    {"invalid_utf8_runs", ".srt", [] { return HostileSubRip(Repeated("ab\xC3\x28 \xE2\x82 ", 20000)); }},
    {"invalid_utf16_runs", ".srt",
     [] {
         auto utf16 = [](const std::string& ascii) {
             std::string out;
             for (char c : ascii)
                 out += std::string{c, '\0'};
             return out;
         };
         std::string bytes = "\xFF\xFE" + utf16("1\n00:00:00,500 --> 00:01:00,000\n");
         for (int i = 0; i < 20000; ++i) // lone high surrogates between letters
             bytes += std::string{static_cast<char>(i % 100), '\xD8', 'a', '\0'};
         return bytes + utf16("\n\n");
     }},
    {"events_200000_at_once", ".ass",
     [] {
         std::string script = std::string(kCueScript, std::strstr(kCueScript, "Dialogue:") - kCueScript);
         for (int i = 0; i < 200000; ++i)
             script += "Dialogue: 0,0:00:00.50,0:01:00.00,Default,,0,0,0,,Event " + std::to_string(i) + "\n";
         return script;
     }},
};

// A hostile subtitle, drawn over the video by the presenter (1) or into the
// picture by the decoder filter (0).
class HostileSubtitleWindow : public ::testing::TestWithParam<std::tuple<HostileCase, int>> {
protected:
    void SetUp() override {
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        const HostileCase& hostile = std::get<0>(GetParam());
#if defined(__SANITIZE_THREAD__)
        // Under the race detector the drawing of 200,000 events alone takes
        // half an hour (and the window's end waits for the drawing under
        // way), and the subtitle converter, given 10 s, does not convert the
        // 5 MB line in time on a loaded machine. The other builds run both;
        // the race detector sees the same paths in the other cases.
        if (std::string_view(hostile.name) == "events_200000_at_once" ||
            std::string_view(hostile.name) == "line_of_5_megabytes")
            GTEST_SKIP() << "too slow for the race detector's build";
#endif
        SubtitleSettings(std::get<1>(GetParam()));
        const std::string clip = MakeFrameCountedClip();
        if (clip.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        path = ClipWithSubtitle(clip, std::string("hostile-") + hostile.name, hostile.extension,
                                hostile.bytes());
        ASSERT_FALSE(path.empty());
        wnd = MakePlayingWindow<HostileWnd>();
        ASSERT_TRUE(wnd);
    }
    void TearDown() override {
        CloseWindow(wnd);
        FreeFilterModules();
    }

    std::string path;
    std::unique_ptr<HostileWnd> wnd;
};

// While such a cue is drawn, the window is resized, then closed: the resize
// is done and the window takes the close within a second or so, and is gone
// soon after, once a drawing under way has ended (before, each waited for the
// drawing: from 20 s to for good). The bounds of the watch leave room for
// a sanitizer run on an overloaded machine, where the drawing under way
// alone can take seconds; the close itself is taken within a second.
TEST_P(HostileSubtitleWindow, AnswersAResizeAndACloseWhileTheCueIsDrawn) {
    auto* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(path);
    wnd->OpenMedia(request);
    ASSERT_EQ(wnd->openResult.load(), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->watched != nullptr; }, 60000))
        << "the subtitle beside the clip was not loaded";
    // The SubRip file is converted on a thread of its own: on a loaded machine
    // the 6 s clip may have played to its end before the subtitle came. The
    // cue runs to the minute; it is drawn once its time is on the screen.
    if (CGraphMain* graph = wnd->GetGraph(); graph && graph->GetPlaybackState() != PlaybackPlaying) {
        graph->SetPosition(kSecond, false, 0);
        graph->Play(true);
    }
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->watched->cueRenders.load() > 0; }, 60000))
        << "the cue was never drawn";

    const auto resized = ReturnsWithin(vektest::ScaledWait(std::chrono::seconds(5)), "resize", [&] {
        wnd->SetWindowPos(nullptr, 0, 0, 800, 450, SWP_NOZORDER | SWP_NOACTIVATE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    });
    const HWND hwnd = wnd->m_hWnd;
    const auto asked = std::chrono::steady_clock::now();
    const auto closed = ReturnsWithin(vektest::ScaledWait(std::chrono::seconds(10)), "close", [&] {
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
        PumpUntilTrue([&] { return !::IsWindow(hwnd); }, 60000);
    });
    EXPECT_FALSE(::IsWindow(hwnd));
    const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(wnd->closeTaken - asked);
    EXPECT_GE(taken.count(), 0) << "the close never reached the window";
    EXPECT_LE(taken, vektest::ScaledWait(std::chrono::seconds(1)));
    std::printf("resize %lld ms, close taken after %lld ms, window gone after %lld ms\n",
                static_cast<long long>(resized.count()), static_cast<long long>(taken.count()),
                static_cast<long long>(closed.count()));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileSubtitleWindow,
                         ::testing::Combine(::testing::ValuesIn(kHostileCases), ::testing::Values(1, 0)),
                         [](const ::testing::TestParamInfo<std::tuple<HostileCase, int>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_presenter" : "_decoder_filter");
                         });

// ---- the subtitle converter ----

// The SubRip converter is a program of the test's own: one that never ends,
// or one that fails; each run notes its process id.
struct ConverterCase {
    const char* name;
    const char* script; // after "#!/bin/sh\n" and the note of the id
    UINT ending;        // WM_CLOSE or WM_QUERYENDSESSION
};

const ConverterCase kStuckConverters[] = {
    {"close", "exec sleep 600\n", WM_CLOSE},
    {"session_end", "exec sleep 600\n", WM_QUERYENDSESSION},
};

class SubtitleConverterWindow : public ::testing::TestWithParam<ConverterCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        SubtitleSettings(1);
        const std::string clip = MakeFrameCountedClip();
        if (clip.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        path = ClipWithSubtitle(clip, std::string("converter-") + GetParam().name, ".srt", kCueSubRip);
        ASSERT_FALSE(path.empty());
        folder = mediatest::TempDir() + "/converter-" + GetParam().name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string program = folder + "/quillconv";
        std::ofstream(program) << "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/runs\"\n" << GetParam().script;
        ::chmod(program.c_str(), 0700);
        savedFolder = vek::app::Seams().converterFolder;
        vek::app::Seams().converterFolder = [dir = vek::text::Utf8ToWide(folder)] { return dir + L"/"; };
        wnd = MakePlayingWindow<HostileWnd>();
        ASSERT_TRUE(wnd);
    }
    void TearDown() override {
        CloseWindow(wnd);
        FreeFilterModules();
        mainwnd::SetSessionLeaveAction({});
        vek::app::Seams().converterFolder = savedFolder;
        for (int pid : Runs())
            if (!Gone(pid)) ::kill(pid, SIGKILL);
    }

    std::vector<int> Runs() const { return testconverter::ConverterRuns(folder); }
    static bool Gone(int pid) { return testconverter::ProcessGone(pid); }
    std::chrono::milliseconds Open() {
        auto* request = new COpenMediaSrc;
        request->m_strPath = vek::text::Utf8ToWide(path);
        return ReturnsWithin(vektest::ScaledWait(std::chrono::seconds(60)), "open",
                             [&] { wnd->OpenMedia(request); });
    }

    std::string path, folder;
    std::function<std::wstring()> savedFolder;
    std::unique_ptr<HostileWnd> wnd;
};

// The open does not wait for the converter; while it runs, the window takes
// a close (or the end of the session, which saves and leaves) at once, and
// the converter is ended with it (before, the window waited 10 s for it, and
// as long again for a second conversion).
TEST_P(SubtitleConverterWindow, AConverterThatNeverEndsHoldsUpNothingAndEndsWithTheWindow) {
    const auto opened = Open();
    ASSERT_EQ(wnd->openResult.load(), 0);
    EXPECT_LE(opened, vektest::ScaledWait(std::chrono::seconds(1))) << "the open waited for the converter";
    ASSERT_TRUE(PumpUntilTrue([&] { return !Runs().empty(); }, 20000)) << "the converter never started";
    const int pid = Runs().front();

    bool left = false;
    if (GetParam().ending == WM_QUERYENDSESSION) mainwnd::SetSessionLeaveAction([&] { left = true; });
    const HWND hwnd = wnd->m_hWnd;
    const auto asked = std::chrono::steady_clock::now();
    ::PostMessageW(hwnd, GetParam().ending, 0, 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return Gone(pid); }, vektest::ScaledWaitMs(1000)))
        << "the converter still runs";
    if (GetParam().ending == WM_QUERYENDSESSION) {
        // The leave action runs once everything is saved.
        EXPECT_TRUE(left) << "the end of the session was not taken";
    } else {
        const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(wnd->closeTaken - asked);
        EXPECT_GE(taken.count(), 0) << "the close never reached the window";
        EXPECT_LE(taken, vektest::ScaledWait(std::chrono::seconds(1)));
    }
    EXPECT_TRUE(PumpUntilTrue([&] { return !::IsWindow(hwnd); }, 60000));
    EXPECT_EQ(wnd->GetSubtitle(), nullptr);
    EXPECT_EQ(Runs().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Endings, SubtitleConverterWindow, ::testing::ValuesIn(kStuckConverters),
                         [](const ::testing::TestParamInfo<ConverterCase>& info) {
                             return std::string(info.param.name);
                         });

// A converter that fails is run once: the file is not handed to the subtitle
// module as well, which would give it to a converter a second time.
class FailingConverterWindow : public SubtitleConverterWindow {};

TEST_P(FailingConverterWindow, AFailedConversionIsNotRunAgain) {
    Open();
    ASSERT_EQ(wnd->openResult.load(), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return !Runs().empty() && Gone(Runs().front()); }, 20000));
    // Time for an answer to come in, were there one.
    PumpUntilTrue([&] { return wnd->GetSubtitle() != nullptr; }, 2000);
    EXPECT_EQ(wnd->GetSubtitle(), nullptr);
    EXPECT_EQ(Runs().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Failing, FailingConverterWindow,
                         ::testing::Values(ConverterCase{"failing", "exit 3\n", WM_CLOSE}),
                         [](const ::testing::TestParamInfo<ConverterCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace subtitle_playback_test

#endif // VEK_MAINWND_TEST_ENGINE
